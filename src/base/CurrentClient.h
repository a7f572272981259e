// The calling host user's client of one protocol. A protocol's factories serve the objects of that client; they
// take no lock of their own, since the client makes each object once under its own lock and a factory that every
// device shares must not wait for one of them.
#pragma once

#include <utility>

#include "xenolink/Component.h"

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

}  // namespace RPC
