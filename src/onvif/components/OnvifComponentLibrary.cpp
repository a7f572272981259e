// The ONVIF protocol's entry point: its factories, made once and registered until the library is unloaded,
// and the listener for the notifications that cameras push.
#include "base/EventServer.h"
#include "base/Log.h"
#include "onvif/components/OnvifClient.h"
#include "onvif/components/OnvifFactories.h"
#include "onvif/components/OnvifUserManager.h"
#include "xenolink/Xenolink.h"

namespace {

constexpr int kEventServerPort = 8686;
constexpr int kEventServerMode = 1;

// The factories, in the order they register; made on the first call only.
void registerOnvifFactories() {
    using namespace RPC::Onvif;
    static COnvifClient::CFactory client;
    static CStreamSourceFactory liveStreams;
    static CIConfigManagerFactory configManagers;
    static CIPtzManagerFactory ptz;
    static CEventManagerFactory eventManagers;
    static CSnapManagerFactory snapManagers;
    static CIUpgraderFactory upgraders;
    static CIMediaFileFindFactory mediaFileFinds;
    static CRecordingStreamSourceFactory recordedStreams;
    static CIMurrelFactory murrels;
    static CUserManagerFactory userManagers(kOnvifClassId);
}

}  // namespace

extern "C" XL_API int initOnvifComponentLibrary() {
    XL_LOG(RPC::kLogInfo, "%s()! [Compiled at %s-%s]\n", "initOnvifComponentLibrary", __DATE__, __TIME__);
    registerOnvifFactories();
    return RPC::CEventServer::instance()->serve(kEventServerPort, kEventServerMode);
}
