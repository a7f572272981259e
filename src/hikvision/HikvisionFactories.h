// The stream-source factories of the HIKVISION objects. Each serves the calling host user's HIKVISION client and
// answers null when that user has none. The library's other HIKVISION factories are the base's client factories.
#pragma once

#include <string>

#include "xenolink/IStreamSource.h"

namespace RPC::HIKVISION {

// "HIKVISION.MediaRealStream": logs the client in if need be, then answers its live source.
class CIStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    CIStreamSourceFactory();
    Quelto::Stream::IStreamSource* instance(int channel, Quelto::Stream::StreamType type,
                                            const std::string& urlRule) override;
    using IFactory::instance;
};

// "HIKVISION.MediaFileStream": the playback of the file that a path names.
class CIFileStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    CIFileStreamSourceFactory();
    Quelto::Stream::IStreamSource* create(const std::string& path, int) override;
    Quelto::Stream::IStreamSource* instance(int channel, Quelto::Stream::StreamType type,
                                            const std::string& urlRule) override;
    using IFactory::instance;
};

}  // namespace RPC::HIKVISION
