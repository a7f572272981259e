// The component framework: counted component objects, factories registered by interface name and class ID, and
// the per-device clients that own the interface objects a host asks for.
//
// A host reaches a device in a few lines:
//
//     initOnvifComponentLibrary();                       // registers the protocol's factories
//
//     Quelto::Component::ServerInfo camera;
//     camera.address = "192.0.2.10";
//     camera.port = 80;
//     camera.userName = "admin";
//     camera.password = secret;
//
//     using namespace Quelto::Component;
//     TComPtr<IClient> client = createClient(ClassID("Onvif"), camera);   // now the current user of this thread
//     if (client.empty() || !client->login())
//         return;
//     TComPtr<Quelto::Comm::IPtz> ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("Onvif"),
//                                                                               ServerInfo::none, 0);
//     if (!ptz.empty())
//         ptz->gotoPreset(...);
//
// The arguments after the record go to the factory (here the PTZ channel). Class IDs are the protocol's or
// brand's name ("Onvif", "AXIS") for clients and most interfaces, that name with ".MediaRealStream" for live
// streams, ".MediaFileStream" for recordings and ".VideoTalkPeer" for two-way audio.
//
// Every client that createClient makes is filed under a user ID of its own. Interface objects are looked up for
// the current user of the calling thread: createClient makes the new client current, and every call through a
// TComPtr's -> makes the reference's client current first, so a host that serves many devices from one thread
// simply calls through the reference of the device it means (or calls setAsCurrentUser). A lookup can also name
// the device by its record instead of ServerInfo::none; it then serves the client made for the same address,
// port, device ID and login session.
//
// A TComPtr holds a reference to the object and to the client that owns it; objects that a client owns live as
// long as the client, and the client lives until its last reference is gone. Lookups never create a client.
//
// A class ID registered twice under one interface answers with the factory registered first: with protocols
// that both serve "HIKVISION", the order of the host's init calls picks the protocol.
//
// Locks: no lock of the framework is held while a factory, a client or an interface object runs, so factories
// and constructors may talk to devices and make lookups of their own.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xenolink/Export.h"
#include "xenolink/LastError.h"
#include "xenolink/Mutex.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Version.h"

namespace Quelto::Component {

class IClient;

namespace Detail {
class CClientTable;
class CComponentHelper;
}  // namespace Detail

// A class identifier, built from its text ("Onvif", "AXIS.MediaRealStream"). The text before the first "." names
// the protocol or brand whose client serves it.
class XL_PLATFORM_API ClassID {
public:
    ClassID() = default;
    explicit ClassID(const char* id) : m_id(id != nullptr ? id : "") {}
    explicit ClassID(std::string id) : m_id(std::move(id)) {}
    const std::string& str() const { return m_id; }
    const char* c_str() const { return m_id.c_str(); }
    // "Onvif" for "Onvif.MediaRealStream": the class ID of the client that serves this class.
    std::string protocol() const { return m_id.substr(0, m_id.find('.')); }
    bool operator==(const ClassID&) const = default;

    // The class of components that serve the whole process rather than one device.
    static const ClassID local;

private:
    std::string m_id;
};

// The base of every component object, in slot order: destructor, destroy, getVersion, addRef, release.
// addRef and release count references; the release that takes the count to 0 calls destroy, which an object that
// its client owns implements as doing nothing, and a client or a self-owned object as deleting itself.
class XL_PLATFORM_API IUnknown {
public:
    IUnknown() = default;
    IUnknown(const IUnknown&) {}  // a copy starts uncounted
    IUnknown& operator=(const IUnknown&) { return *this; }
    virtual ~IUnknown();

    virtual void destroy() = 0;
    virtual Bascor::CVersion getVersion() = 0;
    virtual int addRef() final;
    virtual int release() final;

    int referenceCount() const { return m_references.load(std::memory_order_acquire); }

private:
    friend class Detail::CClientTable;
    // Takes a reference unless the count has already reached 0 (the object is being destroyed).
    bool tryAddRef();

    std::atomic<int> m_references{0};
};

// The base of every factory, in slot order: destructor, getClassID, then the operations of the factory kind.
// A factory registers itself in its constructor under its interface's name (the interface's static iid) and
// unregisters in its destructor:
//
//     CConfigFactory() { registerFactory(IConfigManager::iid()); }
//     ~CConfigFactory() override { unregisterFactory(IConfigManager::iid()); }
//
// getClassID is read once, at registration. A factory that is destroyed while still registered is unregistered
// from every name by this base.
class XL_PLATFORM_API IFactoryUnknown {
public:
    IFactoryUnknown() = default;
    IFactoryUnknown(const IFactoryUnknown&) = delete;
    IFactoryUnknown& operator=(const IFactoryUnknown&) = delete;
    virtual ~IFactoryUnknown();

    virtual const char* getClassID() = 0;

