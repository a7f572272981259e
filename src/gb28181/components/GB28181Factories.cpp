#include "gb28181/components/GB28181Factories.h"

#include "gb28181/components/GB28181Client.h"

namespace RPC::GB28181 {

using Quelto::Component::ClassID;
using Quelto::Component::IClient;
using Quelto::Component::TComPtr;

namespace {

// The calling user's GB28181 client, or null. The factories take no lock of their own: a factory serves every
// device and must not wait for one of them.
template <class Get>
auto fromCurrentClient(Get get) -> decltype(get(std::declval<CGB28181Client&>())) {
    TComPtr<IClient> client;
    Quelto::Component::getComponentObject(client, IClient::getCurrentUserID(), ClassID(kGb28181ClassId),
                                          ServerInfo::none);
    auto* gb28181 = dynamic_cast<CGB28181Client*>(client.get());
    if (gb28181 == nullptr)
        return nullptr;
    return get(*gb28181);
}

}  // namespace

CIMurrelFactory::CIMurrelFactory() : IFactory(kGb28181ClassId) {}

Quelto::Manager::IMurrel* CIMurrelFactory::instance() {
    return fromCurrentClient([](CGB28181Client& c) { return c.getIMurrel(); });
}

}  // namespace RPC::GB28181
