// The factory of an interface object that a protocol's client hands out: it serves the calling host user's
// client of the class it registers for and answers what that client's getter answers; null when the user has no
// such client. One template for the factories that do nothing else:
//
//     using CIMurrelFactory = TClientFactory<Quelto::Manager::IMurrel, &CGB28181Client::getIMurrel>;
//     static CIMurrelFactory murrels(kGB28181ClassId);
//
// A getter with a channel (`IPtz* getIPtz(int channel)`) serves an interface whose factory takes one.
#pragma once

#include "base/CurrentClient.h"

namespace RPC {

template <class Interface, auto Get, class Getter = decltype(Get)>
class TClientFactory;

template <class Interface, auto Get, class Client, class Result>
class TClientFactory<Interface, Get, Result (Client::*)()> final : public Interface::IFactory {
public:
    // Registers under `classId`, which is also the class of the client it serves; the string must outlive
    // the factory.
    explicit TClientFactory(const char* classId) : Interface::IFactory(classId), m_classId(classId) {}

    Interface* instance() override {
        return fromCurrentClient<Client>(m_classId, [](Client& client) -> Interface* { return (client.*Get)(); });
    }

private:
    const char* m_classId;
};

template <class Interface, auto Get, class Client, class Result>
class TClientFactory<Interface, Get, Result (Client::*)(int)> final : public Interface::IFactory {
public:
    explicit TClientFactory(const char* classId) : Interface::IFactory(classId), m_classId(classId) {}

    Interface* instance(int channel) override {
        return fromCurrentClient<Client>(m_classId,
                                         [channel](Client& client) -> Interface* { return (client.*Get)(channel); });
    }

private:
    const char* m_classId;
};

}  // namespace RPC
