#include "onvif/components/OnvifComponentLibrary.h"

#include "base/CurrentClient.h"
#include "base/EventServer.h"
#include "base/Log.h"
#include "onvif/components/OnvifClient.h"
#include "onvif/components/OnvifFactories.h"
#include "onvif/components/OnvifUserManager.h"

namespace RPC::Onvif {

namespace {

constexpr int kEventServerPort = 8686;
constexpr int kEventServerMode = 1;

// The factories, in the order they register: made on the first call only, and kept until the library is
// unloaded.
void registerOnvifFactories() {
    static COnvifClient::CFactory client;
    static CStreamSourceFactory liveStreams;
    static TClientFactory<Quelto::Manager::IConfigManager, &COnvifClient::getConfigManager> configManagers(
        kOnvifClassId);
    static TClientFactory<Quelto::Comm::IPtz, &COnvifClient::getIPtz> ptz(kOnvifClassId);
    static CEventManagerFactory eventManagers;
    static TClientFactory<Quelto::Snapshot::ISnapManager, &COnvifClient::getSnapManager> snapManagers(kOnvifClassId);
    static TClientFactory<Quelto::Manager::IUpgrader, &COnvifClient::getUpgrader> upgraders(kOnvifClassId);
    static TClientFactory<Quelto::Storage::IMediaFileFind, &COnvifClient::getMediaFileFind> mediaFileFinds(
        kOnvifClassId);
    static CRecordingStreamSourceFactory recordedStreams;
    static TClientFactory<Quelto::Manager::IMurrel, &COnvifClient::getIMurrel> murrels(kOnvifClassId);
    static CUserManagerFactory userManagers(kOnvifClassId);
}

}  // namespace

int initComponentLibrary() {
    XL_LOG(kLogInfo, "%s()! [Compiled at %s-%s]\n", "initOnvifComponentLibrary", __DATE__, __TIME__);
    registerOnvifFactories();
    return CEventServer::instance()->serve(kEventServerPort, kEventServerMode);
}

}  // namespace RPC::Onvif
