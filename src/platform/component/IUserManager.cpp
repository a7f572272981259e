/*
 * Default bodies for the user manager interface: the object's operations answer false and the
 * factory's answer null, each with the "not supported" error set for the calling thread. The
 * factory enters itself in the registry on construction and leaves it on destruction.
 */
#include "xenolink/IUserManager.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Manager {

using Component::Detail::notSupported;

// Null is stored as an empty string; registerFactory turns that down, and the factory stays out of
// the registry.
IUserManager::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
// Withdraws the entry made by the constructor; the IFactoryUnknown destructor then sweeps out what
// is left under other names.
IUserManager::IFactory::~IFactory() { unregisterFactory(iid()); }
// The pointer leads into the factory's own string, so it must not be kept past the factory.
const char* IUserManager::IFactory::getClassID() { return m_classID.c_str(); }

IUserManager* IUserManager::IFactory::reserved1(int) { return notSupported<IUserManager*>(); }
IUserManager* IUserManager::IFactory::instance() { return notSupported<IUserManager*>(); }

IUserManager::~IUserManager() = default;

bool IUserManager::reserved1(const Json::Value&) { return notSupported(); }
bool IUserManager::reserved2() { return notSupported(); }
bool IUserManager::reserved3() { return notSupported(); }
bool IUserManager::reserved4() { return notSupported(); }
bool IUserManager::reserved5() { return notSupported(); }
bool IUserManager::reserved6() { return notSupported(); }
bool IUserManager::reserved7() { return notSupported(); }
bool IUserManager::reserved8() { return notSupported(); }
bool IUserManager::reserved9() { return notSupported(); }
bool IUserManager::reserved10() { return notSupported(); }
bool IUserManager::reserved11() { return notSupported(); }
bool IUserManager::reserved12() { return notSupported(); }
bool IUserManager::reserved13() { return notSupported(); }
bool IUserManager::reserved14() { return notSupported(); }
bool IUserManager::reserved15() { return notSupported(); }
bool IUserManager::reserved16() { return notSupported(); }
bool IUserManager::reserved17() { return notSupported(); }
bool IUserManager::reserved18() { return notSupported(); }
bool IUserManager::reserved19() { return notSupported(); }
bool IUserManager::reserved20() { return notSupported(); }
bool IUserManager::reserved21() { return notSupported(); }
bool IUserManager::reserved22() { return notSupported(); }

}  // namespace Quelto::Manager
