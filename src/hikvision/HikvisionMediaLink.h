// The media side of a protocol handle: the running stream or playback, the turning of its data into frames,
// and the frame signal they leave on. A live stream is read on the reactor, a playback on its handle's timer;
// the reader holds the stream it reads, socket and demultiplexer included, so a stop or the handle's end never
// pulls them from under a read in progress. Once a stream is closed nothing it reads is delivered.
//
// Data is either wrapped whole into the private frame format, one frame per chunk read, or demultiplexed from
// the MPEG program stream into bare frames.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "base/HandlerPtr.h"
#include "hikvision/HikvisionConnection.h"
#include "hikvision/HikvisionProtocol.h"
#include "platform/demux/Rivoparse.h"
#include "platform/net/NetHandler.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/Signal.h"
#include "xenolink/Timer.h"

namespace RPC::HIKVISION {

class CHikvisionMediaLink;

struct StreamSetup {
    int channel = 0;
    int streamType = 0;
    bool rewrap = false;
    bool live = false;
    std::array<uint8_t, kStreamHeaderSize> streamHeader{};
};

// One stream or playback on its own connection. Its reader calls it from one thread at a time.
class CMediaStream {
public:
    enum class ReadResult { data, nothing, closed };

    CMediaStream(std::shared_ptr<CHikvisionMediaLink> link, CHikvisionConnection connection, const StreamSetup& setup,
                 Bytes pending);
    CMediaStream(const CMediaStream&) = delete;
    CMediaStream& operator=(const CMediaStream&) = delete;

    int handle() const { return m_connection.handle(); }

    // Delivers the data that came behind the reply, then reads once, at most 81920 bytes, and delivers what
    // came.
    ReadResult readOnce();
    void deliverPending();
    // Nothing came for the silence time: the first such silence of a live stream is told with an empty frame.
    void onSilence();
    // The device closed a live stream. Nothing more will come, and the silence is told once the silence time
    // since the last data has passed, as for a device that stays connected and sends nothing.
    void onClosed();

    // A short message beside the stream, without waiting for room in the socket.
    bool sendNow(std::span<const uint8_t> bytes);
    uint32_t localIp() const { return m_connection.localIp(); }
    const StreamSetup& setup() const { return m_setup; }

private:
    void onClosedSilence(unsigned long) { onSilence(); }
    void deliver(std::span<const uint8_t> data);
    void rewrap(std::span<const uint8_t> data);
    void demultiplex(std::span<const uint8_t> data);

    const std::shared_ptr<CHikvisionMediaLink> m_link;
    const StreamSetup m_setup;
    std::mutex m_io;  // reads and sends take turns; neither waits
    CHikvisionConnection m_connection;
    Bytes m_pending;
    std::unique_ptr<Quelto::Rivoparse::CStreamSync> m_sync;
    std::unique_ptr<Quelto::Rivoparse::CRivoparse> m_parser;
    std::array<uint8_t, kReadChunk> m_buffer{};
    std::atomic<uint64_t> m_lastDataMs;
    Quelto::Bascor::CTimer m_closedSilence{"HikvisionNetMsgHandle"};  // last, so that it stops first
};

// What lasts across a handle's streams: the frame signal, the channels' frame counters and silence flags, and
// the stream that may deliver now.
class CHikvisionMediaLink : public std::enable_shared_from_this<CHikvisionMediaLink> {
public:
    using FrameSignal = Quelto::Bascor::TSignal1<const Quelto::Stream::CMediaFrame&>;

    CHikvisionMediaLink() = default;
    CHikvisionMediaLink(const CHikvisionMediaLink&) = delete;
    CHikvisionMediaLink& operator=(const CHikvisionMediaLink&) = delete;

    FrameSignal& frames() { return m_frames; }

    // Makes a stream of `connection` the one that delivers, a live one with its channel expected to deliver.
    std::shared_ptr<CMediaStream> open(CHikvisionConnection connection, const StreamSetup& setup, Bytes pending);
    // Ends the open stream's delivery; its reader lets its socket go when it is done.
    void close();
    std::shared_ptr<CMediaStream> stream();

private:
    friend class CMediaStream;
    bool isCurrent(const CMediaStream* stream);
    uint32_t nextCounter(int channel);
    // Clears the channel's flag; true when it was set, so that a silence is told once.
    bool takeActive(int channel);
    void emit(const CMediaStream* from, const Quelto::Stream::CMediaFrame& frame);

    FrameSignal m_frames{32};
    std::mutex m_mutex;
    std::shared_ptr<CMediaStream> m_stream;
    struct ChannelState {
        uint32_t counter = 0;  // of re-wrapped frames
        bool active = false;   // a live stream of the channel is expected to deliver
    };
    std::map<int, ChannelState> m_channels;
};

// Reads a live stream on the reactor, with the silence time as its input time-out; null when the reactor
// takes no handler. Letting go of the handle ends it.
THandlerPtr<Quelto::Tramnet::CNetHandler> startLiveReader(std::shared_ptr<CMediaStream> stream);

}  // namespace RPC::HIKVISION
