#include "xenolink/IConfigManager.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Manager {

using Component::Detail::notSupported;

IConfigManager::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IConfigManager::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* IConfigManager::IFactory::getClassID() { return m_classID.c_str(); }

IConfigManager::~IConfigManager() = default;

bool IConfigManager::config(Json::Value&) { return notSupported(); }
bool IConfigManager::deleteFile() { return notSupported(); }
bool IConfigManager::saveFile() { return notSupported(); }
bool IConfigManager::getConfig(const char*, Json::Value&) { return notSupported(); }
bool IConfigManager::setConfig(const char*, const Json::Value&, int&, int) { return notSupported(); }
bool IConfigManager::getDefault(const char*, Json::Value&) { return notSupported(); }
bool IConfigManager::setDefault(const char*, const Json::Value&) { return notSupported(); }
bool IConfigManager::attach(const char*, ChangeProc) { return notSupported(); }
bool IConfigManager::reserved9() { return notSupported(); }
bool IConfigManager::attachVerify(const char*, ChangeProc) { return notSupported(); }
bool IConfigManager::reserved11() { return notSupported(); }
bool IConfigManager::restore(const Json::Value&, int&) { return notSupported(); }
bool IConfigManager::restoreExcept(const Json::Value&, int&) { return notSupported(); }
bool IConfigManager::reserved14() { return notSupported(); }
int IConfigManager::reserved15() { return notSupported<int>(); }
int IConfigManager::reserved16() { return notSupported<int>(); }
bool IConfigManager::reserved17() { return notSupported(); }
bool IConfigManager::detach(const char*, ChangeProc) { return notSupported(); }
bool IConfigManager::detachVerify(const char*, ChangeProc) { return notSupported(); }

}  // namespace Quelto::Manager
