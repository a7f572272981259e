#include "xenolink/ISnapManager.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Snapshot {

using Component::Detail::notSupported;

ISnapManager::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
ISnapManager::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* ISnapManager::IFactory::getClassID() { return m_classID.c_str(); }

ISnapManager::~ISnapManager() = default;

bool ISnapManager::reserved1() { return notSupported(); }
bool ISnapManager::reserved2() { return notSupported(); }
bool ISnapManager::reserved3(int, int) { return notSupported(); }
bool ISnapManager::snapshot(int, int) { return notSupported(); }
bool ISnapManager::attach(const Json::Value&, const PictureProc&) { return notSupported(); }
bool ISnapManager::detach(const Json::Value&, const PictureProc&) { return notSupported(); }

}  // namespace Quelto::Snapshot
