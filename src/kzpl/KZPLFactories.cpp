/*
 * Hands out live-stream sources by asking the calling user's KZPL client for one, with the
 * channel, the stream type as a number and the URL rule passed on.
 */
#include "kzpl/KZPLFactories.h"

#include "base/CurrentClient.h"
#include "base/Log.h"
#include "kzpl/KZPLClient.h"

namespace RPC::KZPL {

CIStreamSourceFactory::CIStreamSourceFactory() : IFactory("KZPL.MediaRealStream") {}

Quelto::Stream::IStreamSource* CIStreamSourceFactory::instance(int channel, Quelto::Stream::StreamType type,
                                                               const std::string& urlRule) {
    Quelto::Stream::IStreamSource* source = fromCurrentClient<CKZPLClient>(
        kKzplClassId, [&](CKZPLClient& c) { return c.getIStreamSource(channel, static_cast<int>(type), urlRule); });
    // Null is logged here and still returned, so the caller has to check for it.
    if (source == nullptr)
        XL_LOG(kLogError, "%s :%s,pKZPLClien is NULL or  login failed\n", "KZPLFactories.cpp", __func__);
    return source;
}

}  // namespace RPC::KZPL
