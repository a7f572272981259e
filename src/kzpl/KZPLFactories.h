// The live-stream factory of the KZPL objects, serving the calling host user's KZPL client. The library's other
// KZPL factories are the base's client factories.
#pragma once

#include <string>

#include "xenolink/IStreamSource.h"

namespace RPC::KZPL {

// "KZPL.MediaRealStream".
class CIStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    CIStreamSourceFactory();
    Quelto::Stream::IStreamSource* instance(int channel, Quelto::Stream::StreamType type,
                                            const std::string& urlRule) override;
    using IFactory::instance;
};

}  // namespace RPC::KZPL
