// One KZPL live-stream receiver: the transport stream that a platform device sends to one of our media ports,
// over UDP (each datagram a 12-byte header, then whole transport-stream packets) or over a TCP connection
// that we open from that port to the device's port 6688 (the bare stream). The reactor's thread reads the
// socket and queues what it read; a worker of the pool demultiplexes the queue, one read per step, and hands
// every whole frame to the receiver's sinks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <json/value.h>

#include "platform/demux/Rivoparse.h"
#include "platform/media/RtpSourceFilter.h"
#include "platform/net/NetHandler.h"
#include "platform/net/Sockets.h"
#include "xenolink/MediaFrame.h"

namespace RPC::KZPL {

class CWorkerTask;

// What the frames of a receiver go to. Shared with the receiver, so a sink that is let go while a frame is
// on its way to it still lives until that frame has passed.
class IFrameSink {
public:
    virtual ~IFrameSink() = default;
    virtual void onFrame(const Quelto::Stream::CMediaFrame& frame) = 0;
};

// The hand-over between the reactor's thread and the worker: at most `bound` reads wait. Buffers go round
// between the two sides, so that a warm queue allocates nothing.
class CPacketQueue {
public:
    static constexpr size_t kBound = 4096;

    explicit CPacketQueue(size_t bound = kBound) : m_bound(bound) {}

    // Copies the bytes in; false, and the read is dropped, when the queue is full.
    bool push(std::span<const uint8_t> bytes);
    // Takes the oldest read into `out`, whose old buffer the queue keeps for a later push. False when empty.
    bool pop(std::vector<uint8_t>& out);
    size_t size() const;
    // The stream has ended after the reads queued so far. Bounded or not, the end is never dropped.
    void markEnd();
    // True once, when the end was marked and every read before it has been taken.
    bool takeEnd();

private:
    const size_t m_bound;
    mutable std::mutex m_mutex;
    std::deque<std::vector<uint8_t>> m_queued;
    std::vector<std::vector<uint8_t>> m_spare;
    bool m_overflowing = false;  // the last push was dropped; logged once for each overflow
    bool m_ended = false;
};

// The worker's side of a receiver: its queue, its demultiplexer and its sinks.
class CLiveStreamReceiver {
public:
    CLiveStreamReceiver(int channel, int streamType);

    CPacketQueue& queue() { return m_queue; }
    // One step on the worker: demultiplexes one queued read and emits the frames it completed, or, once the
    // stream has ended, emits the frame that only its end completes. False when there was nothing to do.
    bool step();

    // Both answer the number of sinks afterwards; attach answers 0 for a sink attached already, detach -1
    // for one that is not.
    int attach(const std::shared_ptr<IFrameSink>& sink);
    int detach(const std::shared_ptr<IFrameSink>& sink);

    // Whether the socket is watched for the stream: false before it is open or connected, and again once the
    // device closed the connection, it failed, or nothing came for a minute.
    bool receiving() const { return m_receiving.load(); }
    void setReceiving(bool receiving) { m_receiving.store(receiving); }

private:
    using Sinks = std::vector<std::shared_ptr<IFrameSink>>;
    void emit(const Quelto::Stream::CMediaFrame& frame);
    void emitReady();

    const int m_channel;
    const int m_streamType;
    CPacketQueue m_queue;
    std::unique_ptr<Quelto::Rivoparse::CRivoparse> m_demux;  // the worker's alone
    Quelto::Rivoparse::CMediaFrameStreamFrame m_output;
    std::vector<uint8_t> m_packet;

    std::atomic<bool> m_receiving{false};
    std::mutex m_sinkMutex;
    std::shared_ptr<const Sinks> m_sinks;  // replaced whole on each change, so emitting takes no copy
};

// The reactor's side: the socket, read on the reactor's thread into the receiver's queue. Its owner holds it in
// a THandlerPtr, which closes it.
class CLiveStreamHandler final : public Quelto::Tramnet::CNetHandler {
public:
    // Reads the datagrams after their header (UDP) or the stream (TCP) that the request names: "deviceIP",
    // "translateMode" ("UDP"; any other is TCP; none opens nothing) and "port", the local port.
    CLiveStreamHandler(const Json::Value& request, std::shared_ptr<CLiveStreamReceiver> receiver,
                       std::shared_ptr<CWorkerTask> task);

    // Opens the socket and has the reactor watch it; a TCP connect is begun and not waited for. False when no
    // socket could be opened: the handler then receives nothing.
    bool open();

    static constexpr uint16_t kDeviceTcpPort = 6688;
    // Reads that fill a receive of ours, and the header of each UDP datagram.
    static constexpr size_t kReadSize = 1504;
    static constexpr size_t kUdpHeader = 12;
    // Without input for this long, reception on the socket ends.
    static constexpr uint64_t kInputTimeoutUs = 60'000'000;

protected:
    int handle_input(int handle) override;
    int handle_output(int handle) override;
    int handle_exception(int handle) override;
    int handle_input_timeout(int handle) override;

private:
    ~CLiveStreamHandler() override;
    int readDatagrams();
    int readStream();
    // Reception on the socket ends: the watch goes with the -1 that the caller answers.
    int ended();
    void queue(std::span<const uint8_t> bytes);
    void released();
    void watchHeld(uint64_t nowMs);

    const std::string m_deviceIp;
    const std::string m_mode;
    // Which datagrams of the device's address are its stream: from the port its answer named, of one SSRC.
    Quelto::Media::RtpSourceFilter m_source;
    const bool m_tcp;
    const int m_port;
    const std::shared_ptr<CLiveStreamReceiver> m_receiver;
    const std::shared_ptr<CWorkerTask> m_task;
    Quelto::Tramnet::CSockAddrIPv4 m_device;
    Quelto::Tramnet::CSockDgram m_dgram;
    Quelto::Tramnet::CSockStream m_stream;
    std::unique_ptr<Quelto::Tramnet::CDgramBatch> m_batch;
    std::vector<uint8_t> m_buffer;
    bool m_connecting = false;
    // While the filter holds datagrams, when its tick is due: the socket's time-out comes then, not at 60 s.
    std::optional<uint64_t> m_heldDueMs;
    // Over UDP, when the stream's silence began: its opening, its last datagram, or the last time-out. Any
    // datagram restarts the socket's time-out, a stranger's too.
    uint64_t m_quietFromMs = 0;
};

}  // namespace RPC::KZPL
