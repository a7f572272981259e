#include "adapters/core/HttpRtspFactories.h"

#include <string_view>

#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspSideObjects.h"
#include "base/Log.h"
#include "base/Url.h"

namespace RPC::HttpRtsp {

using Quelto::Component::ClassID;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;

namespace {

// The brand of a class ID: the whole ID, or the text before `suffix`; nothing without the suffix.
std::optional<std::string> brandOf(std::string_view classID, std::string_view suffix) {
    if (suffix.empty())
        return std::string(classID);
    if (classID.size() <= suffix.size() || classID.substr(classID.size() - suffix.size()) != suffix)
        return std::nullopt;
    return std::string(classID.substr(0, classID.size() - suffix.size()));
}

// What `get` answers of the calling user's client of `brand`, or null when the user has none. The factory holds
// no lock: the client makes each object once, and a factory shared by every camera must not wait for one.
template <class Get>
auto fromClient(const std::string& brand, Get get) -> decltype(get(std::declval<CHttpRtspClient&>())) {
    TComPtr<IClient> client;
    Quelto::Component::getComponentObject(client, IClient::getCurrentUserID(), ClassID(brand), ServerInfo::none);
    auto* adapter = dynamic_cast<CHttpRtspClient*>(client.get());
    if (adapter == nullptr)
        return nullptr;
    return get(*adapter);
}

constexpr std::string_view kLiveSuffix = ".MediaRealStream";
constexpr std::string_view kRecordedSuffix = ".MediaFileStream";
constexpr std::string_view kTalkSuffix = ".VideoTalkPeer";

}  // namespace

CIStreamSourceFactory::CIStreamSourceFactory(const char* classID) : IFactory(classID) {}

Quelto::Stream::IStreamSource* CIStreamSourceFactory::instance(int channel, Quelto::Stream::StreamType type,
                                                               const std::string& urlRule) {
    const auto brand = brandOf(getClassID(), kLiveSuffix);
    if (!brand) {
        XL_LOG(kLogInfo, "m_strclsid is[%s]\n", getClassID());
        return nullptr;
    }
    auto* source =
        fromClient(*brand, [&](CHttpRtspClient& c) { return c.getIStreamSource(channel, type, urlRule, -1); });
    if (source == nullptr)
        XL_LOG(kLogInfo, "Quelto::Stream::IStreamSource* instance can't get IStreamSource\n");
    return source;
}

Quelto::Stream::IStreamSource* CIStreamSourceFactory::instance(const char* url, int protocol) {
    if (url == nullptr) {
        XL_LOG(kLogInfo, "IStreamSource *instance url=NULL\n");
        return nullptr;
    }
    XL_LOG(kLogInfo, "Quelto::Stream::IStreamSource* instance url=|%s| protocol=|%d|\n", RPC::urlForLog(url).c_str(),
           protocol);
    const auto brand = brandOf(getClassID(), kLiveSuffix);
    if (!brand) {
        XL_LOG(kLogInfo, "m_strclsid is[%s]\n", getClassID());
        return nullptr;
    }
    auto* source = fromClient(*brand, [&](CHttpRtspClient& c) {
        return c.getIStreamSource(0, Quelto::Stream::StreamType::kStreamMain, url, protocol);
    });
    if (source == nullptr)
        XL_LOG(kLogInfo, "Quelto::Stream::IStreamSource* instance can't get IStreamSource\n");
    return source;
}

CRecordingStreamSourceFactory::CRecordingStreamSourceFactory(const char* classID) : IFactory(classID) {}

Quelto::Stream::IStreamSource* CRecordingStreamSourceFactory::create(const std::string& path, int) {
    const auto brand = brandOf(getClassID(), kRecordedSuffix);
    if (!brand) {
        XL_LOG(kLogInfo, "m_strclsid is[%s]\n", getClassID());
        return nullptr;
    }
    return fromClient(*brand, [&](CHttpRtspClient& c) { return c.getRecordingStreamSource(path); });
}

CIPtzManagerFactory::CIPtzManagerFactory(const char* classID) : IFactory(classID) {}

Quelto::Comm::IPtz* CIPtzManagerFactory::instance(int) {
    auto* ptz = fromClient(getClassID(), [](CHttpRtspClient& c) { return c.getIPtzManager(); });
    if (ptz == nullptr)
        XL_LOG(kLogWarning, "Get IPtz is failed \n");
    return ptz;
}

CIConfigManagerFactory::CIConfigManagerFactory(const char* classID) : IFactory(classID) {}

Quelto::Manager::IConfigManager* CIConfigManagerFactory::instance() {
    return fromClient(getClassID(), [](CHttpRtspClient& c) { return c.getConfigManager(); });
}

CEventManagerFactory::CEventManagerFactory(const char* classID) : IFactory(classID) {}

Quelto::Manager::IEventManager* CEventManagerFactory::instance() {
    return fromClient(getClassID(), [](CHttpRtspClient& c) { return c.getEventManager(); });
}

CSnapManagerFactory::CSnapManagerFactory(const char* classID) : IFactory(classID) {}

Quelto::Snapshot::ISnapManager* CSnapManagerFactory::instance() {
    return fromClient(getClassID(), [](CHttpRtspClient& c) { return c.getISnapManager(); });
}

CIVideoTalkPeerFactory::CIVideoTalkPeerFactory(const char* classID) : IFactory(classID) {
    if (classID == nullptr)
        XL_LOG(kLogError, "CIVideoTalkPeerFactory; c_clsid is NULL!\n");
    else
        XL_LOG(kLogError, "CIVideoTalkPeerFactory; c_clsid = %s\n", classID);
}

Quelto::VideoTalk::IVideoTalkPeer* CIVideoTalkPeerFactory::create() {
    XL_LOG(kLogError, "CIVideoTalkPeerFactory; create!!!\n");
    const auto brand = brandOf(getClassID(), kTalkSuffix);
    if (!brand) {
        XL_LOG(kLogInfo, "Create: m_strclsid is[%s]\n", getClassID());
        return nullptr;
    }
    XL_LOG(kLogError, "CIVideoTalkPeerFactory; create: m_strMan=%s\n", brand->c_str());
    auto* peer = fromClient(*brand, [](CHttpRtspClient& c) { return c.getIVideoTalkPeer(); });
    if (peer == nullptr)
        XL_LOG(kLogError, "CIVideoTalkPeerFactory, create is NULL\n");
    return peer;
}

CUserManagerFactory::CUserManagerFactory(const char* classID) : IFactory(classID) {}

Quelto::Manager::IUserManager* CUserManagerFactory::instance() {
    using Quelto::Component::Detail::CObjectTable;
    const Quelto::Component::Detail::key_wrapper<CHttpRtspUserManager> key(IClient::getCurrentUserID());
    CObjectTable& table = CObjectTable::instance();
    table.lock();
    Quelto::Component::IUnknown* found = table.find(key);
    if (found == nullptr) {
        found = new CHttpRtspUserManager(key.userID());
        table.insert(key, found);
    }
    table.unlock();
    return static_cast<CHttpRtspUserManager*>(found);
}

}  // namespace RPC::HttpRtsp
