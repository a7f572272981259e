#include "psia/PSIAFactories.h"

#include "base/Log.h"
#include "psia/PSIAClient.h"

namespace RPC::PSIA {

using Quelto::Component::ClassID;
using Quelto::Component::IClient;
using Quelto::Component::TComPtr;

namespace {

// The calling user's PSIA client asked for an object, or null. The factories take no lock of their own: a
// factory serves every device and must not wait for one of them.
template <class Get>
auto fromCurrentClient(Get get) -> decltype(get(std::declval<CPSIAClient&>())) {
    TComPtr<IClient> client;
    Quelto::Component::getComponentObject(client, IClient::getCurrentUserID(), ClassID(kPsiaClassId), ServerInfo::none);
    auto* psia = dynamic_cast<CPSIAClient*>(client.get());
    if (psia == nullptr)
        return nullptr;
    return get(*psia);
}

}  // namespace

CIStreamSourceFactory::CIStreamSourceFactory() : IFactory("PSIA.MediaRealStream") {}

Quelto::Stream::IStreamSource* CIStreamSourceFactory::instance(int channel, Quelto::Stream::StreamType type,
                                                               const std::string&) {
    Quelto::Stream::IStreamSource* source =
        fromCurrentClient([&](CPSIAClient& c) { return c.getIStreamSource(channel, type); });
    if (source == nullptr)
        XL_LOG(kLogError, "%s :%s,pPSIAClien is NULL or  login failed \n", "PSIAFactories.cpp", __func__);
    return source;
}

CIConfigManagerFactory::CIConfigManagerFactory() : IFactory(kPsiaClassId) {}

Quelto::Manager::IConfigManager* CIConfigManagerFactory::instance() {
    return fromCurrentClient([](CPSIAClient& c) { return c.getConfigManager(); });
}

CIPtzManagerFactory::CIPtzManagerFactory() : IFactory(kPsiaClassId) {}

Quelto::Comm::IPtz* CIPtzManagerFactory::instance(int channel) {
    return fromCurrentClient([&](CPSIAClient& c) { return c.getIPtz(channel); });
}

CEventManagerFactory::CEventManagerFactory() : IFactory(kPsiaClassId) {}

CIMurrelFactory::CIMurrelFactory() : IFactory(kPsiaClassId) {}

}  // namespace RPC::PSIA
