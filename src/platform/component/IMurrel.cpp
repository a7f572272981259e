#include "xenolink/IMurrel.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Manager {

using Component::Detail::notSupported;

IMurrel::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IMurrel::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* IMurrel::IFactory::getClassID() { return m_classID.c_str(); }

IMurrel::~IMurrel() = default;

bool IMurrel::config(const Json::Value&) { return notSupported(); }
bool IMurrel::exit() { return notSupported(); }
bool IMurrel::restart() { return notSupported(); }
bool IMurrel::shutdown() { return notSupported(); }
bool IMurrel::reboot() { return notSupported(); }
bool IMurrel::beep(unsigned int, unsigned int) { return notSupported(); }
bool IMurrel::getProcessInfo(std::string&) { return notSupported(); }
bool IMurrel::reserved8(std::string&) { return notSupported(); }
bool IMurrel::getDeviceType(std::string&) { return notSupported(); }
bool IMurrel::getHardwareVersion(std::string&) { return notSupported(); }
bool IMurrel::getSerialNo(std::string&) { return notSupported(); }
bool IMurrel::getCPUCount(unsigned int&) { return notSupported(); }
bool IMurrel::getCPUUsage(unsigned int, unsigned int&) { return notSupported(); }
bool IMurrel::reserved14(unsigned int, unsigned int&) { return notSupported(); }
bool IMurrel::getContextSwitches(unsigned int, unsigned int&) { return notSupported(); }
bool IMurrel::getMemoryInfo(unsigned int&, unsigned int&) { return notSupported(); }
bool IMurrel::getLocalNo(unsigned int&) { return notSupported(); }
bool IMurrel::getMachineName(std::string&) { return notSupported(); }
bool IMurrel::getProductDefinition(const char*, Json::Value&) { return notSupported(); }
bool IMurrel::setProductDefinition(const char*, const Json::Value&) { return notSupported(); }
bool IMurrel::getExitTime(Bascor::CTime&) { return notSupported(); }
bool IMurrel::getExitState(int&) { return notSupported(); }
bool IMurrel::isAppAutoStart(bool&) { return notSupported(); }
bool IMurrel::setState(const char*) { return notSupported(); }
bool IMurrel::getSystemInfo(Json::Value&) { return notSupported(); }
bool IMurrel::reserved26(Json::Value&) { return notSupported(); }
bool IMurrel::reserved27(Json::Value&) { return notSupported(); }
bool IMurrel::reserved28(Json::Value&) { return notSupported(); }
bool IMurrel::reserved29() { return notSupported(); }

}  // namespace Quelto::Manager
