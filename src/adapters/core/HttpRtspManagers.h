// The managers of an adapter client. Each picks, once and at construction, the brand class that serves its
// interface for the client's brand, from the brand table (Kit::BrandRow); the host then talks to the brand
// object itself. A brand without a class for an interface gets a null pointer there.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "adapters/core/AdapterVersion.h"
#include "xenolink/IComm.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IDevVideoEnc.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IManager.h"
#include "xenolink/IMedia.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"

class CHttpClient;

namespace RPC::HttpRtsp {

class CHttpRtspDevVideoEnc;

class CHttpRtspPtzCtrlManager {
public:
    CHttpRtspPtzCtrlManager(const std::string& brand, CHttpClient& http);
    ~CHttpRtspPtzCtrlManager();
    Quelto::Comm::IPtz* GetPtzCtrlManager() const { return m_ptz.get(); }

private:
    std::unique_ptr<Quelto::Comm::IPtz> m_ptz;
};

class CHttpRtspEventManager {
public:
    // For the brands whose cameras push to port 8686, also starts the event server.
    CHttpRtspEventManager(const std::string& brand, CHttpClient& http);
    virtual ~CHttpRtspEventManager();
    Quelto::Manager::IEventManager* GetEventManager() const { return m_events.get(); }

private:
    std::unique_ptr<Quelto::Manager::IEventManager> m_events;
};

class CHttpRtspConfigManager {
public:
    CHttpRtspConfigManager(const std::string& brand, CHttpClient& http);
    ~CHttpRtspConfigManager();
    Quelto::Manager::IConfigManager* GetConfigManager() const { return m_config.get(); }

private:
    std::unique_ptr<Quelto::Manager::IConfigManager> m_config;
};

class CHttpRtspDevCtrlManager {
public:
    CHttpRtspDevCtrlManager(const std::string& brand, CHttpClient& http);
    ~CHttpRtspDevCtrlManager();
    Quelto::Manager::IMurrel* GetDevCtrlManager() const { return m_murrel.get(); }

private:
    std::unique_ptr<Quelto::Manager::IMurrel> m_murrel;
};

// The host's IManager of an adapter camera.
class CHttpRtspManager final : public Quelto::Manager::IManager {
public:
    CHttpRtspManager(const std::string& brand, CHttpClient& http);
    ~CHttpRtspManager() override;

    XL_ADAPTER_OWNED_OBJECT
    Quelto::Bascor::CVersion getVersion() override { return adapterVersion("CHttpRtspManager"); }

    Quelto::Manager::IConfigManager* getConfigManager() override;
    Quelto::Manager::ILog* getLog() override { return nullptr; }
    Quelto::Manager::IEventManager* getEventManager() override;
    Quelto::Manager::IUserManager* getUserManager() override { return nullptr; }
    Quelto::Manager::IMurrel* getMurrel() override;
    Quelto::Manager::IUpgrader* getUpgrader() override { return nullptr; }
    Quelto::Manager::IConsole* getConsole() override { return nullptr; }
    Quelto::Manager::ILocales* getLocales() override { return nullptr; }

private:
    std::unique_ptr<CHttpRtspConfigManager> m_config;
    std::unique_ptr<CHttpRtspDevCtrlManager> m_devCtrl;
    std::unique_ptr<CHttpRtspEventManager> m_events;
};

// The host's IComm of an adapter camera: one PTZ object serves every channel.
class CCommComponen final : public Quelto::Comm::IComm {
public:
    CCommComponen(const std::string& brand, CHttpClient& http);
    ~CCommComponen() override;

    XL_ADAPTER_OWNED_OBJECT
    Quelto::Bascor::CVersion getVersion() override { return adapterVersion("CCommComponen"); }

    Quelto::Comm::IDevCommPort* getCommDevice(int) override { return nullptr; }
    Quelto::Comm::IDevFaceBoard* getFaceBoardDevice() override { return nullptr; }
    Quelto::Comm::ICommPort* getCommPort() override { return nullptr; }
    Quelto::Comm::IPtz* getPtz(int channel) override;
    Quelto::Comm::IAlarm* getAlarm() override { return nullptr; }
    Quelto::Comm::IRainBrush* getRainBrush() override { return nullptr; }
    Quelto::Comm::IVideoMatrix* getVideoMatrix() override { return nullptr; }

private:
    std::unique_ptr<CHttpRtspPtzCtrlManager> m_ptz;
};

// The exported media service: one channel, and an encode device per channel, group and stream.
class CHttpRtspMediaService final : public Quelto::Media::IMedia {
public:
    CHttpRtspMediaService(std::string brand, CHttpClient& http);
    ~CHttpRtspMediaService() override;

    XL_ADAPTER_OWNED_OBJECT
    Quelto::Bascor::CVersion getVersion() override { return adapterVersion("CHttpRtspMediaService"); }

    bool getVideoInputDeviceChannels(int& channels) override;
    Quelto::Media::IDevVideoIn* getVideoInputDevice(int) override { return nullptr; }
    bool getVideoOutputDeviceChannels(int&) override { return false; }
    Quelto::Media::IDevVideoOut* getVideoOutputDevice(int) override { return nullptr; }
    bool getAudioInputDeviceChannels(int&) override { return false; }
    Quelto::Media::IDevAudioIn* getAudioInputDevice(int) override { return nullptr; }
    bool getAudioOutputDeviceChannels(int&) override { return false; }
    Quelto::Media::IDevAudioOut* getAudioOutputDevice(int) override { return nullptr; }
    Quelto::Media::IDevVideoEnc* getVideoEncodeDevice(int channel, Quelto::Media::VideoGroupMode mode,
                                                      Quelto::Media::StreamType type) override;
    Quelto::Media::IDevVideoDec* createVideoDecodeDevice(int) override { return nullptr; }
    Quelto::Media::IDevAudioEnc* getAudioEncodeDevice(int, Quelto::Media::StreamType) override { return nullptr; }
    Quelto::Media::IDevAudioDec* createAudioDecodeDevice(int) override { return nullptr; }
    Quelto::Media::IDevVideoDetect* getVideoDetectDevice(int) override { return nullptr; }
    Quelto::Media::IDetect* getDetectManager() override { return nullptr; }
    Quelto::Media::IEncode* getEncodeManager() override { return nullptr; }
    Quelto::Media::ISplit* getSplit(int) override { return nullptr; }
    Quelto::Media::ISpeak* getSpeak() override { return nullptr; }

private:
    const std::string m_brand;
    CHttpClient& m_http;
    std::list<std::unique_ptr<CHttpRtspDevVideoEnc>> m_encoders;
    std::mutex m_mutex;
};

// Holds nothing; nothing builds it.
class CHttpRtspExtendService {
public:
    virtual ~CHttpRtspExtendService() = default;

private:
    bool Init() { return false; }
};

}  // namespace RPC::HttpRtsp
