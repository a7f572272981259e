// The host's client for one GB/T 28181 device. The device registers with our SIP server; the client is a view
// on that registration: it logs in once the device has registered and its catalog has at least one video
// channel, and it makes, owns and hands out the device's interface objects, which it deletes with itself.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xenolink/IClient.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IDevVideoDec.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMediaFileFind.h"
#include "xenolink/IMediaFileReader.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/IVideoTalkPeer.h"

namespace RPC::GB28181 {

using Quelto::Component::ServerInfo;

inline constexpr const char* kGB28181ClassId = "GB28181";

class CGB28181StreamSourceManager;
class CGB28181FileStreamSourceManager;
class CGB28181IPtz;
class CGB28181IVideoDec;
class CGB28181VideoTalkPeerManager;
class CGB28181IMediaFileReader;
class CGB28181IMediaFileFind;
class CGB28181Murrel;
class CGB28181ConfigManager;
class CGB28181EventManager;

class CGB28181Client final : public Quelto::Component::IClient {
public:
    class CFactory final : public IClient::IFactory {
    public:
        CFactory();
        ~CFactory() override;
        const char* getClassID() override { return kGB28181ClassId; }
        IClient* create(const ServerInfo& info) override;
    };

    explicit CGB28181Client(const ServerInfo& info);
    ~CGB28181Client() override;
    CGB28181Client(const CGB28181Client&) = delete;
    CGB28181Client& operator=(const CGB28181Client&) = delete;

    void destroy() override { delete this; }
    Quelto::Bascor::CVersion getVersion() override;

    // True unless the device is registered and has a video channel; changes nothing.
    bool isBroken() override;
    // Reads the registry unless logged in already: true once the device has registered and reported a video
    // channel. A device that is not registered (any more) fails.
    bool login() override;
    // Clears the logged-in state; sends nothing.
    bool logout() override;
    // What the last login found; the text is not read.
    bool checkAuthority(const std::string& authority) override;

    // Kept for hosts that report these themselves.
    void OnAlarmlNum(int count);
    void OnDeviceChannelNum(int count);
    void OnDeviceRegisterState(bool registered);

    // The device's objects: the held one that matches, else a new one. They are handed out before the
    // device has registered.
    Quelto::Stream::IStreamSource* getIStreamSource(int channel, Quelto::Stream::StreamType type,
                                                    const std::string& protocol);
    Quelto::Stream::IStreamSource* getIFileStreamSource(const std::string& name);
    Quelto::Comm::IPtz* getIPtz(int channel);
    Quelto::Media::IDevVideoDec* getVideoDec(int channel);
    Quelto::VideoTalk::IVideoTalkPeer* getIVideoTalkPeer();
    Quelto::Storage::IMediaFileReader* getIMediaFileReader();
    Quelto::Storage::IMediaFileFind* getIMediaFileFind();
    Quelto::Manager::IMurrel* getIMurrel();
    Quelto::Manager::IConfigManager* getConfigManager();
    Quelto::Manager::IEventManager* getEventManager();

    const ServerInfo& serverInfo() const { return m_serverInfo; }

private:
    std::mutex m_mutex;  // every member below but the decoders
    std::vector<std::unique_ptr<CGB28181StreamSourceManager>> m_liveSources;
    std::map<int, std::unique_ptr<CGB28181IPtz>> m_ptz;
    const ServerInfo m_serverInfo;
    std::unique_ptr<CGB28181IMediaFileFind> m_mediaFileFind;
    std::unique_ptr<CGB28181IMediaFileReader> m_mediaFileReader;
    std::unique_ptr<CGB28181Murrel> m_murrel;
    std::unique_ptr<CGB28181EventManager> m_eventManager;
    std::unique_ptr<CGB28181ConfigManager> m_configManager;
    std::vector<std::unique_ptr<CGB28181FileStreamSourceManager>> m_fileSources;
    std::mutex m_decoderMutex;
    std::vector<std::unique_ptr<CGB28181IVideoDec>> m_decoders;
    const std::string m_address;
    const std::string m_deviceId;
    bool m_bRegister = false;
    int m_nChannelNum = 0;
    int m_nAlarmNum = 0;
    bool m_loggedIn = false;
    std::unique_ptr<CGB28181VideoTalkPeerManager> m_talkPeer;
};

}  // namespace RPC::GB28181
