#include "psia/PSIAComponentLibrary.h"

#include "base/Log.h"
#include "psia/PSIAClient.h"
#include "psia/PSIAFactories.h"

namespace RPC::PSIA {

int initComponentLibrary() {
    XL_LOG(kLogError, "%s()! [Compiled at %s-%s]\n", "initPSIAComponentLibrary", __DATE__, __TIME__);
    // Made on the first call only, in this order, and kept until the library is unloaded.
    static CPSIAClient::CFactory client;
    static CIStreamSourceFactory liveStreams;
    static CIConfigManagerFactory configuration;
    static CIPtzManagerFactory ptz;
    static CEventManagerFactory events;
    static CIMurrelFactory murrels;
    return 0;
}

}  // namespace RPC::PSIA
