#include "psia/PSIAFactories.h"

#include "base/CurrentClient.h"
#include "base/Log.h"
#include "psia/PSIAClient.h"

namespace RPC::PSIA {

CIStreamSourceFactory::CIStreamSourceFactory() : IFactory("PSIA.MediaRealStream") {}

Quelto::Stream::IStreamSource* CIStreamSourceFactory::instance(int channel, Quelto::Stream::StreamType type,
                                                               const std::string&) {
    Quelto::Stream::IStreamSource* source =
        fromCurrentClient<CPSIAClient>(kPsiaClassId, [&](CPSIAClient& c) { return c.getIStreamSource(channel, type); });
    if (source == nullptr)
        XL_LOG(kLogError, "%s :%s,pPSIAClien is NULL or  login failed \n", "PSIAFactories.cpp", __func__);
    return source;
}

}  // namespace RPC::PSIA
