// The per-device client that every protocol implements, and the factory that makes it. A host gets a client from
// Quelto::Component::createClient (see Component.h), logs in through it, and obtains the device's interface
// objects for it; the client owns them all.
#pragma once

#include <string>

#include "xenolink/Component.h"
#include "xenolink/Time.h"

namespace Quelto::Component {

// Slot order: destructor, destroy, getVersion, addRef, release, isBroken, login, logout, getUserID,
// getCurrentTime, setCurrentTime, loginAgain, checkAuthorityString, loginFirst, getChallenge, checkAuthority.
// An operation that a protocol does not override answers "not supported": it sets the last error to
// Bascor::kErrorNotSupported and returns false.
class XL_PLATFORM_API IClient : public IUnknown {
public:
    class IFactory;

    IClient() = default;
    IClient(const IClient& other) : IUnknown(other) {}  // a copy is not filed under its source's user ID
    IClient& operator=(const IClient&) { return *this; }
    ~IClient() override;

    // True when the device cannot be reached.
    virtual bool isBroken();
    virtual bool login();
    virtual bool logout();
    // The user ID that the framework filed this client under; false, and 0, for a client it did not create.
    // Protocols keep this body.
    virtual bool getUserID(int& userID);
    // The device's clock.
    virtual bool getCurrentTime(Bascor::CTime& time);
    // Sets the device's clock; `zone` is in seconds east of UTC.
    virtual bool setCurrentTime(const Bascor::CTime& time, int zone);
    virtual bool loginAgain();
    virtual bool checkAuthorityString(const std::string& authority);
    virtual bool loginFirst();
    virtual bool getChallenge(std::string& challenge);
    // True when the client may act for the host; the text names the right.
    virtual bool checkAuthority(const std::string& authority);

    // The current user of the calling thread: the user ID of the client that createClient, a TComPtr or a lookup
    // made current last on this thread; 0 before any. Factories serve this user's client.
    static int getCurrentUserID();

private:
    friend class Detail::CClientTable;
    friend class Detail::CComponentHelper;
    int m_userID = 0;
};

// Slot order: destructor, getClassID, create. Client factories register under iid():
//
//     class CFactory : public IClient::IFactory {
//     public:
//         CFactory() { registerFactory(iid()); }
//         ~CFactory() override { unregisterFactory(iid()); }
//         const char* getClassID() override { return "Onvif"; }
//         IClient* create(const ServerInfo& info) override { return new COnvifClient(info); }
//     };
class XL_PLATFORM_API IClient::IFactory : public IFactoryUnknown {
public:
    ~IFactory() override;

    // The interface name that client factories register under.
    static const char* iid();

    // A new client for the device, uncounted; createClient files it. Null when it cannot be made.
    virtual IClient* create(const ServerInfo& info) = 0;

    // The client of this factory's class ID filed under the user, with a reference that passes to the caller
    // (a TComPtr takes it over); null when there is none. Creates nothing.
    IClient* instance(int userID);
};

}  // namespace Quelto::Component
