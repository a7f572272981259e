#include "xenolink/Component.h"

#include <cstdio>
#include "platform/component/ClientTable.h"

#include "platform/component/Registry.h"
#include "platform/runtime/NoThrow.h"

namespace Quelto::Component {

using Detail::CClientTable;
using Detail::CComponentHelper;

// Both fit in their strings' own storage: nothing is allocated, so nothing can throw at load.
const ServerInfo ServerInfo::none{};    // NOLINT(cert-err58-cpp)
const ClassID ClassID::local("local");  // NOLINT(cert-err58-cpp)

IUnknown::~IUnknown() = default;

int IUnknown::addRef() { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }

int IUnknown::release() {
    const int remaining = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
        destroy();
    return remaining;
}

bool IUnknown::tryAddRef() {
    int count = m_references.load(std::memory_order_relaxed);
    while (count > 0)
        if (m_references.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            return true;
    return false;
}

IFactoryUnknown* CComponentHelper::getComponentFactory(const char* interfaceName, const ClassID& classID,
                                                       const ServerInfo& info, IClient*& client) {
    client = nullptr;
    IFactoryUnknown* factory = Detail::findFactory(interfaceName, classID.str());
    if (factory == nullptr || std::string_view(interfaceName) == IClient::IFactory::iid())
        return factory;
    CClientTable& clients = CClientTable::instance();
    if (info.isNone()) {
        client = clients.find(CClientTable::currentUser(), nullptr);
        return factory;
    }
    client = clients.findDevice(classID.protocol(), info, CClientTable::currentUser());
    return client != nullptr ? factory : nullptr;
}

IUnknown* CComponentHelper::makeComponentInstance(IUnknown* made) {
    if (made != nullptr)
        made->addRef();
    return made;
}

int CComponentHelper::addRef(IUnknown* object) { return object != nullptr ? object->addRef() : 0; }
int CComponentHelper::release(IUnknown* object) { return object != nullptr ? object->release() : 0; }
int CComponentHelper::addRef(IClient* client) { return addRef(static_cast<IUnknown*>(client)); }
int CComponentHelper::release(IClient* client) { return release(static_cast<IUnknown*>(client)); }

void CComponentHelper::setAsCurrentUser(IClient* client) {
    if (client != nullptr)
        CClientTable::setCurrentUser(client->m_userID);
}

void CComponentHelper::logFailedInstance(const char* interfaceName, const ClassID& classID) noexcept {
    char entry[160];
    std::snprintf(entry, sizeof entry, "%s::IFactory::instance(\"%s\")", interfaceName, classID.c_str());
    Bascor::logCaught(entry);
}

TComPtr<IClient> createClient(const ClassID& classID, const ServerInfo& info) {
    return Bascor::answerWithoutThrowing("createClient", TComPtr<IClient>(), [&]() -> TComPtr<IClient> {
        IClient* none = nullptr;
        auto* factory = getComponentFactory<IClient::IFactory>(classID, info, none);
        if (factory == nullptr)
            return {};
        IClient* client = factory->create(info);
        if (client == nullptr)
            return {};
        // The two references of the TComPtr, taken before the client can be found; a filing that throws drops them,
        // which destroys the client.
        client->addRef();
        client->addRef();
        TComPtr<IClient> made(client, client);
        CClientTable::instance().file(*client, classID.str(), info);
        CComponentHelper::setAsCurrentUser(client);
        return made;
    });
}

void getComponentObject(TComPtr<IClient>& out, const int& userID, const ClassID& classID, const ServerInfo& info) {
    const bool found = Bascor::answerWithoutThrowing("getComponentObject", false, [&] {
        IClient* none = nullptr;
        auto* factory = getComponentFactory<IClient::IFactory>(classID, ServerInfo::none, none);
        IClient* client = nullptr;
        if (factory != nullptr)
            client = info.isNone() ? factory->instance(userID)
                                   : CClientTable::instance().findDevice(classID.protocol(), info, userID);
        if (client == nullptr)
            return false;
        makeComponentInstance(out, client, client);
        return true;
    });
    if (!found)
        out = {};
}

}  // namespace Quelto::Component
