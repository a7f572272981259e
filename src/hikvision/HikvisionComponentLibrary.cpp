#include "hikvision/HikvisionComponentLibrary.h"

#include "base/CurrentClient.h"
#include "base/Log.h"
#include "hikvision/HikvisionClient.h"
#include "hikvision/HikvisionFactories.h"
#include "xenolink/IMurrel.h"

namespace RPC::HIKVISION {

int initComponentLibrary() {
    XL_LOG(kLogInfo, "initHIKVISIONComponentLibrary..........................\n");
    // Made on the first call only, and kept until the library is unloaded.
    static CHikvisionClient::CFactory client;
    static CIStreamSourceFactory liveStreams;
    static CIFileStreamSourceFactory fileStreams;
    static TClientFactory<Quelto::Comm::IPtz, &CHikvisionClient::getIPtz> ptz(kHikvisionClassId);
    static TClientFactory<Quelto::Storage::IMediaFileFind, &CHikvisionClient::getIMediaFileFind> fileFinds(
        kHikvisionClassId);
    // Device control is registered and hands out nothing.
    static TNoObjectFactory<Quelto::Manager::IMurrel> murrels(kHikvisionClassId);
    return 0;
}

}  // namespace RPC::HIKVISION
