// The factories of the HIKVISION objects. Each serves the calling host user's HIKVISION client and answers null
// when that user has none. The device-control factory is registered and hands out nothing.
#pragma once

#include <string>

#include "xenolink/IMediaFileFind.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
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

class CIPtzManagerFactory final : public Quelto::Comm::IPtz::IFactory {
public:
    CIPtzManagerFactory();
    Quelto::Comm::IPtz* instance(int channel) override;
};

class CIMediaFileFindFactory final : public Quelto::Storage::IMediaFileFind::IFactory {
public:
    CIMediaFileFindFactory();
    Quelto::Storage::IMediaFileFind* instance() override;
};

class CIMurrelFactory final : public Quelto::Manager::IMurrel::IFactory {
public:
    CIMurrelFactory();
    Quelto::Manager::IMurrel* instance() override;
};

}  // namespace RPC::HIKVISION
