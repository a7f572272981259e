/*
 * Keeps the table of live clients by user ID, the current user of each thread, and the default
 * behaviour of IClient. A client gets its ID from file, is looked up through find or findDevice,
 * and leaves the table in its destructor through unfile. Lookups hand out a client only if a
 * reference could be added, so one that is being destroyed is not revived.
 */
#include "platform/component/ClientTable.h"

#include "platform/component/Registry.h"

namespace Quelto::Component {

namespace Detail {

namespace {
// One value per thread, so that a scope on one thread does not change the user another thread
// sees.
thread_local int t_currentUser = 0;
}

CClientTable& CClientTable::instance() {
    // Never destroyed: clients may outlive this library's static objects.
    static auto* table = new CClientTable;
    return *table;
}

// Filing a client again returns the ID it has; the class ID and server info of the later call are
// then ignored.
int CClientTable::file(IClient& client, std::string classID, const ServerInfo& info) {
    std::lock_guard lock(m_mutex);
    if (client.m_userID == 0) {
        client.m_userID = ++m_lastUserID;
        m_clients.emplace(client.m_userID, Entry{&client, std::move(classID), info});
    }
    return client.m_userID;
}

void CClientTable::unfile(IClient& client) {
    int userID = 0;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_clients.find(client.m_userID);
        if (found == m_clients.end() || found->second.client != &client)
            return;
        userID = found->first;
        m_clients.erase(found);
    }
    // Called after the lock is released, so that whatever the object table does here does not run
    // while m_mutex is held.
    CObjectTable::instance().releaseUser(userID);
}

// A null classID accepts any class. The client comes back with a reference added, which the caller
// has to give up.
IClient* CClientTable::find(int userID, const std::string* classID) {
    std::lock_guard lock(m_mutex);
    auto found = m_clients.find(userID);
    if (found == m_clients.end() || (classID != nullptr && found->second.classID != *classID))
        return nullptr;
    // The count reaches 0 before the client leaves the table; such a client is as good as gone.
    return found->second.client->tryAddRef() ? found->second.client : nullptr;
}

// Tries the preferred user first, then takes the first match in the table's order. The preferred
// client must match the class and the device too.
IClient* CClientTable::findDevice(const std::string& classID, const ServerInfo& info, int preferredUser) {
    std::lock_guard lock(m_mutex);
    auto matches = [&](const Entry& e) { return e.classID == classID && sameDevice(e.info, info); };
    auto preferred = m_clients.find(preferredUser);
    if (preferred != m_clients.end() && matches(preferred->second) && preferred->second.client->tryAddRef())
        return preferred->second.client;
    for (auto& [userID, entry] : m_clients)
        if (matches(entry) && entry.client->tryAddRef())
            return entry.client;
    return nullptr;
}

bool CClientTable::sameDevice(const ServerInfo& a, const ServerInfo& b) {
    return a.address == b.address && a.port == b.port && a.deviceId == b.deviceId && a.loginSession == b.loginSession;
}

int CClientTable::currentUser() { return t_currentUser; }
void CClientTable::setCurrentUser(int userID) { t_currentUser = userID; }

// The previous user is saved before the new one is set, so nested scopes unwind in reverse order.
// Create and destroy a scope on the same thread, as the value is per thread.
CCurrentUserScope::CCurrentUserScope(IClient* client) : m_previous(CClientTable::currentUser()) {
    CComponentHelper::setAsCurrentUser(client);
}

CCurrentUserScope::~CCurrentUserScope() { CClientTable::setCurrentUser(m_previous); }

}  // namespace Detail

namespace {
// The default for operations a client does not override: the last error tells this apart from an
// ordinary false.
bool notSupported() {
    Bascor::setLastError(Bascor::kErrorNotSupported);
    return false;
}
}  // namespace

// An ID of 0 means the client was never filed, so there is no entry to remove.
IClient::~IClient() {
    if (m_userID != 0)
        Detail::CClientTable::instance().unfile(*this);
}

bool IClient::isBroken() { return notSupported(); }
bool IClient::login() { return notSupported(); }
bool IClient::logout() { return notSupported(); }

bool IClient::getUserID(int& userID) {
    userID = m_userID;
    return m_userID != 0;
}

bool IClient::getCurrentTime(Bascor::CTime&) { return notSupported(); }
bool IClient::setCurrentTime(const Bascor::CTime&, int) { return notSupported(); }
bool IClient::loginAgain() { return notSupported(); }
bool IClient::checkAuthorityString(const std::string&) { return notSupported(); }
bool IClient::loginFirst() { return notSupported(); }
bool IClient::getChallenge(std::string&) { return notSupported(); }
bool IClient::checkAuthority(const std::string&) { return notSupported(); }

int IClient::getCurrentUserID() { return Detail::CClientTable::currentUser(); }

IClient::IFactory::~IFactory() = default;

const char* IClient::IFactory::iid() { return "Client"; }

IClient* IClient::IFactory::instance(int userID) {
    const char* classID = getClassID();
    // A null class ID becomes an empty string, because a null pointer would make find accept
    // clients of any class.
    const std::string id = classID != nullptr ? classID : "";
    return Detail::CClientTable::instance().find(userID, &id);
}

}  // namespace Quelto::Component