    // False for a null or empty name or class ID, and when this factory is registered under the name already.
    bool registerFactory(const char* interfaceName);
    // False when this factory is not registered under the name.
    bool unregisterFactory(const char* interfaceName);
};

namespace Detail {

// The framework's own operations, on which the templates below stand. (IClient is only declared here, so the
// counting has overloads for it.)
class XL_PLATFORM_API CComponentHelper {
public:
    // The first factory registered under the interface name whose class ID equals classID, or null. `client`
    // receives the client that the looked-up objects belong to, with a reference that passes to the caller (null
    // when there is none; always null for the client-factory name, whose objects are clients): for
    // ServerInfo::none the current user's client, for a device's record the client of classID's protocol made for
    // the same address, port, device ID and login session, the current user's first. With a device's record and
    // no such client the lookup fails: the result is null.
    static IFactoryUnknown* getComponentFactory(const char* interfaceName, const ClassID& classID,
                                                const ServerInfo& info, IClient*& client);
    // Counts an object that a factory made: takes a reference on it for the TComPtr that will hold it.
    static IUnknown* makeComponentInstance(IUnknown* made);
    static int addRef(IUnknown* object);
    static int release(IUnknown* object);
    static int addRef(IClient* client);
    static int release(IClient* client);
    // Makes the client the current user of the calling thread; a null client changes nothing.
    static void setAsCurrentUser(IClient* client);
    // Called inside a catch handler: logs why the factory of the interface for the class ID could not make its
    // object ("out of memory").
    static void logFailedInstance(const char* interfaceName, const ClassID& classID) noexcept;
};

// Makes a client the current user of the calling thread for a scope, and restores the previous one after it.
class XL_PLATFORM_API CCurrentUserScope {
public:
    explicit CCurrentUserScope(IClient* client);
    CCurrentUserScope(const CCurrentUserScope&) = delete;
    CCurrentUserScope& operator=(const CCurrentUserScope&) = delete;
    ~CCurrentUserScope();

private:
    int m_previous;
};

}  // namespace Detail

// A counted reference to a component object and the client that owns it. Copies count; the destructor releases
// the object, then the client. An empty reference holds no object.
template <class I>
class TComPtr {
public:
    TComPtr() = default;

    // Takes over one reference on each, as CComponentHelper::makeComponentInstance and getComponentFactory hand
    // them out. When `made` is not an I, the object stays null and its reference is dropped; the client is kept.
    TComPtr(IUnknown* made, IClient* client) : m_object(dynamic_cast<I*>(made)), m_client(client) {
        if (m_object == nullptr && made != nullptr)
            Detail::CComponentHelper::release(made);
    }

    TComPtr(const TComPtr& other) : m_object(other.m_object), m_client(other.m_client) {
        if (m_object != nullptr)
            Detail::CComponentHelper::addRef(m_object);
        if (m_client != nullptr)
            Detail::CComponentHelper::addRef(m_client);
    }
    TComPtr(TComPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)), m_client(std::exchange(other.m_client, nullptr)) {}
    TComPtr& operator=(TComPtr other) noexcept {
        swap(other);
        return *this;
    }
    ~TComPtr() { reset(); }

    void swap(TComPtr& other) noexcept {
        if (this == &other)
            return;
        std::swap(m_object, other.m_object);
        std::swap(m_client, other.m_client);
    }
    void reset() {
        if (I* object = std::exchange(m_object, nullptr))
            Detail::CComponentHelper::release(object);
        if (IClient* client = std::exchange(m_client, nullptr))
            Detail::CComponentHelper::release(client);
    }

    bool empty() const { return m_object == nullptr; }
    explicit operator bool() const { return m_object != nullptr; }
    I* get() const { return m_object; }
    IClient* client() const { return m_client; }

    // Makes the owning client the current user of this thread and answers the object, so that what the object
    // looks up in turn serves the same device.
    I* setAsCurrentUser() const {
        Detail::CComponentHelper::setAsCurrentUser(m_client);
        return m_object;
    }
    // A call through the reference: setAsCurrentUser, then the object.
    I* operator->() const { return setAsCurrentUser(); }
    I& operator*() const { return *setAsCurrentUser(); }

private:
    I* m_object = nullptr;
    IClient* m_client = nullptr;
};

// The factory of kind F (which names its interface by F::iid()) registered for the class ID; see
// CComponentHelper::getComponentFactory for `client`. Null when there is none or it is not an F.
template <class F>
F* getComponentFactory(const ClassID& classID, const ServerInfo& info, IClient*& client) {
    F* factory = dynamic_cast<F*>(Detail::CComponentHelper::getComponentFactory(F::iid(), classID, info, client));
    if (factory == nullptr && client != nullptr) {
        Detail::CComponentHelper::release(client);
        client = nullptr;
    }
    return factory;
}

