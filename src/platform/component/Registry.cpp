/*
 * Lists the factories registered under each interface name and finds one by interface name and
 * class ID. Factories enter and leave through IFactoryUnknown, whose destructor clears the entries
 * still left, so none outlives its factory. One mutex guards the whole map, and the registry holds
 * plain pointers that it does not own.
 */
#include "platform/component/Registry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "xenolink/Component.h"

namespace Quelto::Component {

namespace {

class CFactoryRegistry {
public:
    // Never destroyed: factories are static objects of the protocol libraries and unregister at their unload,
    // which may come after this library's own static objects are gone.
    static CFactoryRegistry& instance() {
        static auto* registry = new CFactoryRegistry;
        return *registry;
    }

    bool add(std::string_view interfaceName, IFactoryUnknown* factory, std::string classID) {
        std::lock_guard lock(m_mutex);
        auto& list = m_factories[std::string(interfaceName)];
        // A factory is listed once per name, even if it comes again with another class ID. Two
        // factories with the same class ID are both kept, and find returns the earlier one.
        if (std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.factory == factory; }))
            return false;
        list.push_back({factory, std::move(classID)});
        return true;
    }

    bool remove(std::string_view interfaceName, IFactoryUnknown* factory) {
        std::lock_guard lock(m_mutex);
        auto found = m_factories.find(interfaceName);
        return found != m_factories.end() && removeFrom(found->second, factory);
    }

    // Serves the destructor, which has no record of the names the factory was registered under.
    void removeEverywhere(IFactoryUnknown* factory) {
        std::lock_guard lock(m_mutex);
        for (auto& [name, list] : m_factories)
            removeFrom(list, factory);
    }

    IFactoryUnknown* find(std::string_view interfaceName, const std::string& classID) {
        std::lock_guard lock(m_mutex);
        auto found = m_factories.find(interfaceName);
        if (found == m_factories.end())
            return nullptr;
        for (const Entry& e : found->second)
            if (e.classID == classID)
                return e.factory;
        return nullptr;
    }

private:
    struct Entry {
        IFactoryUnknown* factory;
        std::string classID;  // read at registration, so that lookups do not call into factories
    };

    static bool removeFrom(std::vector<Entry>& list, IFactoryUnknown* factory) {
        auto end = std::remove_if(list.begin(), list.end(), [&](const Entry& e) { return e.factory == factory; });
        const bool removed = end != list.end();
        list.erase(end, list.end());
        return removed;
    }

    std::mutex m_mutex;
    // The transparent comparator lets find and remove search with a string_view without building a
    // string first.
    std::map<std::string, std::vector<Entry>, std::less<>> m_factories;
};

bool isEmpty(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

// The derived parts are already gone here, so the entries are matched by address alone and no
// virtual method is called.
IFactoryUnknown::~IFactoryUnknown() { CFactoryRegistry::instance().removeEverywhere(this); }

bool IFactoryUnknown::registerFactory(const char* interfaceName) {
    // Read before the registry takes its mutex, which is not recursive, so getClassID runs
    // unlocked. The text is then copied into the entry.
    const char* classID = getClassID();
    if (isEmpty(interfaceName) || isEmpty(classID))
        return false;
    return CFactoryRegistry::instance().add(interfaceName, this, classID);
}

bool IFactoryUnknown::unregisterFactory(const char* interfaceName) {
    return !isEmpty(interfaceName) && CFactoryRegistry::instance().remove(interfaceName, this);
}

IFactoryUnknown* Detail::findFactory(const char* interfaceName, const std::string& classID) {
    return isEmpty(interfaceName) ? nullptr : CFactoryRegistry::instance().find(interfaceName, classID);
}

}  // namespace Quelto::Component
