// The host's client for one HIKVISION device. It logs in over the private protocol, keeps the login alive with a
// heartbeat every 10 s, reports the device lost after three failed heartbeats in a row, logs out, and owns the
// device's live sources, playbacks, file finder and PTZ managers, which all read the login as it stands.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/CurrentClient.h"
#include "hikvision/HikvisionSession.h"
#include "xenolink/IClient.h"
#include "xenolink/IMediaFileFind.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/Mutex.h"
#include "xenolink/Timer.h"

namespace RPC::HIKVISION {

using Quelto::Component::ServerInfo;

inline constexpr const char* kHikvisionClassId = "HIKVISION";

class CHikvisionStreamSourceManager;
class CHikvisionFileStreamSourceManager;
class CHikvisionIMediaFileFind;
class CHikvisionIPtzManager;

class CHikvisionClient final : public Quelto::Component::IClient {
public:
    using CFactory = TClientMaker<CHikvisionClient, kHikvisionClassId>;

    static constexpr uint32_t kHeartbeatPeriodMs = 10000;
    static constexpr int kHeartbeatFailuresToBreak = 3;

    explicit CHikvisionClient(const ServerInfo& info);
    ~CHikvisionClient() override;
    CHikvisionClient(const CHikvisionClient&) = delete;
    CHikvisionClient& operator=(const CHikvisionClient&) = delete;

    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    // True once the heartbeat has declared the device lost; a new login clears it.
    bool isBroken() override;
    // A second login while logged in sends nothing.
    bool login() override;
    // Tells the device and stops the heartbeat; always true.
    bool logout() override;
    // The device's clock is not reached: false.
    bool getCurrentTime(Quelto::Bascor::CTime& time) override;
    bool setCurrentTime(const Quelto::Bascor::CTime& time, int zone) override;
    // True while logged in.
    bool checkAuthority(const std::string& authority) override;

    // The objects of the device, each made on its first request; the same one for the same channel and
    // stream type, channel, or file path until the client is gone. Null when it cannot be made.
    Quelto::Stream::IStreamSource* getStreamSource(int channel, int streamType);
    Quelto::Comm::IPtz* getIPtz(int channel);
    Quelto::Storage::IMediaFileFind* getIMediaFileFind();
    Quelto::Stream::IStreamSource* getIFileStreamSource(const std::string& path);

    uint32_t userId() const { return m_session->current().userId; }

private:
    void onLoginHeartbeat(unsigned long);

    const ServerInfo m_serverInfo;
    const std::shared_ptr<CHikvisionSession> m_session;
    std::mutex m_loginMutex;  // one login at a time; this device's own, so it may wait for the device
    std::atomic<bool> m_loggedIn{false};
    std::atomic<bool> m_broken{false};
    int m_failures = 0;  // heartbeats failed in a row; the heartbeat's own
    Quelto::Bascor::CTimer m_heartbeat{"LoginHeartBeatTimer"};

    // Guards the object lists; never held while a device is asked anything.
    Quelto::Bascor::CMutex m_mutex;
    std::vector<std::unique_ptr<CHikvisionStreamSourceManager>> m_liveSources;
    std::map<int, std::unique_ptr<CHikvisionIPtzManager>> m_ptz;
    std::unique_ptr<CHikvisionIMediaFileFind> m_finder;
    Quelto::Bascor::CMutex m_fileMutex;
    std::vector<std::unique_ptr<CHikvisionFileStreamSourceManager>> m_fileSources;
};

}  // namespace RPC::HIKVISION
