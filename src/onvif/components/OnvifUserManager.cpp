#include "onvif/components/OnvifUserManager.h"

#include "xenolink/ComponentVersion.h"

namespace RPC {

using Quelto::Component::IClient;
using Quelto::Component::IUnknown;
using Quelto::Component::Detail::CObjectTable;
using Quelto::Component::Detail::key_wrapper;

void COnvifUserManager::destroy() {
    // Called by the last release, or by a host that is done with it while the table may still hand it out.
    if (referenceCount() == 0) {
        delete this;
        return;
    }
    if (CObjectTable::instance().erase(this))
        release();  // the table's reference; the last holder's release deletes the object
}

Quelto::Bascor::CVersion COnvifUserManager::getVersion() {
    return Quelto::Component::makeVersion("COnvifUserManager", Quelto::Component::Versions::kUserManager);
}

namespace Onvif {

namespace {

struct TableLock {
    explicit TableLock(CObjectTable& table) : table(table) { table.lock(); }
    ~TableLock() { table.unlock(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    CObjectTable& table;
};

}  // namespace

Quelto::Manager::IUserManager* CUserManagerFactory::instance() {
    const key_wrapper<COnvifUserManager> key(IClient::getCurrentUserID());
    CObjectTable& table = CObjectTable::instance();
    const TableLock lock(table);
    IUnknown* found = table.find(key);
    if (found == nullptr) {
        found = new COnvifUserManager(key.userID());
        table.insert(key, found);
    }
    return static_cast<COnvifUserManager*>(found);
}

}  // namespace Onvif

}  // namespace RPC
