#include "xenolink/ISnapManager.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Snapshot {

using Component::Detail::notSupported;

ISnapManager::IFactory::IFactory() { registerFactory(iid()); }
ISnapManager::IFactory::~IFactory() { unregisterFactory(iid()); }

ISnapManager::~ISnapManager() = default;

bool ISnapManager::reserved1() { return notSupported(); }
bool ISnapManager::reserved2() { return notSupported(); }
bool ISnapManager::reserved3(int, int) { return notSupported(); }
bool ISnapManager::snapshot(int, int) { return notSupported(); }
bool ISnapManager::attach(Json::Value, const PictureProc&) { return notSupported(); }
bool ISnapManager::detach(Json::Value, const PictureProc&) { return notSupported(); }

}  // namespace Quelto::Snapshot
