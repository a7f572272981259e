// One video encoder channel of a device: one stream of one channel in one encoder group.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Function.h"
#include "xenolink/MediaTypes.h"
#include "xenolink/Packet.h"

namespace Quelto::Media {

class IVideoTitle;

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false, null or an empty packet. The media object that handed the encoder out owns it; destroy does nothing.
class XL_PLATFORM_API IDevVideoEnc : public Component::IUnknown {
public:
    // The state of an encoder's stream session.
    enum State : int {
        kStateRunning = 0,   // the device plays the stream
        kStateStarting = 1,  // set up, waiting for the device to play
        kStateStopped = 2,   // torn down
    };

    // Receives encoded packets with the channel they belong to.
    using PacketProc = Bascor::TFunction2<void, int, Memory::CPacket&>;

    ~IDevVideoEnc() override;

    // The encoder's on-screen titles.
    virtual IVideoTitle* getTitle();
    // The encoder chip's identifier.
    virtual bool getChipId(int& id);
    // The bit rate the encoder chip carries.
    virtual bool getChipsLadenBitrate(unsigned int& bitrate);
    // The compression types the encoder offers.
    virtual bool getCompressionTypes(Json::Value& types);
    // The number of privacy covers the encoder offers.
    virtual bool getCoverCount(int& count);
    // The number of on-screen titles the encoder offers.
    virtual bool getTitleCount(int& count);
    // The highest snapshot rate, in pictures per second.
    virtual bool getMaxSnapFps(float& fps);
    // The temporary stream format, the one in force until restorePresetFormat.
    virtual bool getTemporaryFormat(Json::Value& format);
    // Replaces the stream format for a while.
    virtual bool setTemporaryFormat(const Json::Value& format);
    // Returns to the configured stream format.
    virtual bool restorePresetFormat();
    // Asks the encoder for an intra frame now.
    virtual bool setIFrame();
    // Attaches a packet procedure; the first one starts the stream.
    virtual bool start(const PacketProc& proc);
    // Detaches it; the last one stops the stream.
    virtual bool stop(const PacketProc& proc);
    // Takes an encoded packet by its sequence number; an empty packet when there is none.
    virtual Memory::CPacket getPacket(int64_t& sequence);
    // The state of the stream session.
    virtual bool getState(State& state);
    // The length of the encoder's packet buffer.
    virtual bool getBufferLength(unsigned int& length);
    // Sets it.
    virtual bool setBufferLength(unsigned int length);
    // The present bit rate.
    virtual bool getBitrate(unsigned int& bitrate);
    // Whether the stream is alive.
    virtual bool isAlive();
    // The sequence number of a frame before the newest, for recording ahead of an event.
    virtual bool getPreFrameSn(int frames, int64_t& sequence);
    // Adjusts how far ahead of an event recording begins.
    virtual bool adjustPre(int frames);
    // The URL of the stream.
    virtual bool getStreamUri(std::string& uri);
    // Reserved.
    virtual bool reserved23();
};

}  // namespace Quelto::Media
