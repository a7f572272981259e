#include "psia/PSIAComponentLibrary.h"

#include "base/CurrentClient.h"
#include "base/Log.h"
#include "psia/PSIAClient.h"
#include "psia/PSIAFactories.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"

namespace RPC::PSIA {

int initComponentLibrary() {
    XL_LOG(kLogError, "%s()! [Compiled at %s-%s]\n", "initPSIAComponentLibrary", __DATE__, __TIME__);
    // Made on the first call only, in this order, and kept until the library is unloaded.
    static CPSIAClient::CFactory client;
    static CIStreamSourceFactory liveStreams;
    static TClientFactory<Quelto::Manager::IConfigManager, &CPSIAClient::getConfigManager> configuration(kPsiaClassId);
    static TClientFactory<Quelto::Comm::IPtz, &CPSIAClient::getIPtz> ptz(kPsiaClassId);
    // Registered and handing out nothing: the client reads no alert stream and has no device control.
    static TNoObjectFactory<Quelto::Manager::IEventManager> events(kPsiaClassId);
    static TNoObjectFactory<Quelto::Manager::IMurrel> murrels(kPsiaClassId);
    return 0;
}

}  // namespace RPC::PSIA
