// The calling host user's client of one protocol. A protocol's factories serve the objects of that client; they
// take no lock of their own, since the client makes each object once under its own lock and a factory that every
// device shares must not wait for one of them.
#pragma once

#include <utility>

#include "xenolink/Component.h"
#include "xenolink/IClient.h"
#include "xenolink/ServerInfo.h"

namespace RPC {

// What `get` answers of the client of class `classId` that `userID` holds, or null when that user has none (or
// holds a client of another kind under that ID).
template <class Client, class Get>
auto fromClientOf(int userID, const char* classId, Get get) -> decltype(get(std::declval<Client&>())) {
    Quelto::Component::TComPtr<Quelto::Component::IClient> client;
    Quelto::Component::getComponentObject(client, userID, Quelto::Component::ClassID(classId),
                                          Quelto::Component::ServerInfo::none);
    auto* typed = dynamic_cast<Client*>(client.get());
    if (typed == nullptr)
        return nullptr;
    return get(*typed);
}

// The same for the user calling on this thread.
template <class Client, class Get>
auto fromCurrentClient(const char* classId, Get get) {
    return fromClientOf<Client>(Quelto::Component::IClient::getCurrentUserID(), classId, std::move(get));
}

// The factory of a protocol's clients, registered from its construction to its destruction under the class ID
// `classId`; each create makes a new `Client` for the device.
//
//     class CExampleClient final : public IClient {
//     public:
//         using CFactory = TClientMaker<CExampleClient, kExampleClassId>;
template <class Client, const char* const& classId>
class TClientMaker final : public Quelto::Component::IClient::IFactory {
public:
    TClientMaker() { registerFactory(iid()); }
    ~TClientMaker() override { unregisterFactory(iid()); }
    TClientMaker(const TClientMaker&) = delete;
    TClientMaker& operator=(const TClientMaker&) = delete;
    const char* getClassID() override { return classId; }
    Quelto::Component::IClient* create(const Quelto::Component::ServerInfo& info) override { return new Client(info); }
};

// The factory of an interface whose objects a protocol's client hands out, registered under `classId`: `get`, a
// getter of the client class, names the object of the calling user's client, with the arguments that the
// factory's `instance` takes.
//
//     static TClientFactory<Quelto::Comm::IPtz, &CPSIAClient::getIPtz> ptz(kPsiaClassId);
template <class Interface, auto get, class Getter = decltype(get)>
class TClientFactory;

template <class Interface, auto get, class Client, class Result, class... Args>
class TClientFactory<Interface, get, Result* (Client::*)(Args...)> final : public Interface::IFactory {
public:
    explicit TClientFactory(const char* classId) : Interface::IFactory(classId) {}
    Interface* instance(Args... args) override {
        return fromCurrentClient<Client>(this->getClassID(),
                                         [&](Client& client) -> Interface* { return (client.*get)(args...); });
    }
};

// A factory that is registered so that the host finds the interface under `classId`, and hands out nothing.
template <class Interface, class... Args>
class TNoObjectFactory final : public Interface::IFactory {
public:
    explicit TNoObjectFactory(const char* classId) : Interface::IFactory(classId) {}
    Interface* instance(Args...) override { return nullptr; }
};

}  // namespace RPC
