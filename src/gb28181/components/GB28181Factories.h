// The factories of the GB28181 interface objects. Each serves the calling host user's GB28181 client and
// answers what that client hands out; null when the user has no GB28181 client.
#pragma once

#include <string>

#include "base/CurrentClient.h"
#include "gb28181/components/GB28181Client.h"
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

// The objects that the client hands out as they are, registered for kGB28181ClassId.
using CIPtzManagerFactory = TClientFactory<Quelto::Comm::IPtz, &CGB28181Client::getIPtz>;
using CIMurrelFactory = TClientFactory<Quelto::Manager::IMurrel, &CGB28181Client::getIMurrel>;
using CIConfigManagerFactory = TClientFactory<Quelto::Manager::IConfigManager, &CGB28181Client::getConfigManager>;
using CEventManagerFactory = TClientFactory<Quelto::Manager::IEventManager, &CGB28181Client::getEventManager>;
using CIMediaFileFindFactory = TClientFactory<Quelto::Storage::IMediaFileFind, &CGB28181Client::getIMediaFileFind>;
using CIMediaFileReaderFactory =
    TClientFactory<Quelto::Storage::IMediaFileReader, &CGB28181Client::getIMediaFileReader>;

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
