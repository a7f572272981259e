#include "hikvision/HikvisionFactories.h"

#include "base/CurrentClient.h"
#include "base/Log.h"
#include "hikvision/HikvisionClient.h"

namespace RPC::HIKVISION {

CIStreamSourceFactory::CIStreamSourceFactory() : IFactory("HIKVISION.MediaRealStream") {}

Quelto::Stream::IStreamSource* CIStreamSourceFactory::instance(int channel, Quelto::Stream::StreamType type,
                                                               const std::string&) {
    Quelto::Stream::IStreamSource* source = fromCurrentClient<CHikvisionClient>(
        kHikvisionClassId, [&](CHikvisionClient& c) { return c.login() ? c.getStreamSource(channel, type) : nullptr; });
    if (source == nullptr)
        XL_LOG(kLogError, "pHikvisionClien is NULL or  login failed \n");
    return source;
}

CIFileStreamSourceFactory::CIFileStreamSourceFactory() : IFactory("HIKVISION.MediaFileStream") {}

Quelto::Stream::IStreamSource* CIFileStreamSourceFactory::create(const std::string& path, int) {
    Quelto::Stream::IStreamSource* source = fromCurrentClient<CHikvisionClient>(
        kHikvisionClassId, [&](CHikvisionClient& c) { return c.getIFileStreamSource(path); });
    if (source == nullptr)
        XL_LOG(kLogError, "%s :%s,pHikvisionClien is NULL or  login failed \n", "HikvisionFactories.cpp", __func__);
    return source;
}

Quelto::Stream::IStreamSource* CIFileStreamSourceFactory::instance(int, Quelto::Stream::StreamType,
                                                                   const std::string&) {
    XL_LOG(kLogInfo, "CIFileStreamSourceFactory instance is called\n");
    return nullptr;
}

}  // namespace RPC::HIKVISION
