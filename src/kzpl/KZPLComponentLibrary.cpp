#include "kzpl/KZPLComponentLibrary.h"

#include "base/CurrentClient.h"
#include "base/Log.h"
#include "kzpl/KZPLClient.h"
#include "kzpl/KZPLFactories.h"
#include "kzpl/KZPLProtocolService.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/Version.h"

namespace RPC::KZPL {

CProtocolService* initComponentLibrary(const Json::Value& settings) {
    XL_LOG(kLogInfo, "%s()! [Compiled at %s-%s]\n", "initKZPLComponentLibrary", Quelto::Bascor::kBuildDate, "15:12:45");
    // Made on the first call only, and kept until the library is unloaded.
    static CKZPLClient::CFactory client;
    static CIStreamSourceFactory liveStreams;
    static TClientFactory<Quelto::Manager::IConfigManager, &CKZPLClient::getConfigManager> configManagers(kKzplClassId);
    // PTZ, events and device control are registered and hand out nothing.
    static TNoObjectFactory<Quelto::Comm::IPtz, int> ptz(kKzplClassId);
    static TNoObjectFactory<Quelto::Manager::IEventManager> events(kKzplClassId);
    static TNoObjectFactory<Quelto::Manager::IMurrel> murrels(kKzplClassId);
    return CProtocolService::instance(settings);
}

}  // namespace RPC::KZPL