// Stores what a factory made, counted, in `out` with its owning client (whose reference passes to `out`). When
// `made` is not an I the object of `out` is null.
template <class I>
void makeComponentInstance(TComPtr<I>& out, IUnknown* made, IClient* client) {
    out = TComPtr<I>(Detail::CComponentHelper::makeComponentInstance(made), client);
}

// Creates a client through the client factory registered for the class ID, files it under a new user ID and makes
// it the current user of this thread. Empty when no client factory answers for the class ID or it made nothing or
// threw (which is logged).
XL_PLATFORM_API TComPtr<IClient> createClient(const ClassID& classID, const ServerInfo& info);

// The client of the class ID filed for a user: with ServerInfo::none the given user's, with a device's record the
// one made for the same address, port, device ID and login session (the given user's first). `out` is empty when
// there is none or the lookup threw (which is logged). Never creates a client, and leaves the current user as it
// was.
XL_PLATFORM_API void getComponentObject(TComPtr<IClient>& out, const int& userID, const ClassID& classID,
                                        const ServerInfo& info);

// An interface object from the factory of I registered for the class ID, made for the current user
// (ServerInfo::none) or for the client of the device's record, which is the current user while the factory runs.
// The arguments go to the factory's instance operation, or to its create operation for the kinds that have no
// instance. Empty when there is no factory, no client for a device's record, or the factory made nothing or threw
// (which is logged).
template <class I, class... Args>
TComPtr<I> getComponentInstance(const ClassID& classID, const ServerInfo& info, Args&&... args) {
    using Factory = typename I::IFactory;
    IClient* owner = nullptr;
    auto* factory =
        dynamic_cast<Factory*>(Detail::CComponentHelper::getComponentFactory(I::iid(), classID, info, owner));
    IUnknown* made = nullptr;
    if (factory != nullptr) {
        std::optional<Detail::CCurrentUserScope> asDevice;
        if (!info.isNone())
            asDevice.emplace(owner);
        // A factory that cannot make its object (its memory ran out) answers as one that made nothing.
        try {
            if constexpr (requires { factory->instance(std::forward<Args>(args)...); })
                made = factory->instance(std::forward<Args>(args)...);
            else
                made = factory->create(std::forward<Args>(args)...);
        } catch (...) {
            Detail::CComponentHelper::logFailedInstance(I::iid(), classID);
        }
    }
    if (made == nullptr) {
        if (owner != nullptr)
            Detail::CComponentHelper::release(owner);
        return {};
    }
    TComPtr<I> out;
    makeComponentInstance(out, made, owner);
    return out;
}

namespace Detail {

// A key of the object table: the user an object was filed for, and which of that user's objects it is.
class XL_PLATFORM_API key_base {
public:
    explicit key_base(int userID) : m_userID(userID) {}
    key_base(const key_base&) = default;
    key_base& operator=(const key_base&) = default;
    virtual ~key_base();

    int userID() const { return m_userID; }
    // True when `object`, filed for userID(), is the one this key stands for.
    virtual bool match(IUnknown& object) const = 0;

private:
    int m_userID;
};

// The object of class T filed for a user: one user manager per user and protocol, for instance.
template <class T>
class key_wrapper : public key_base {
public:
    using key_base::key_base;
    bool match(IUnknown& object) const override { return dynamic_cast<T*>(&object) != nullptr; }
};

// The process-wide table of per-user objects. It holds a reference to each until the client of its user is gone.
// A factory that keeps one object per user finds or files it under the table's lock:
//
//     CObjectTable& table = CObjectTable::instance();
//     table.lock();
//     key_wrapper<CUserManager> key(IClient::getCurrentUserID());
//     IUnknown* found = table.find(key);
//     if (found == nullptr) {
//         found = new CUserManager(key.userID());
//         table.insert(key, found);
//     }
//     table.unlock();
class XL_PLATFORM_API CObjectTable {
public:
    // Exists from the library's load on and is never destroyed, so factories may use it until unload.
    static CObjectTable& instance();

    CObjectTable(const CObjectTable&) = delete;
    CObjectTable& operator=(const CObjectTable&) = delete;

    void lock();
    void unlock();
    // The first object filed for the key's user that the key matches, or null. Takes no reference.
    IUnknown* find(const key_base& key);
    // Files the object for the key's user and takes a reference on it; false for a null object or one filed
    // already.
    bool insert(const key_base& key, IUnknown* object);
    // Takes the object out of the table without releasing it: the caller takes over the table's reference.
    // False when it is not filed. For an object whose destroy must first stop being handed out.
    bool erase(IUnknown* object);

private:
    friend class CClientTable;
    CObjectTable() = default;
    ~CObjectTable() = default;
    // Drops the objects of a user whose client is gone: releases them, outside the lock.
    void releaseUser(int userID);

    struct Entry {
        int userID;
        IUnknown* object;
    };
    Bascor::CMutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace Detail

}  // namespace Quelto::Component

#include "xenolink/IClient.h"
