#include "kzpl/KZPLFactories.h"

#include "base/Log.h"
#include "kzpl/KZPLClient.h"

namespace RPC::KZPL {

using Quelto::Component::ClassID;
using Quelto::Component::IClient;
using Quelto::Component::TComPtr;

namespace {

// The calling user's KZPL client, or null. A factory serves every device and so takes no lock of its own.
template <class Get>
auto fromCurrentClient(Get get) -> decltype(get(std::declval<CKZPLClient&>())) {
    TComPtr<IClient> client;
    Quelto::Component::getComponentObject(client, IClient::getCurrentUserID(), ClassID(kKzplClassId), ServerInfo::none);
    auto* kzpl = dynamic_cast<CKZPLClient*>(client.get());
    if (kzpl == nullptr)
        return nullptr;
    return get(*kzpl);
}

}  // namespace

CIStreamSourceFactory::CIStreamSourceFactory() : IFactory("KZPL.MediaRealStream") {}

Quelto::Stream::IStreamSource* CIStreamSourceFactory::instance(int channel, Quelto::Stream::StreamType type,
                                                               const std::string& urlRule) {
    Quelto::Stream::IStreamSource* source =
        fromCurrentClient([&](CKZPLClient& c) { return c.getIStreamSource(channel, static_cast<int>(type), urlRule); });
    if (source == nullptr)
        XL_LOG(kLogError, "%s :%s,pKZPLClien is NULL or  login failed\n", "KZPLFactories.cpp", __func__);
    return source;
}

CIConfigManagerFactory::CIConfigManagerFactory() : IFactory(kKzplClassId) {}

Quelto::Manager::IConfigManager* CIConfigManagerFactory::instance() {
    return fromCurrentClient([](CKZPLClient& c) { return c.getConfigManager(); });
}

CIPtzManagerFactory::CIPtzManagerFactory() : IFactory(kKzplClassId) {}
CEventManagerFactory::CEventManagerFactory() : IFactory(kKzplClassId) {}
CIMurrelFactory::CIMurrelFactory() : IFactory(kKzplClassId) {}

}  // namespace RPC::KZPL
