#include "gb28181/components/GB28181ComponentLibrary.h"

#include "base/Log.h"
#include "gb28181/components/GB28181Client.h"
#include "gb28181/components/GB28181Factories.h"
#include "gb28181/signalling/SipModule.h"

namespace RPC::GB28181 {

namespace {

// Made on the first call only, in this order, and kept until the library is unloaded.
void registerFactories() {
    static CGB28181Client::CFactory client;
    static CIStreamSourceFactory liveStreams;
    static CIPtzManagerFactory ptz(kGB28181ClassId);
    static CIMurrelFactory murrels(kGB28181ClassId);
    static CIConfigManagerFactory configManagers(kGB28181ClassId);
    static CEventManagerFactory eventManagers(kGB28181ClassId);
    static CIMediaFileFindFactory mediaFileFinds(kGB28181ClassId);
    static CIMediaFileReaderFactory mediaFileReaders(kGB28181ClassId);
    static CIFileStreamSourceFactory playbacks;
    static CIVideoTalkPeerFactory talkPeers;
    static CIVideoDecFactory videoDecoders;
}

}  // namespace

int initComponentLibrary(const Json::Value& settings) {
    XL_LOG(kLogError, "%s()! [Compiled at %s-%s]\n", "initGB28181ComponentLibrary", __DATE__, __TIME__);
    CSipMoudle::instance()->startSipModule(settings);
    registerFactories();
    return 0;
}

int destroyComponentLibrary() {
    XL_LOG(kLogInfo, "destroyGB28181ComponentLibrary20130515_1117\n");
    return CSipMoudle::instance()->stopSipModule();
}

}  // namespace RPC::GB28181
