#include "kzpl/KZPLComponentLibrary.h"

#include "base/Log.h"
#include "kzpl/KZPLClient.h"
#include "kzpl/KZPLFactories.h"
#include "kzpl/KZPLProtocolService.h"
#include "xenolink/Version.h"

namespace RPC::KZPL {

CProtocolService* initComponentLibrary(const Json::Value& settings) {
    XL_LOG(kLogInfo, "%s()! [Compiled at %s-%s]\n", "initKZPLComponentLibrary", Quelto::Bascor::kBuildDate, "15:12:45");
    // Made on the first call only, and kept until the library is unloaded.
    static CKZPLClient::CFactory client;
    static CIStreamSourceFactory liveStreams;
    static CIConfigManagerFactory configManagers;
    static CIPtzManagerFactory ptz;
    static CEventManagerFactory events;
    static CIMurrelFactory murrels;
    return CProtocolService::instance(settings);
}

}  // namespace RPC::KZPL
