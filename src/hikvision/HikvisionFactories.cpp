#include "hikvision/HikvisionFactories.h"

#include "base/Log.h"
#include "hikvision/HikvisionClient.h"

namespace RPC::HIKVISION {

using Quelto::Component::ClassID;
using Quelto::Component::IClient;
using Quelto::Component::TComPtr;

namespace {

// The calling user's HIKVISION client, or null. The factories take no lock of their own: a factory serves every
// device and must not wait for one of them.
template <class Get>
auto fromCurrentClient(Get get) -> decltype(get(std::declval<CHikvisionClient&>())) {
    TComPtr<IClient> client;
    Quelto::Component::getComponentObject(client, IClient::getCurrentUserID(), ClassID(kHikvisionClassId),
                                          ServerInfo::none);
    auto* hikvision = dynamic_cast<CHikvisionClient*>(client.get());
    if (hikvision == nullptr)
        return nullptr;
    return get(*hikvision);
}

}  // namespace

CIStreamSourceFactory::CIStreamSourceFactory() : IFactory("HIKVISION.MediaRealStream") {}

Quelto::Stream::IStreamSource* CIStreamSourceFactory::instance(int channel, Quelto::Stream::StreamType type,
                                                               const std::string&) {
    Quelto::Stream::IStreamSource* source =
        fromCurrentClient([&](CHikvisionClient& c) { return c.login() ? c.getStreamSource(channel, type) : nullptr; });
    if (source == nullptr)
        XL_LOG(kLogError, "pHikvisionClien is NULL or  login failed \n");
    return source;
}

CIFileStreamSourceFactory::CIFileStreamSourceFactory() : IFactory("HIKVISION.MediaFileStream") {}

Quelto::Stream::IStreamSource* CIFileStreamSourceFactory::create(const std::string& path, int) {
    Quelto::Stream::IStreamSource* source =
        fromCurrentClient([&](CHikvisionClient& c) { return c.getIFileStreamSource(path); });
    if (source == nullptr)
        XL_LOG(kLogError, "%s :%s,pHikvisionClien is NULL or  login failed \n", "HikvisionFactories.cpp", __func__);
    return source;
}

Quelto::Stream::IStreamSource* CIFileStreamSourceFactory::instance(int, Quelto::Stream::StreamType,
                                                                   const std::string&) {
    XL_LOG(kLogInfo, "CIFileStreamSourceFactory instance is called\n");
    return nullptr;
}

CIPtzManagerFactory::CIPtzManagerFactory() : IFactory(kHikvisionClassId) {}

Quelto::Comm::IPtz* CIPtzManagerFactory::instance(int channel) {
    return fromCurrentClient([&](CHikvisionClient& c) { return c.getIPtz(channel); });
}

CIMediaFileFindFactory::CIMediaFileFindFactory() : IFactory(kHikvisionClassId) {}

Quelto::Storage::IMediaFileFind* CIMediaFileFindFactory::instance() {
    return fromCurrentClient([](CHikvisionClient& c) { return c.getIMediaFileFind(); });
}

CIMurrelFactory::CIMurrelFactory() : IFactory(kHikvisionClassId) {}

Quelto::Manager::IMurrel* CIMurrelFactory::instance() { return nullptr; }

}  // namespace RPC::HIKVISION
