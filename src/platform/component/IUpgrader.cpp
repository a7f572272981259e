/*
 * Default bodies for the upgrader interface: each operation answers false with the "not supported"
 * error, and the nested factory registers itself under the interface's iid when built and
 * withdraws when destroyed.
 */
#include "xenolink/IUpgrader.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Manager {

using Component::Detail::notSupported;

// A null class ID becomes an empty one, which registerFactory refuses, so this constructor then
// registers nothing.
IUpgrader::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IUpgrader::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* IUpgrader::IFactory::getClassID() { return m_classID.c_str(); }

IUpgrader::~IUpgrader() = default;

bool IUpgrader::prepare() { return notSupported(); }
bool IUpgrader::appendData(const unsigned char*, unsigned int) { return notSupported(); }
bool IUpgrader::setFile(const char*) { return notSupported(); }
bool IUpgrader::cancel() { return notSupported(); }
bool IUpgrader::execute(int) { return notSupported(); }
bool IUpgrader::getState(Json::Value&) { return notSupported(); }
bool IUpgrader::attachState(const StateProc&) { return notSupported(); }
bool IUpgrader::detachState(const StateProc&) { return notSupported(); }

}  // namespace Quelto::Manager
