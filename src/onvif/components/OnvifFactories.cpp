#include "onvif/components/OnvifFactories.h"

#include "base/CurrentClient.h"
#include "base/Log.h"
#include "onvif/components/OnvifClient.h"

namespace RPC::Onvif {

using Quelto::Component::IClient;

CStreamSourceFactory::CStreamSourceFactory() : IFactory("Onvif.MediaRealStream") {}

Quelto::Stream::IStreamSource* CStreamSourceFactory::instance(int channel, Quelto::Stream::StreamType type,
                                                              const std::string& urlRule) {
    return fromCurrentClient<COnvifClient>(kOnvifClassId,
                                           [&](COnvifClient& c) { return c.getIStreamSource(channel, type, urlRule); });
}

CRecordingStreamSourceFactory::CRecordingStreamSourceFactory() : IFactory("Onvif.MediaFileStream") {}

Quelto::Stream::IStreamSource* CRecordingStreamSourceFactory::create(const std::string& path, int) {
    return fromCurrentClient<COnvifClient>(kOnvifClassId,
                                           [&](COnvifClient& c) { return c.getRecordingStreamSource(path); });
}

CEventManagerFactory::CEventManagerFactory() : IFactory(kOnvifClassId) {}

Quelto::Manager::IEventManager* CEventManagerFactory::instance() {
    const int userID = IClient::getCurrentUserID();
    XL_LOG(kLogError, "uid=%d\n", userID);
    Quelto::Manager::IEventManager* manager = fromClientOf<COnvifClient>(userID, kOnvifClassId, [&](COnvifClient& c) {
        XL_LOG(kLogError, "uid=%d\n", userID);
        return c.getEventManager();
    });
    if (manager == nullptr)
        XL_LOG(kLogError, "IEventManager * instance=NULL\n");
    return manager;
}

}  // namespace RPC::Onvif
