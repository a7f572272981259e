#include "adapters/core/HttpRtspClient.h"

#include "adapters/core/HttpRtspManagers.h"
#include "adapters/core/HttpRtspRecording.h"
#include "adapters/core/HttpRtspSideObjects.h"
#include "adapters/core/HttpRtspStreamSource.h"
#include "adapters/kit/ConfigManager.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "base/Network.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::HttpRtsp {

namespace {

// How long isBroken waits for the camera to accept a connection.
constexpr int kConnectTestUs = 3000000;

}  // namespace

CHttpRtspClient::CFactory::CFactory(const char* brand) : m_strclsid(brand) { registerFactory(iid()); }

CHttpRtspClient::CFactory::~CFactory() { unregisterFactory(iid()); }

Quelto::Component::IClient* CHttpRtspClient::CFactory::create(const Quelto::Component::ServerInfo& info) {
    return new CHttpRtspClient(info, m_strclsid);
}

CHttpRtspClient::CHttpRtspClient(const Quelto::Component::ServerInfo& info, std::string brand)
    : m_pHttpClient(std::make_unique<CHttpClient>(info)), m_serverInfo(info), m_brand(std::move(brand)) {
    XL_LOG(kLogInfo, "CHttpRtspClient obj=%p\n", static_cast<void*>(this));
    if (m_brand.empty()) {
        XL_LOG(kLogInfo, "CHttpRtspClient::GetStrManuFactory is failed\n");
        return;
    }
    CHttpClient& http = *m_pHttpClient;
    m_pManager = std::make_unique<CHttpRtspManager>(m_brand, http);
    m_pStreamManager = std::make_unique<CHttpRtspStreamManager>(m_brand, http);
    m_pCommComponen = std::make_unique<CCommComponen>(m_brand, http);
    m_pVideoTalkPeerManager = std::make_unique<CHttpRtspVideoTalkPeerManager>(m_brand, http);
    m_pSnapManager = std::make_unique<CHttpRtspSnapManager>(m_brand, http);
    m_pRecordManager = std::make_unique<CHttpRtspRecordManager>(m_brand, http);
    XL_LOG(kLogInfo, "Leave CHttpRtspClient construction\n");
}

CHttpRtspClient::~CHttpRtspClient() {
    XL_LOG(kLogError, "%s,iclent=%p\n", __PRETTY_FUNCTION__, static_cast<void*>(this));
    m_pCommComponen.reset();
    m_pStreamManager.reset();
    m_pManager.reset();
    m_pVideoTalkPeerManager.reset();
    m_pSnapManager.reset();
    m_pRecordManager.reset();
    m_pHttpClient.reset();
}

void CHttpRtspClient::destroy() { delete this; }

Quelto::Bascor::CVersion CHttpRtspClient::getVersion() {
    return Quelto::Component::makeVersion("HttpRtsp::CHttpRtspClient", Quelto::Component::Versions::kAdapterMedia);
}

bool CHttpRtspClient::isBroken() {
    if (m_serverInfo.port <= 0 || m_serverInfo.port > 65535 ||
        !RPC::connectServer(m_serverInfo.address.c_str(), static_cast<unsigned short>(m_serverInfo.port),
                            kConnectTestUs)) {
        XL_LOG(kLogError, "connect the server failed\n");
        return true;
    }
    return false;
}

bool CHttpRtspClient::login() {
    const char* const function = __PRETTY_FUNCTION__;  // this function's, not the guarding lambda's
    return Quelto::Bascor::answerWithoutThrowing("CHttpRtspClient::login", false, [&] {
        XL_LOG(kLogDebug, "%s this:0x%p\n", function, static_cast<void*>(this));
        {
            std::lock_guard lock(m_mutex);
            if (m_bLogin)
                return true;
        }
        // The camera is asked without the lock, so that a dead camera holds up no logout or authority check.
        if (Quelto::Manager::IConfigManager* config = getConfigManager()) {
            // What the configuration's start-up reads just asked in vain is not asked again.
            auto* kit = dynamic_cast<Kit::CConfigManager*>(config);
            Json::Value base;
            if (!(kit != nullptr ? kit->readAfterStart("Base", base) : config->getConfig("Base", base))) {
                XL_LOG(kLogError, "query BaseConfig failed!\n");
                return false;
            }
        }
        std::lock_guard lock(m_mutex);
        m_bLogin = true;
        XL_LOG(kLogInfo, "login  sucess:serverAddress:%s,loginMode:%d\n", m_serverInfo.address.c_str(),
               m_serverInfo.loginMode);
        return true;
    });
}

