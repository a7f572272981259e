// The host's client for one ONVIF device: it logs in (reading the device's service addresses, clock offset and
// profiles into the framework's cache), tests the connection, sets the device's clock, and owns every interface
// object that the host obtains for the device, each made on its first request.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/CurrentClient.h"
#include "xenolink/IClient.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMediaFileFind.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/ISnapManager.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/IUpgrader.h"
#include "xenolink/Mutex.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

// The class ID of the ONVIF client, and of every ONVIF interface but the stream sources.
inline constexpr const char* kOnvifClassId = "Onvif";

class COnvifConfigManager;
class COnvifEventManager;
class COnvifMurrel;
class COnvifStreamSource;
class COnvifRecordingStreamSource;
class COnvifMediaFileFind;
class COnvifPtz;
class COnvifSnapManager;
class COnvifUpgrader;

class COnvifClient final : public Quelto::Component::IClient {
public:
    // Registers under the client-factory name for "Onvif" while it lives.
    using CFactory = TClientMaker<COnvifClient, kOnvifClassId>;

    explicit COnvifClient(const ServerInfo& info);
    ~COnvifClient() override;
    COnvifClient(const COnvifClient&) = delete;
    COnvifClient& operator=(const COnvifClient&) = delete;

    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    // True when no TCP connection to the device comes up within 3 s.
    bool isBroken() override;
    // True once the device gave its profiles, or a maker for which profiles can be made up. A second login
    // before logout succeeds without asking the device anything.
    bool login() override;
    // Forgets what the framework cached of the device, so that the next login asks it again; always true.
    bool logout() override;
    // The device's clock is not read through the client: false, and `time` stays as it was.
    bool getCurrentTime(Quelto::Bascor::CTime& time) override;
    // Sets the device's clock to `time`, a wall-clock time in `zone` (seconds east of UTC; -1 for UTC+8). The
    // zero time, 1970-01-01 00:00:00, stands for the present. Some makers' cameras read the time shifted.
    bool setCurrentTime(const Quelto::Bascor::CTime& time, int zone) override;

    // The device's interface objects. Each is made on its first request and the same one is answered for the
    // same channel, stream or path until the client is gone; null when it cannot be made.
    Quelto::Stream::IStreamSource* getIStreamSource(int channel, Quelto::Stream::StreamType type,
                                                    const std::string& protocol);
    Quelto::Comm::IPtz* getIPtz(int channel);
    Quelto::Stream::IStreamSource* getRecordingStreamSource(const std::string& path);
    Quelto::Manager::IConfigManager* getConfigManager();
    Quelto::Manager::IEventManager* getEventManager();
    Quelto::Snapshot::ISnapManager* getSnapManager();
    Quelto::Manager::IUpgrader* getUpgrader();
    Quelto::Storage::IMediaFileFind* getMediaFileFind();
    Quelto::Manager::IMurrel* getIMurrel();

    const ServerInfo& serverInfo() const { return m_serverInfo; }

private:
    // Marks every cached entry of the device stale, so that the next reader asks the device.
    void forgetDevice();

    const ServerInfo m_serverInfo;
    std::atomic<bool> m_bLogin{false};

    // Guards the making of the interface objects, so that each is made once when two callers meet. It is
    // never held while a device is asked anything.
    Quelto::Bascor::CMutex m_mutex;
    std::unique_ptr<COnvifConfigManager> m_configManager;
    std::unique_ptr<COnvifEventManager> m_eventManager;
    std::unique_ptr<COnvifMurrel> m_murrel;
    std::vector<std::unique_ptr<COnvifStreamSource>> m_streamSources;
    std::unique_ptr<COnvifMediaFileFind> m_mediaFileFind;
    std::vector<std::unique_ptr<COnvifRecordingStreamSource>> m_recordingStreamSources;
    std::unique_ptr<COnvifSnapManager> m_snapManager;
    std::unique_ptr<COnvifUpgrader> m_upgrader;
    // A PTZ object reads the device while it is made, so each channel is made under a lock of its own.
    struct PtzSlot {
        std::once_flag made;
        std::unique_ptr<COnvifPtz> ptz;
    };
    std::map<int, std::unique_ptr<PtzSlot>> m_ptz;
};

}  // namespace RPC::Onvif
