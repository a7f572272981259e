#include "xenolink/IDeviceDiscovery.h"

#include "platform/component/NotSupported.h"

namespace Quelto::NetApp {

using Component::Detail::notSupported;

IDeviceDiscovery::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IDeviceDiscovery::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* IDeviceDiscovery::IFactory::getClassID() { return m_classID.c_str(); }

IDeviceDiscovery::~IDeviceDiscovery() = default;

bool IDeviceDiscovery::start(int) { return notSupported(); }
bool IDeviceDiscovery::stop() { return notSupported(); }
bool IDeviceDiscovery::attach(ReportProc, int) { return notSupported(); }
bool IDeviceDiscovery::detach(ReportProc) { return notSupported(); }
bool IDeviceDiscovery::probe(const Json::Value&, int) { return notSupported(); }
bool IDeviceDiscovery::reserved(int32_t, int32_t, int32_t) { return notSupported(); }
bool IDeviceDiscovery::configure(int32_t, int32_t, int32_t, const Json::Value&) { return notSupported(); }

}  // namespace Quelto::NetApp
