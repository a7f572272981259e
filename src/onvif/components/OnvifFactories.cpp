#include "onvif/components/OnvifFactories.h"

#include <utility>

#include "base/Log.h"
#include "onvif/components/OnvifClient.h"

namespace RPC::Onvif {

using Quelto::Component::ClassID;
using Quelto::Component::IClient;
using Quelto::Component::TComPtr;

namespace {

// What `get` answers of the calling user's ONVIF client, or null when that user has none. The factories take
// no lock of their own: the client makes each object once, and a factory shared by every device must not wait
// for one of them.
template <class Get>
auto fromCurrentClient(int userID, Get get) -> decltype(get(std::declval<COnvifClient&>())) {
    TComPtr<IClient> client;
    Quelto::Component::getComponentObject(client, userID, ClassID(kOnvifClassId), ServerInfo::none);
    auto* onvif = dynamic_cast<COnvifClient*>(client.get());
    if (onvif == nullptr)
        return nullptr;
    return get(*onvif);
}

template <class Get>
auto fromCurrentClient(Get get) {
    return fromCurrentClient(IClient::getCurrentUserID(), get);
}

}  // namespace

CStreamSourceFactory::CStreamSourceFactory() : IFactory("Onvif.MediaRealStream") {}

Quelto::Stream::IStreamSource* CStreamSourceFactory::instance(int channel, Quelto::Stream::StreamType type,
                                                              const std::string& urlRule) {
    return fromCurrentClient([&](COnvifClient& c) { return c.getIStreamSource(channel, type, urlRule); });
}

CRecordingStreamSourceFactory::CRecordingStreamSourceFactory() : IFactory("Onvif.MediaFileStream") {}

Quelto::Stream::IStreamSource* CRecordingStreamSourceFactory::create(const std::string& path, int) {
    return fromCurrentClient([&](COnvifClient& c) { return c.getRecordingStreamSource(path); });
}

CIConfigManagerFactory::CIConfigManagerFactory() : IFactory(kOnvifClassId) {}

Quelto::Manager::IConfigManager* CIConfigManagerFactory::instance() {
    return fromCurrentClient([](COnvifClient& c) { return c.getConfigManager(); });
}

CEventManagerFactory::CEventManagerFactory() : IFactory(kOnvifClassId) {}

Quelto::Manager::IEventManager* CEventManagerFactory::instance() {
    const int userID = IClient::getCurrentUserID();
    XL_LOG(kLogError, "uid=%d\n", userID);
    Quelto::Manager::IEventManager* manager = fromCurrentClient(userID, [&](COnvifClient& c) {
        XL_LOG(kLogError, "uid=%d\n", userID);
        return c.getEventManager();
    });
    if (manager == nullptr)
        XL_LOG(kLogError, "IEventManager * instance=NULL\n");
    return manager;
}

CIPtzManagerFactory::CIPtzManagerFactory() : IFactory(kOnvifClassId) {}

Quelto::Comm::IPtz* CIPtzManagerFactory::instance(int channel) {
    return fromCurrentClient([&](COnvifClient& c) { return c.getIPtz(channel); });
}

CSnapManagerFactory::CSnapManagerFactory() : IFactory(kOnvifClassId) {}

Quelto::Snapshot::ISnapManager* CSnapManagerFactory::instance() {
    return fromCurrentClient([](COnvifClient& c) { return c.getSnapManager(); });
}

CIUpgraderFactory::CIUpgraderFactory() : IFactory(kOnvifClassId) {}

Quelto::Manager::IUpgrader* CIUpgraderFactory::instance() {
    return fromCurrentClient([](COnvifClient& c) { return c.getUpgrader(); });
}

CIMediaFileFindFactory::CIMediaFileFindFactory() : IFactory(kOnvifClassId) {}

Quelto::Storage::IMediaFileFind* CIMediaFileFindFactory::instance() {
    return fromCurrentClient([](COnvifClient& c) { return c.getMediaFileFind(); });
}

CIMurrelFactory::CIMurrelFactory() : IFactory(kOnvifClassId) {}

Quelto::Manager::IMurrel* CIMurrelFactory::instance() {
    return fromCurrentClient([](COnvifClient& c) { return c.getIMurrel(); });
}

}  // namespace RPC::Onvif
