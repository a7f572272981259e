#include "hikvision/HikvisionComponentLibrary.h"

#include "base/Log.h"
#include "hikvision/HikvisionClient.h"
#include "hikvision/HikvisionFactories.h"

namespace RPC::HIKVISION {

int initComponentLibrary() {
    XL_LOG(kLogInfo, "initHIKVISIONComponentLibrary..........................\n");
    // Made on the first call only, and kept until the library is unloaded.
    static CHikvisionClient::CFactory client;
    static CIStreamSourceFactory liveStreams;
    static CIFileStreamSourceFactory fileStreams;
    static CIPtzManagerFactory ptz;
    static CIMediaFileFindFactory fileFinds;
    static CIMurrelFactory murrels;
    return 0;
}

}  // namespace RPC::HIKVISION
