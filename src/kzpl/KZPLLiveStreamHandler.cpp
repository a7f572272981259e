#include "kzpl/KZPLLiveStreamHandler.h"

#include "platform/net/Reactor.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "base/Json.h"
#include "base/Log.h"
#include "kzpl/KZPLWorkerThreadPool.h"
#include "platform/net/Reactor.h"

namespace RPC::KZPL {

using Quelto::Rivoparse::CRivoparse;
using Quelto::Stream::CMediaFrame;
using Quelto::Tramnet::CSockAddrIPv4;

namespace {

// Reads taken from a TCP socket in one go, so that one busy stream does not keep the reactor's thread.
constexpr int kReadsPerEvent = 64;
constexpr size_t kDatagramsPerBatch = 32;
constexpr size_t kSpareLimit = 256;

}  // namespace

// --- CPacketQueue

bool CPacketQueue::push(std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    if (m_queued.size() >= m_bound) {
        if (!m_overflowing)
            XL_LOG(kLogWarning, "TQueue is full!\n");
        m_overflowing = true;
        return false;
    }
    m_overflowing = false;
    std::vector<uint8_t> buffer;
    if (!m_spare.empty()) {
        buffer = std::move(m_spare.back());
        m_spare.pop_back();
    }
    buffer.assign(bytes.begin(), bytes.end());
    m_queued.push_back(std::move(buffer));
    return true;
}

bool CPacketQueue::pop(std::vector<uint8_t>& out) {
    std::lock_guard lock(m_mutex);
    if (m_queued.empty())
        return false;
    std::vector<uint8_t> old = std::move(out);
    out = std::move(m_queued.front());
    m_queued.pop_front();
    // The caller's last buffer serves a later push; a burst leaves no more spares than a few bursts need.
    if (old.capacity() > 0 && m_spare.size() < kSpareLimit)
        m_spare.push_back(std::move(old));
    return true;
}

size_t CPacketQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_queued.size();
}

void CPacketQueue::markEnd() {
    std::lock_guard lock(m_mutex);
    m_ended = true;
}

bool CPacketQueue::takeEnd() {
    std::lock_guard lock(m_mutex);
    if (!m_ended || !m_queued.empty())
        return false;
    m_ended = false;
    return true;
}

// --- CLiveStreamReceiver

CLiveStreamReceiver::CLiveStreamReceiver(int channel, int streamType)
    : m_channel(channel),
      m_streamType(streamType),
      m_demux(CRivoparse::New(Quelto::Rivoparse::kTransportStream, 8)),
      m_sinks(std::make_shared<const Sinks>()) {
    if (!m_demux)
        XL_LOG(kLogError, "CRivoparse::Create m_trans fail\n");
}

int CLiveStreamReceiver::attach(const std::shared_ptr<IFrameSink>& sink) {
    std::lock_guard lock(m_sinkMutex);
    if (std::find(m_sinks->begin(), m_sinks->end(), sink) != m_sinks->end())
        return 0;
    auto sinks = std::make_shared<Sinks>(*m_sinks);
    sinks->push_back(sink);
    m_sinks = std::move(sinks);
    return static_cast<int>(m_sinks->size());
}

int CLiveStreamReceiver::detach(const std::shared_ptr<IFrameSink>& sink) {
    std::lock_guard lock(m_sinkMutex);
    const auto found = std::find(m_sinks->begin(), m_sinks->end(), sink);
    if (found == m_sinks->end())
        return -1;
    auto sinks = std::make_shared<Sinks>(*m_sinks);
    sinks->erase(sinks->begin() + (found - m_sinks->begin()));
    m_sinks = std::move(sinks);
    return static_cast<int>(m_sinks->size());
}

void CLiveStreamReceiver::emit(const CMediaFrame& frame) {
    std::shared_ptr<const Sinks> sinks;
    {
        std::lock_guard lock(m_sinkMutex);
        sinks = m_sinks;
    }
    for (const auto& sink : *sinks)
        sink->onFrame(frame);
}

bool CLiveStreamReceiver::step() {
    if (!m_queue.pop(m_packet)) {
        if (!m_queue.takeEnd())
            return false;
        // A picture is known to be whole once the next one begins, so the last one waits in the
        // demultiplexer until the stream ends.
        if (m_demux && m_demux->End() == Quelto::Rivoparse::kFrameReady)
            emitReady();
        return true;
    }
    if (!m_demux || m_packet.empty())
        return true;
    // The demultiplexer cuts the bytes into 188-byte packets itself and, where a packet does not begin with
    // the sync byte (a lost or cut read), finds the packet boundary again.
    if (m_demux->Input(m_packet.data(), m_packet.size()) == Quelto::Rivoparse::kFrameReady)
        emitReady();
    return true;
}