bool CHttpRtspClient::logout() {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogInfo, "%s this:0x%p\n", __PRETTY_FUNCTION__, static_cast<void*>(this));
    m_bLogin = false;
    return true;
}

bool CHttpRtspClient::checkAuthority(const std::string&) {
    std::lock_guard lock(m_mutex);
    if (m_bLogin)
        return true;
    XL_LOG(kLogError, "%s::%d\n", __PRETTY_FUNCTION__, 298);
    return false;
}

bool CHttpRtspClient::setCurrentTime(const Quelto::Bascor::CTime& time, int) {
    const std::string text = time.format("yyyy-MM-dd HH:mm:ss");
    if (text.size() < 19)
        return false;
    const std::string year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
    const std::string hour = text.substr(11, 2), minute = text.substr(14, 2), second = text.substr(17, 2);
    XL_LOG(kLogError, "%s-%s-%s %s:%s:%s\n", year.c_str(), month.c_str(), day.c_str(), hour.c_str(), minute.c_str(),
           second.c_str());
    Json::Value table(Json::objectValue);
    table["Date"]["Year"] = year;
    table["Date"]["Month"] = month;
    table["Date"]["Day"] = day;
    table["Time"]["Hour"] = hour;
    table["Time"]["Minute"] = minute;
    table["Time"]["Second"] = second;
    Quelto::Manager::IConfigManager* config = getConfigManager();
    if (config == nullptr)
        return false;
    int result = 0;
    return config->setConfig("TimeSync", table, result, 0x100);
}

Quelto::Manager::IConfigManager* CHttpRtspClient::getConfigManager() {
    return m_pManager != nullptr ? m_pManager->getConfigManager() : nullptr;
}

Quelto::Manager::IEventManager* CHttpRtspClient::getEventManager() {
    return m_pManager != nullptr ? m_pManager->getEventManager() : nullptr;
}

Quelto::Manager::IMurrel* CHttpRtspClient::getIMurrelManager() {
    return m_pManager != nullptr ? m_pManager->getMurrel() : nullptr;
}

Quelto::Comm::IPtz* CHttpRtspClient::getIPtzManager() {
    return m_pCommComponen != nullptr ? m_pCommComponen->getPtz(0) : nullptr;
}

Quelto::Snapshot::ISnapManager* CHttpRtspClient::getISnapManager() {
    return m_pSnapManager != nullptr ? m_pSnapManager->GetSnapManager() : nullptr;
}

Quelto::VideoTalk::IVideoTalkPeer* CHttpRtspClient::getIVideoTalkPeer() {
    return m_pVideoTalkPeerManager != nullptr ? m_pVideoTalkPeerManager->GetIVideoTalkPeer() : nullptr;
}

Quelto::Stream::IStreamSource* CHttpRtspClient::getRecordingStreamSource(const std::string& path) {
    return m_pRecordManager != nullptr ? m_pRecordManager->GetRecordingStreamSource(path) : nullptr;
}

Quelto::Stream::IStreamSource* CHttpRtspClient::getIStreamSource(int channel, Quelto::Stream::StreamType type,
                                                                 const std::string& urlRule, int protocol) {
    return m_pStreamManager != nullptr ? m_pStreamManager->GetIStreamSource(channel, type, urlRule, protocol) : nullptr;
}

}  // namespace RPC::HttpRtsp
