#include "psia/PSIAClient.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/Log.h"
#include "base/Network.h"
#include "platform/runtime/NoThrow.h"
#include "psia/PSIAConfigOprManager.h"
#include "psia/PSIAMsgHandle.h"
#include "psia/PSIAPtz.h"
#include "psia/PSIAStreamSource.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/Time.h"

namespace RPC::PSIA {

namespace {

unsigned shortAddress(const void* object) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)); }

}  // namespace

CPSIAClient::CPSIAClient(const ServerInfo& info) : m_serverInfo(info) {
    XL_LOG(kLogWarning, " construct this:0x%x\n", shortAddress(this));
}

CPSIAClient::~CPSIAClient() {
    XL_LOG(kLogWarning, "destruct this:0x%x\n", shortAddress(this));
    m_streams.clear();
    m_config.reset();
    m_ptz.clear();
}

void CPSIAClient::destroy() { delete this; }

Quelto::Bascor::CVersion CPSIAClient::getVersion() {
    return Quelto::Component::makeVersion("PSIAClient", Quelto::Component::Versions::kProtocol);
}

bool CPSIAClient::login() {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAClient::login", false, [&] {
        std::lock_guard lock(m_mutex);
        if (m_loggedIn)
            return true;
        const uint64_t started = Quelto::Bascor::CTime::getCurrentMilliSecond();
        Json::Value request(Json::objectValue);
        request["urlPath"] = "/PSIA/System/deviceInfo";
        for (;;) {
            Json::Value reply;
            CPSIAMsgHandle handle(m_serverInfo);
            if (handle.GetPsiaInfo(request, reply)) {
                m_loggedIn = true;
                break;
            }
            if (m_serverInfo.loginMode != 0)
                break;
            if (Quelto::Bascor::CTime::getCurrentMilliSecond() - started >
                static_cast<uint64_t>(std::max(m_serverInfo.loginTimeoutMs, 0))) {
                XL_LOG(kLogError, "CPSIAClient::login()  is timeoutrAddress:%s,loginMode:%dn ",
                       m_serverInfo.address.c_str(), m_serverInfo.loginMode);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
        }
        if (m_loggedIn.load())
            XL_LOG(kLogInfo, "CPSIAClient::login()  is sucess:serverAddress:%s,loginMode:%dn ",
                   m_serverInfo.address.c_str(), m_serverInfo.loginMode);
        else
            XL_LOG(kLogError, "CPSIAClient::login()  is failed:serverAddress:%s,loginMode:%dn ",
                   m_serverInfo.address.c_str(), m_serverInfo.loginMode);
        return m_loggedIn.load();
    });
}

bool CPSIAClient::logout() {
    std::lock_guard lock(m_mutex);
    if (m_loggedIn) {
        XL_LOG(kLogInfo, "CPSIAClient::logout()  is sucess:serverAddress:%s,loginMode:%dn ",
               m_serverInfo.address.c_str(), m_serverInfo.loginMode);
        m_loggedIn = false;
    }
    return true;
}

bool CPSIAClient::isBroken() {
    const bool reachable = m_serverInfo.port > 0 && m_serverInfo.port <= 65535 &&
                           connectServer(m_serverInfo.address.c_str(), static_cast<unsigned short>(m_serverInfo.port),
                                         kProbeTimeoutMs * 1000);
    if (reachable)
        XL_LOG(kLogError, "CPSIAClient::isBroken() connect %s:%d success\n", m_serverInfo.address.c_str(),
               m_serverInfo.port);
    else
        XL_LOG(kLogError, "CPSIAClient::isBroken() connect %s:%d failed\n", m_serverInfo.address.c_str(),
               m_serverInfo.port);
    return !reachable;
}

bool CPSIAClient::getUserID(int& userID) {
    userID = static_cast<int>(reinterpret_cast<uintptr_t>(this));
    return false;
}

bool CPSIAClient::checkAuthority(const std::string&) { return m_loggedIn.load(); }

Quelto::Manager::IConfigManager* CPSIAClient::getConfigManager() {
    std::lock_guard lock(m_mutex);
    if (!m_config)
        m_config = std::make_unique<CPSIAConfigOprManager>(m_serverInfo);
    return m_config.get();
}

Quelto::Comm::IPtz* CPSIAClient::getIPtz(int channel) {
    std::lock_guard lock(m_mutex);
    for (const auto& ptz : m_ptz)
        if (ptz->getChannel() == channel)
            return ptz.get();
    m_ptz.push_back(std::make_unique<CPSIAIPtz>(channel, m_serverInfo));
    return m_ptz.back().get();
}

Quelto::Stream::IStreamSource* CPSIAClient::getIStreamSource(int channel, int streamType) {
    std::lock_guard lock(m_mutex);
    Quelto::Stream::IStreamSource* found = nullptr;
    for (const auto& stream : m_streams) {
        XL_LOG(kLogInfo, "Channel = %d, StreamType = %d\n", stream->channel(), stream->streamType());
        if (stream->channel() == channel && stream->streamType() == streamType) {
            found = stream.get();
            break;
        }
    }
    if (found == nullptr) {
        m_streams.push_back(makeClosed<CPSIAStreamSourceManager>(m_localChannel, channel, m_serverInfo, streamType));
        found = m_streams.back().get();
    }
    XL_LOG(kLogInfo, "PSIAClient=%p,Stream=%p\n", static_cast<void*>(this), static_cast<void*>(found));
    return found;
}

}  // namespace RPC::PSIA
