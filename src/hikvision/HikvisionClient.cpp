#include "hikvision/HikvisionClient.h"

#include "base/Log.h"
#include "hikvision/HikvisionFileFind.h"
#include "hikvision/HikvisionFileStreamSource.h"
#include "hikvision/HikvisionNetMsgHandle.h"
#include "hikvision/HikvisionPtz.h"
#include "hikvision/HikvisionStreamSource.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::HIKVISION {

using Quelto::Bascor::CMutexGuard;

namespace {

LoginInfo initialLogin(const ServerInfo& info) {
    LoginInfo login;
    login.interMode = info.port == 80 ? 1 : 0;
    return login;
}

}  // namespace

CHikvisionClient::CHikvisionClient(const ServerInfo& info)
    : m_serverInfo(info), m_session(std::make_shared<CHikvisionSession>(initialLogin(info))) {
    XL_LOG(kLogWarning, "CHikvisionClient::CHikvisionClient() this:0x%x\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

CHikvisionClient::~CHikvisionClient() {
    XL_LOG(kLogWarning, "CHikvisionClient::~CHikvisionClient() this:0x%x\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    m_heartbeat.stopAndWait();
    m_liveSources.clear();
    m_ptz.clear();
    m_fileSources.clear();
    m_finder.reset();
}

void CHikvisionClient::destroy() {
    XL_LOG(kLogError, "CHikvisionClient::destroy() this:%p\n", static_cast<void*>(this));
    delete this;
}

Quelto::Bascor::CVersion CHikvisionClient::getVersion() {
    return Quelto::Component::makeVersion("CHikvisionStreamSourceManager", Quelto::Component::Versions::kProtocol);
}

bool CHikvisionClient::login() {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionClient::login", false, [&] {
        std::lock_guard lock(m_loginMutex);
        if (m_loggedIn.load())
            return true;
        CHikvisionNetMsgHandle handle(m_serverInfo);
        const std::optional<LoginRecord> record = handle.loginReq();
        if (!record) {
            XL_LOG(kLogError, "CHikvisionClient::login()  is failed\n ");
            return false;
        }
        LoginInfo login = initialLogin(m_serverInfo);
        login.resState = record->status;
        login.userId = record->userId;
        login.ptzId = 0;
        login.chanNum = record->channelCount;
        login.startChan = record->startChannel;
        login.protocol = record->protocol;
        login.sdkVersion = record->sdkVersion;
        login.deviceType = record->deviceType;
        login.deviceName = record->deviceName;
        m_session->update(login);
        m_broken.store(false);
        XL_LOG(kLogWarning, "CHikvisionClient::login()  is sucess,m_uiUserID=0x%x m_iDeviceType=%d\n deviceName=%s\n ",
               login.userId, login.deviceType, login.deviceName.c_str());

        m_heartbeat.stopAndWait();
        m_failures = 0;
        m_heartbeat.start(Quelto::Bascor::CTimer::Procedure(&CHikvisionClient::onLoginHeartbeat, this), 0,
                          kHeartbeatPeriodMs, 0, kHeartbeatPeriodMs);
        m_loggedIn.store(true);
        return true;
    });
}

void CHikvisionClient::onLoginHeartbeat(unsigned long) {
    CHikvisionNetMsgHandle handle(m_serverInfo);
    if (handle.loginHeartbeatReq(m_session->current())) {
        m_failures = 0;
        return;
    }
    XL_LOG(kLogError, "CHikvisionClient StartLoginHeartBeat failed!\n");
    if (++m_failures < kHeartbeatFailuresToBreak)
        return;
    XL_LOG(kLogError, "Device Disconnect!m_bBroken=%d\n", m_broken.load() ? 1 : 0);
    m_broken.store(true);
    m_loggedIn.store(false);
    m_heartbeat.stop();
    m_failures = 0;
}

bool CHikvisionClient::logout() {
    std::lock_guard lock(m_loginMutex);
    if (m_loggedIn.load()) {
        CHikvisionNetMsgHandle handle(m_serverInfo);
        if (handle.logOutReq(m_session->current()))
            XL_LOG(kLogWarning, "CHikvisionClient::logout()  is sucess\n ");
        else
            XL_LOG(kLogWarning, "CHikvisionClient::logout()  is failed\n ");
    }
    m_heartbeat.stopAndWait();
    m_loggedIn.store(false);
    return true;
}

bool CHikvisionClient::isBroken() {
    CMutexGuard guard(m_mutex);
    const bool broken = m_broken.load();
    XL_LOG(kLogError, "Device Connect state is %d!\n", broken ? 1 : 0);
    return broken;
}

bool CHikvisionClient::getCurrentTime(Quelto::Bascor::CTime&) { return false; }
bool CHikvisionClient::setCurrentTime(const Quelto::Bascor::CTime&, int) { return false; }
bool CHikvisionClient::checkAuthority(const std::string&) { return m_loggedIn.load(); }

Quelto::Stream::IStreamSource* CHikvisionClient::getStreamSource(int channel, int streamType) {
    CMutexGuard guard(m_mutex);
    for (const auto& source : m_liveSources)
        if (source->channel() == channel && source->streamType() == streamType)
            return source.get();
    m_liveSources.push_back(makeClosed<CHikvisionStreamSourceManager>(channel, m_serverInfo, m_session, streamType));
    return m_liveSources.back().get();
}

Quelto::Comm::IPtz* CHikvisionClient::getIPtz(int channel) {
    XL_LOG(kLogWarning, "CHikvisionClient::getIPtz(%d)\n", channel);
    CMutexGuard guard(m_mutex);
    auto& ptz = m_ptz[channel];
    if (!ptz)
        ptz = std::make_unique<CHikvisionIPtzManager>(channel, m_session, m_serverInfo);
    return ptz.get();
}

Quelto::Storage::IMediaFileFind* CHikvisionClient::getIMediaFileFind() {
    XL_LOG(kLogInfo, "CHikvisionClient::getIMediaFileFind\n");
    CMutexGuard guard(m_mutex);
    if (!m_finder)
        m_finder = std::make_unique<CHikvisionIMediaFileFind>(m_serverInfo, m_session);
    return m_finder.get();
}

Quelto::Stream::IStreamSource* CHikvisionClient::getIFileStreamSource(const std::string& path) {
    CMutexGuard guard(m_fileMutex);
    for (const auto& source : m_fileSources) {
        if (source->filePath() == path) {
            XL_LOG(kLogError, "CHikvisionFileStreamSourceManager obj exsit [%s]\n", path.c_str());
            return source.get();
        }
    }
    m_fileSources.push_back(makeClosed<CHikvisionFileStreamSourceManager>(m_serverInfo, path, m_session));
    return m_fileSources.back().get();
}

}  // namespace RPC::HIKVISION