void CLiveStreamReceiver::emitReady() {
    while (m_demux->Output(m_output) == 0) {
        CMediaFrame& frame = m_output.getMediaFrame();
        const uint8_t type = m_output.get_frame_type();
        if (type == Quelto::Rivoparse::kFrameUnknown || frame.size() == 0) {
            m_output.release();
            continue;
        }
        frame.setChannel(m_channel);
        frame.setStreamType(m_streamType);
        frame.setType(type);
        frame.setTimeStamp(m_output.get_time_stamp());
        emit(frame);
        m_output.release();
    }
}

// --- CLiveStreamHandler

CLiveStreamHandler::CLiveStreamHandler(const Json::Value& request, std::shared_ptr<CLiveStreamReceiver> receiver,
                                       std::shared_ptr<CWorkerTask> task)
    : m_deviceIp(readString(request, {"deviceIP"})),
      m_mode(readString(request, {"translateMode"})),
      m_tcp(m_mode != "UDP"),
      m_port(readInt(request, {"port"})),
      m_receiver(std::move(receiver)),
      m_task(std::move(task)),
      m_device(m_deviceIp.c_str(), kDeviceTcpPort) {
    if (const int port = readInt(request, {"sendPort"}); port > 0 && port <= 65535)
        m_source.namePort(static_cast<uint16_t>(port));
}

CLiveStreamHandler::~CLiveStreamHandler() = default;

bool CLiveStreamHandler::open() {
    XL_LOG(kLogInfo, "translateMode=%s port=%d\n", m_mode.c_str(), m_port);
    if (m_mode.empty()) {
        XL_LOG(kLogError, "no translateMode: no socket\n");
        return false;
    }
    if (m_port <= 0 || m_port > 65535 || m_deviceIp.empty() || !m_device.IsValid()) {
        XL_LOG(kLogError, "no media port or device address\n");
        return false;
    }
    const CSockAddrIPv4 local(nullptr, static_cast<uint16_t>(m_port));
    if (!m_tcp) {
        if (m_dgram.Open(local) != 0) {
            XL_LOG(kLogError, "Create UDP Failed\n");
            return false;
        }
        m_batch = std::make_unique<Quelto::Tramnet::CDgramBatch>(kDatagramsPerBatch, kReadSize);
        m_quietFromMs = Quelto::Tramnet::Reactor::loopTimeMs();
        m_receiver->setReceiving(RegisterSock(m_dgram.GetHandle(), kEventRead, kInputTimeoutUs) == 0);
        return m_receiver->receiving();
    }
    m_buffer.resize(kReadSize);
    const int started = m_stream.StartConnect(m_device, local);
    if (started < 0) {
        XL_LOG(kLogError, "GetConnectStatus failed!!!!.<0\n");
        return false;
    }
    if (started == 0) {
        XL_LOG(kLogInfo, "Port=%d\n", m_port);
        m_receiver->setReceiving(RegisterSock(m_stream.GetHandle(), kEventRead, kInputTimeoutUs) == 0);
        return m_receiver->receiving();
    }
    // The connect ends on the reactor's thread, so that neither the caller nor the SIP thread waits for it.
    m_connecting = true;
    return RegisterSock(m_stream.GetHandle(), kEventWrite, kInputTimeoutUs) == 0;
}

int CLiveStreamHandler::handle_output(int handle) {
    if (!m_connecting || handle != m_stream.GetHandle())
        return 0;
    m_connecting = false;
    if (m_stream.FinishConnect() != 0) {
        const std::string reason = std::error_code(errno, std::generic_category()).message();
        XL_LOG(kLogError, "GetConnectStatus failed!!!!.<0 %s:%u: %s\n", m_deviceIp.c_str(), kDeviceTcpPort,
               reason.c_str());
        return ended();
    }
    XL_LOG(kLogInfo, "Port=%d\n", m_port);
    // Watching the same socket again replaces what it is watched for.
    if (RegisterSock(handle, kEventRead, kInputTimeoutUs) != 0)
        return ended();
    m_receiver->setReceiving(true);
    return 0;
}

int CLiveStreamHandler::handle_input(int handle) {
    if (m_tcp ? handle != m_stream.GetHandle() : handle != m_dgram.GetHandle())
        return 0;
    return m_tcp ? readStream() : readDatagrams();
}

