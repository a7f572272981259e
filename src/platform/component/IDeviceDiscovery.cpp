#include "xenolink/IDeviceDiscovery.h"

#include "platform/component/NotSupported.h"

namespace Quelto::NetApp {

using Component::Detail::notSupported;

IDeviceDiscovery::IFactory::IFactory() { registerFactory(iid()); }
IDeviceDiscovery::IFactory::~IFactory() { unregisterFactory(iid()); }

IDeviceDiscovery::~IDeviceDiscovery() = default;

bool IDeviceDiscovery::start(int) { return notSupported(); }
bool IDeviceDiscovery::stop() { return notSupported(); }
bool IDeviceDiscovery::attach(ReportProc, int) { return notSupported(); }
bool IDeviceDiscovery::detach(ReportProc) { return notSupported(); }
bool IDeviceDiscovery::probe(const Json::Value&, int) { return notSupported(); }
bool IDeviceDiscovery::reserved(int32_t, int32_t, int32_t) { return notSupported(); }
bool IDeviceDiscovery::configure(int32_t, int32_t, int32_t, const Json::Value&) { return notSupported(); }

}  // namespace Quelto::NetApp
