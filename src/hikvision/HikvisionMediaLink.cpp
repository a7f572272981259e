#include "hikvision/HikvisionMediaLink.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/Log.h"
#include "platform/media/QlavFrame.h"
#include "xenolink/Time.h"

namespace RPC::HIKVISION {

using Quelto::Rivoparse::CMediaFrameStreamFrame;
using Quelto::Rivoparse::CRefStreamFrame;
using Quelto::Stream::CMediaFrame;

namespace {

constexpr uint64_t kSilenceMs = 10'000;
constexpr uint64_t kSilenceUs = kSilenceMs * 1000;

uint64_t nowMs() { return Quelto::Bascor::CTime::getCurrentMilliSecond(); }
constexpr long kPendingMessage = 1;

class CLiveReader final : public Quelto::Tramnet::CNetHandler {
public:
    explicit CLiveReader(std::shared_ptr<CMediaStream> stream) : m_stream(std::move(stream)) {}

    bool begin() {
        if (RegisterSock(m_stream->handle(), kEventRead, kSilenceUs) != 0)
            return false;
        PostMessage(GetID(), kPendingMessage);
        return true;
    }

protected:
    int handle_input(int) override {
        if (m_stream->readOnce() != CMediaStream::ReadResult::closed)
            return 0;
        m_stream->onClosed();
        return -1;
    }
    int handle_exception(int) override {
        m_stream->onClosed();
        return -1;
    }
    int handle_input_timeout(int) override {
        m_stream->onSilence();
        return 0;
    }
    int handle_message(long, long message, long) override {
        if (message == kPendingMessage)
            m_stream->deliverPending();
        return 0;
    }
    int handle_close(int) override {
        // No longer watched: the socket may close now, unless the handle still holds the stream.
        m_stream.reset();
        return 0;
    }

private:
    std::shared_ptr<CMediaStream> m_stream;
};

}  // namespace

// ---- CMediaStream

CMediaStream::CMediaStream(std::shared_ptr<CHikvisionMediaLink> link, CHikvisionConnection connection,
                           const StreamSetup& setup, Bytes pending)
    : m_link(std::move(link)),
      m_setup(setup),
      m_connection(std::move(connection)),
      m_pending(std::move(pending)),
      m_lastDataMs(nowMs()) {
    if (m_setup.rewrap)
        return;
    m_sync = Quelto::Rivoparse::CStreamSync::New(Quelto::Rivoparse::kProgramStream);
    if (!m_sync)
        XL_LOG(kLogError, "CRivoparse::Create sync fail\n");
    m_parser = Quelto::Rivoparse::CRivoparse::New(Quelto::Rivoparse::kProgramStream, 8);
    if (!m_parser)
        XL_LOG(kLogError, "CRivoparse::Create dec fail\n");
}

CMediaStream::ReadResult CMediaStream::readOnce() {
    deliverPending();
    long got = 0;
    {
        std::lock_guard lock(m_io);
        got = m_connection.readNow(m_buffer.data(), m_buffer.size());
    }
    if (got < 0)
        return ReadResult::closed;
    if (got == 0)
        return ReadResult::nothing;
    m_lastDataMs = nowMs();
    deliver({m_buffer.data(), static_cast<size_t>(got)});
    return ReadResult::data;
}

void CMediaStream::deliverPending() {
    if (m_pending.empty())
        return;
    const Bytes pending = std::exchange(m_pending, {});
    for (size_t at = 0; at < pending.size(); at += kReadChunk)
        deliver(std::span(pending).subspan(at, std::min(kReadChunk, pending.size() - at)));
}

void CMediaStream::onSilence() {
    if (!m_setup.live || !m_link->takeActive(m_setup.channel))
        return;
    CMediaFrame empty;
    if (m_setup.rewrap)
        empty.setType('I');
    m_link->emit(this, empty);
    XL_LOG(kLogInfo, " onStreamRecv error \n");
}

void CMediaStream::onClosed() {
    if (!m_setup.live)
        return;
    const uint64_t quiet = nowMs() - m_lastDataMs.load();
    const uint64_t left = quiet < kSilenceMs ? kSilenceMs - quiet : 0;
    if (left == 0 || !m_closedSilence.start(Quelto::Bascor::CTimer::Procedure(&CMediaStream::onClosedSilence, this),
                                            static_cast<uint32_t>(left), 0))
        onSilence();
}

bool CMediaStream::sendNow(std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_io);
    return m_connection.sendNow(bytes);
}

