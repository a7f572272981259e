#include "gb28181/components/GB28181Factories.h"

#include "base/CurrentClient.h"
#include "base/Log.h"

namespace RPC::GB28181 {

CIStreamSourceFactory::CIStreamSourceFactory() : IFactory("GB28181.MediaRealStream") {}

Quelto::Stream::IStreamSource* CIStreamSourceFactory::instance(int channel, Quelto::Stream::StreamType type,
                                                               const std::string& protocol) {
    auto* source = fromCurrentClient<CGB28181Client>(
        kGB28181ClassId, [&](CGB28181Client& c) { return c.getIStreamSource(channel, type, protocol); });
    if (source == nullptr)
        XL_LOG(kLogError, "%s :%s,pGB28181Clien is NULL or  login failed \n", __FILE__, __PRETTY_FUNCTION__);
    return source;
}

CIFileStreamSourceFactory::CIFileStreamSourceFactory() : IFactory("GB28181.MediaFileStream") {}

Quelto::Stream::IStreamSource* CIFileStreamSourceFactory::create(const std::string& name, int) {
    auto* source = fromCurrentClient<CGB28181Client>(kGB28181ClassId,
                                                     [&](CGB28181Client& c) { return c.getIFileStreamSource(name); });
    if (source == nullptr)
        XL_LOG(kLogError, "%s :%s,pGB28181Clien is NULL or  login failed \n", __FILE__, __PRETTY_FUNCTION__);
    return source;
}

Quelto::Stream::IStreamSource* CIFileStreamSourceFactory::instance(int, Quelto::Stream::StreamType,
                                                                   const std::string&) {
    XL_LOG(kLogInfo, "CIFileStreamSourceFactory instance is called\n");
    return nullptr;
}

CIVideoTalkPeerFactory::CIVideoTalkPeerFactory() : IFactory("GB28181.VideoTalkPeer") {}

Quelto::VideoTalk::IVideoTalkPeer* CIVideoTalkPeerFactory::create() {
    return fromCurrentClient<CGB28181Client>(kGB28181ClassId, [](CGB28181Client& c) { return c.getIVideoTalkPeer(); });
}

CIVideoDecFactory::CIVideoDecFactory() : IFactory(kGB28181ClassId) {}

Quelto::Media::IDevVideoDec* CIVideoDecFactory::instance(int channel) {
    return fromCurrentClient<CGB28181Client>(kGB28181ClassId, [&](CGB28181Client& c) -> Quelto::Media::IDevVideoDec* {
        return c.login() ? c.getVideoDec(channel) : nullptr;
    });
}

}  // namespace RPC::GB28181
