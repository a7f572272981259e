/*
 * Keeps one process-wide list of objects, each under the user ID it was inserted with, and finds
 * them by asking a key to match. The table takes a reference on insert and gives it back in
 * releaseUser, while erase just takes the entry out. One mutex guards the list.
 */
#include <algorithm>

#include "xenolink/Component.h"

namespace Quelto::Component::Detail {

key_base::~key_base() = default;

CObjectTable& CObjectTable::instance() {
    // Never destroyed: the objects in it belong to protocol libraries that may be unloaded before this one.
    static auto* table = new CObjectTable;
    return *table;
}

void CObjectTable::lock() { m_mutex.enter(); }
void CObjectTable::unlock() { m_mutex.leave(); }

// Entries are tried in insertion order, and the first match is returned without a reference being
// added here.
IUnknown* CObjectTable::find(const key_base& key) {
    Bascor::CMutexGuard guard(m_mutex);
    for (const Entry& e : m_entries)
        if (e.userID == key.userID() && key.match(*e.object))
            return e.object;
    return nullptr;
}

bool CObjectTable::insert(const key_base& key, IUnknown* object) {
    if (object == nullptr)
        return false;
    Bascor::CMutexGuard guard(m_mutex);
    if (std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.object == object; }))
        return false;
    object->addRef();
    m_entries.push_back({key.userID(), object});
    return true;
}

bool CObjectTable::erase(IUnknown* object) {
    Bascor::CMutexGuard guard(m_mutex);
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.object == object; });
    if (found == m_entries.end())
        return false;
    m_entries.erase(found);
    return true;
}

void CObjectTable::releaseUser(int userID) {
    std::vector<IUnknown*> released;
    {
        Bascor::CMutexGuard guard(m_mutex);
        auto kept = std::stable_partition(m_entries.begin(), m_entries.end(),
                                          [&](const Entry& e) { return e.userID != userID; });
        for (auto e = kept; e != m_entries.end(); ++e)
            released.push_back(e->object);
        m_entries.erase(kept, m_entries.end());
    }
    // Released once the lock is gone, since a last release may run a destructor, which would
    // otherwise run with the table locked.
    for (IUnknown* object : released)
        object->release();
}

}  // namespace Quelto::Component::Detail