void CMediaStream::deliver(std::span<const uint8_t> data) {
    if (m_setup.rewrap)
        rewrap(data);
    else if (m_sync && m_parser)
        demultiplex(data);
}

void CMediaStream::rewrap(std::span<const uint8_t> data) {
    const RewrapHead wrap = rewrapHead(m_setup.channel, m_link->nextCounter(m_setup.channel),
                                       Quelto::Media::qlavDateTimeNow(), data.size());
    CMediaFrame frame(wrap.head.size() + kStreamHeaderSize + data.size() + wrap.trailer.size());
    frame.putBuffer(wrap.head.data(), wrap.head.size());
    frame.putBuffer(m_setup.streamHeader.data(), m_setup.streamHeader.size());
    frame.putBuffer(data.data(), data.size());
    frame.putBuffer(wrap.trailer.data(), wrap.trailer.size());
    frame.setChannel(m_setup.channel);
    frame.setStreamType(m_setup.streamType);
    frame.setType(wrap.key ? 'I' : 'P');
    m_link->emit(this, frame);
}

void CMediaStream::demultiplex(std::span<const uint8_t> data) {
    m_sync->Input(data.data(), data.size());
    CRefStreamFrame packet;
    while (m_sync->Output(packet)) {
        if (packet.get_stream_type() != Quelto::Rivoparse::kMediaPacket)
            continue;
        const int result = m_parser->Input(packet);
        if (result == 0)
            continue;
        if (result != Quelto::Rivoparse::kFrameReady) {
            XL_LOG(kLogError, "CRivoparse::Input ERROR ret:%d\n", result);
            continue;
        }
        for (;;) {
            CMediaFrameStreamFrame out;
            if (m_parser->Output(out) != 0)
                break;
            if (out.buffer() == nullptr || out.length() == 0) {
                XL_LOG(kLogError, "Output frame invalid!\n");
                return;
            }
            XL_LOG(kLogDebug, "Type[%c] [%u] frame len = %6d\n", out.get_frame_type(),
                   static_cast<unsigned>(out.get_time_stamp()), static_cast<int>(out.length()));
            if (out.get_frame_type() == Quelto::Rivoparse::kFrameUnknown)
                continue;
            CMediaFrame& frame = out.getMediaFrame();
            frame.setChannel(m_setup.channel);
            frame.setStreamType(m_setup.streamType);
            frame.setType(out.get_frame_type());
            m_link->emit(this, frame);
        }
    }
}

// ---- CHikvisionMediaLink

std::shared_ptr<CMediaStream> CHikvisionMediaLink::open(CHikvisionConnection connection, const StreamSetup& setup,
                                                        Bytes pending) {
    auto stream = std::make_shared<CMediaStream>(shared_from_this(), std::move(connection), setup, std::move(pending));
    std::lock_guard lock(m_mutex);
    m_stream = stream;
    if (setup.live)
        m_channels[setup.channel].active = true;
    return stream;
}

void CHikvisionMediaLink::close() {
    std::shared_ptr<CMediaStream> closing;
    std::lock_guard lock(m_mutex);
    closing = std::exchange(m_stream, nullptr);
    if (closing)
        m_channels[closing->setup().channel].active = false;
}

std::shared_ptr<CMediaStream> CHikvisionMediaLink::stream() {
    std::lock_guard lock(m_mutex);
    return m_stream;
}

bool CHikvisionMediaLink::isCurrent(const CMediaStream* stream) {
    std::lock_guard lock(m_mutex);
    return m_stream.get() == stream;
}

uint32_t CHikvisionMediaLink::nextCounter(int channel) {
    std::lock_guard lock(m_mutex);
    return m_channels[channel].counter++;
}

bool CHikvisionMediaLink::takeActive(int channel) {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_channels[channel].active, false);
}

void CHikvisionMediaLink::emit(const CMediaStream* from, const CMediaFrame& frame) {
    if (isCurrent(from))
        m_frames(frame);
}

THandlerPtr<Quelto::Tramnet::CNetHandler> startLiveReader(std::shared_ptr<CMediaStream> stream) {
    THandlerPtr<CLiveReader> reader(new CLiveReader(std::move(stream)));
    if (!reader->begin())
        return nullptr;
    return reader;
}

}  // namespace RPC::HIKVISION
