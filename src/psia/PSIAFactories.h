// The live-stream factory of the PSIA objects: it serves the calling host user's PSIA client and answers null
// when that user has none. The library's other PSIA factories are the base's client factories.
#pragma once

#include <string>

#include "xenolink/IStreamSource.h"

namespace RPC::PSIA {

// "PSIA.MediaRealStream".
class CIStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    CIStreamSourceFactory();
    Quelto::Stream::IStreamSource* instance(int channel, Quelto::Stream::StreamType type,
                                            const std::string& urlRule) override;
    using IFactory::instance;
};

}  // namespace RPC::PSIA