void CLiveStreamHandler::queue(std::span<const uint8_t> bytes) {
    if (m_receiver->queue().push(bytes))
        m_task->notify();
}

int CLiveStreamHandler::readDatagrams() {
    for (;;) {
        const int count = m_dgram.RecvBatch(*m_batch);
        if (count < 0) {
            XL_LOG(kLogError, "m_recvSock.Recv<0\n");
            return 0;
        }
        const uint64_t now = Quelto::Tramnet::Reactor::loopTimeMs();
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            // The media of this receiver comes from its device; anyone else's datagrams are not its stream, nor
            // are those from another port of its address, or under another SSRC.
            if (m_batch->truncated(i) || m_batch->sender(i).GetIp() != m_device.GetIp())
                continue;
            const auto datagram = m_batch->datagram(i);
            if (datagram.size() <= kUdpHeader)
                continue;
            switch (m_source.put(datagram, 0, m_batch->sender(i).GetPort(), now)) {
                case Quelto::Media::RtpSourceFilter::Verdict::take:
                    m_quietFromMs = now;
                    queue(datagram.subspan(kUdpHeader));
                    break;
                case Quelto::Media::RtpSourceFilter::Verdict::tookOver:
                    m_quietFromMs = now;
                    released();
                    break;
                case Quelto::Media::RtpSourceFilter::Verdict::held:
                case Quelto::Media::RtpSourceFilter::Verdict::drop:
                    break;
            }
        }
        if (static_cast<size_t>(count) < m_batch->capacity()) {
            watchHeld(now);
            // Datagrams that are not the stream's restart the socket's time-out as the stream's do: when none of
            // the stream's has come for as long, the silence is judged here, so that a sender who is not the
            // device cannot keep a silent stream from ending.
            if (!m_heldDueMs && now - m_quietFromMs >= kInputTimeoutUs / 1000)
                return handle_input_timeout(m_dgram.GetHandle());
            return 0;
        }
    }
}

void CLiveStreamHandler::released() {
    XL_LOG(kLogInfo, "%s: the stream goes on under SSRC %08X after %08X\n", m_deviceIp.c_str(),
           m_source.ssrc().value_or(0), m_source.previousSsrc());
    for (const std::vector<uint8_t>& held : m_source.released())
        queue(std::span<const uint8_t>(held).subspan(kUdpHeader));
}

// What the filter holds is let go by time too: a device behind a NAT whose stream ends within the grace sends
// nothing more that would let it go.
void CLiveStreamHandler::watchHeld(uint64_t nowMs) {
    const std::optional<uint64_t> due = m_source.due();
    if (due == m_heldDueMs)
        return;
    const uint64_t timeoutUs = due ? std::max<uint64_t>(*due - std::min(*due, nowMs), 1) * 1000 : kInputTimeoutUs;
    if (RegisterSock(m_dgram.GetHandle(), kEventRead, timeoutUs) == 0)
        m_heldDueMs = due;
}

int CLiveStreamHandler::readStream() {
    for (int reads = 0; reads < kReadsPerEvent; ++reads) {
        const int got = m_stream.Recv(m_buffer.data(), m_buffer.size());
        if (got == 0)
            return 0;
        if (got < 0) {
            // The device closed the connection, or it failed: nothing more comes on it.
            const std::string reason =
                errno != 0 ? std::error_code(errno, std::generic_category()).message() : std::string("closed");
            XL_LOG(kLogWarning, "m_recvSock.Recv<0 %s\n", reason.c_str());
            return ended();
        }
        queue({m_buffer.data(), static_cast<size_t>(got)});
    }
    return 0;
}

int CLiveStreamHandler::ended() {
    m_receiver->setReceiving(false);
    m_receiver->queue().markEnd();
    m_task->notify();
    return -1;
}

int CLiveStreamHandler::handle_exception(int handle) {
    XL_LOG(kLogWarning, "handle_exception\n");
    RemoveSock(handle);
    return ended();
}

int CLiveStreamHandler::handle_input_timeout(int) {
    const uint64_t now = Quelto::Tramnet::Reactor::loopTimeMs();
    m_quietFromMs = now;
    if (m_heldDueMs) {
        if (m_source.tick(now) == Quelto::Media::RtpSourceFilter::Tick::tookOver)
            released();
        watchHeld(now);  // the next due, or the silence again
        return 0;
    }
    XL_LOG(kLogWarning, "%s: no media for %u s\n", m_deviceIp.c_str(),
           static_cast<unsigned>(kInputTimeoutUs / 1000000));
    return ended();
}

}  // namespace RPC::KZPL
