#include "xenolink/IEventManager.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Manager {

using Component::Detail::notSupported;

IEventManager::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IEventManager::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* IEventManager::IFactory::getClassID() { return m_classID.c_str(); }

IEventManager::~IEventManager() = default;

bool IEventManager::attach(const EventProc&, int) { return notSupported(); }
bool IEventManager::attach(const EventProc&) { return notSupported(); }
bool IEventManager::detach(const EventProc&, bool) { return notSupported(); }
bool IEventManager::checkTimeSection(const Json::Value&) { return notSupported(); }
bool IEventManager::notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) {
    return notSupported();
}
bool IEventManager::latchEvent(const EventProc&, const std::string&, int, int) { return notSupported(); }
bool IEventManager::enumEvents(const EventVisitor&, const EventProc&) { return notSupported(); }
bool IEventManager::allocateEventID(unsigned long&) { return notSupported(); }
bool IEventManager::getEventIndexes(const std::string&, Json::Value&) { return notSupported(); }

}  // namespace Quelto::Manager
