// The factories of the GB28181 interface objects. Each serves the calling host user's GB28181 client and
// answers what that client hands out; null when the user has no GB28181 client.
#pragma once

#include <string>

#include "xenolink/IConfigManager.h"
#include "xenolink/IDevVideoDec.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMediaFileFind.h"
#include "xenolink/IMediaFileReader.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/IVideoTalkPeer.h"

namespace RPC::GB28181 {

// "GB28181.MediaRealStream".
class CIStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    CIStreamSourceFactory();
    Quelto::Stream::IStreamSource* instance(int channel, Quelto::Stream::StreamType type,
                                            const std::string& protocol) override;
    using IFactory::instance;
};

// "GB28181.MediaFileStream": one playback per playback name.
class CIFileStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    CIFileStreamSourceFactory();
    Quelto::Stream::IStreamSource* create(const std::string& name, int) override;
    // Playbacks are made by name only.
    Quelto::Stream::IStreamSource* instance(int channel, Quelto::Stream::StreamType type,
                                            const std::string& protocol) override;
    using IFactory::instance;
};

class CIPtzManagerFactory final : public Quelto::Comm::IPtz::IFactory {
public:
    CIPtzManagerFactory();
    Quelto::Comm::IPtz* instance(int channel) override;
};

class CIMurrelFactory final : public Quelto::Manager::IMurrel::IFactory {
public:
    CIMurrelFactory();
    Quelto::Manager::IMurrel* instance() override;
};

class CIConfigManagerFactory final : public Quelto::Manager::IConfigManager::IFactory {
public:
    CIConfigManagerFactory();
    Quelto::Manager::IConfigManager* instance() override;
};

class CEventManagerFactory final : public Quelto::Manager::IEventManager::IFactory {
public:
    CEventManagerFactory();
    Quelto::Manager::IEventManager* instance() override;
};

class CIMediaFileFindFactory final : public Quelto::Storage::IMediaFileFind::IFactory {
public:
    CIMediaFileFindFactory();
    Quelto::Storage::IMediaFileFind* instance() override;
};

class CIMediaFileReaderFactory final : public Quelto::Storage::IMediaFileReader::IFactory {
public:
    CIMediaFileReaderFactory();
    Quelto::Storage::IMediaFileReader* instance() override;
};

// "GB28181.VideoTalkPeer".
class CIVideoTalkPeerFactory final : public Quelto::VideoTalk::IVideoTalkPeer::IFactory {
public:
    CIVideoTalkPeerFactory();
    Quelto::VideoTalk::IVideoTalkPeer* create() override;
};

// Decoders only for a client that logs in.
class CIVideoDecFactory final : public Quelto::Media::IDevVideoDec::IFactory {
public:
    CIVideoDecFactory();
    Quelto::Media::IDevVideoDec* instance(int channel) override;
};

}  // namespace RPC::GB28181
