#include "platform/demux/Rivoparse.h"

#include <cstring>

#include "platform/demux/Demuxer.h"

namespace Quelto::Rivoparse {

void IStreamFrame::copy(IStreamFrame& target) const {
    if (length() == 0 || !target.alloc(length())) {
        target.release();
    } else {
        std::memcpy(target.buffer(), buffer(), length());
    }
    target.set_frame_type(m_frameType);
    target.set_time_stamp(m_timeStamp);
}

bool CDefaultStreamFrame::alloc(size_t size) {
    m_data.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    m_length = m_data ? size : 0;
    return m_data != nullptr;
}

void CDefaultStreamFrame::release() {
    m_data.reset();
    m_length = 0;
}

bool CMediaFrameStreamFrame::alloc(size_t size) {
    m_frame = Stream::CMediaFrame(size);
    return m_frame.valid() && m_frame.resize(size);
}

void CMediaFrameStreamFrame::copy(IStreamFrame& target) const {
    if (auto* media = dynamic_cast<CMediaFrameStreamFrame*>(&target)) {
        media->m_frame = m_frame;  // media frames share their buffer
        media->set_frame_type(m_frameType);
        media->set_time_stamp(m_timeStamp);
        return;
    }
    IStreamFrame::copy(target);
}

CStreamSync::CStreamSync(int kind) {
    if (kind == kProgramStream)
        m_program = std::make_unique<Demux::ProgramStreamPacketiser>();
    else
        m_transport = std::make_unique<Demux::TransportStreamPacketiser>();
}

CStreamSync::~CStreamSync() = default;

std::unique_ptr<CStreamSync> CStreamSync::New(int kind) {
    if (kind != kProgramStream && kind != kTransportStream)
        return nullptr;
    return std::unique_ptr<CStreamSync>(new CStreamSync(kind));
}

int CStreamSync::Input(const uint8_t* data, size_t length) {
    if (data == nullptr || length == 0)
        return -1;
    if (m_program)
        m_program->input({data, length});
    else
        m_transport->input({data, length});
    return 0;
}

void CStreamSync::Reset() {
    if (m_program)
        m_program->reset();
    else
        m_transport = std::make_unique<Demux::TransportStreamPacketiser>();
}

bool CStreamSync::Output(CRefStreamFrame& frame) {
    if (m_program) {
        const auto packet = m_program->next();
        if (!packet) {
            frame.release();
            return false;
        }
        const int type = packet->kind == Demux::ProgramStreamPacketiser::Kind::media    ? kMediaPacket
                         : packet->kind == Demux::ProgramStreamPacketiser::Kind::header ? 1
                                                                                        : 4;
        frame.set(packet->bytes.data(), packet->bytes.size(), type, packet->discontinuity);
        return true;
    }
    const auto packet = m_transport->next();
    if (!packet) {
        frame.release();
        return false;
    }
    frame.set(packet->bytes.data(), packet->bytes.size(), kMediaPacket, packet->discontinuity);
    return true;
}

CRivoparse::CRivoparse(std::unique_ptr<Demux::Demuxer> demuxer) : m_demuxer(std::move(demuxer)) {}
CRivoparse::~CRivoparse() = default;

std::unique_ptr<CRivoparse> CRivoparse::New(int kind, int /*option*/) {
    if (kind == kProgramStream)
        return std::unique_ptr<CRivoparse>(new CRivoparse(std::make_unique<Demux::ProgramStreamDemuxer>()));
    if (kind == kTransportStream)
        return std::unique_ptr<CRivoparse>(new CRivoparse(std::make_unique<Demux::TransportStreamDemuxer>()));
    return nullptr;
}

int CRivoparse::Input(const IStreamFrame& frame) {
    const auto* ref = dynamic_cast<const CRefStreamFrame*>(&frame);
    if (frame.buffer() == nullptr || frame.length() == 0)
        return -1;
    m_demuxer->input({frame.buffer(), frame.length()}, ref && ref->discontinuity());
    m_lastReady = m_demuxer->ready();
    return m_lastReady ? kFrameReady : 0;
}

int CRivoparse::Input(const uint8_t* data, size_t length) {
    if (data == nullptr || length == 0)
        return -1;
    m_demuxer->input({data, length});
    m_lastReady = m_demuxer->ready();
    return m_lastReady ? kFrameReady : 0;
}

int CRivoparse::End() {
    m_demuxer->end();
    m_lastReady = m_demuxer->ready();
    return m_lastReady ? kFrameReady : 0;
}

int CRivoparse::Output(IStreamFrame& frame) {
    if (!m_demuxer->ready()) {
        if (m_lastReady || !m_demuxer->flushLast()) {
            frame.release();
            return -1;
        }
    }
    const auto next = m_demuxer->front();
    // A frame that came with a buffer of its own is handed on as it is; any other is copied out.
    const bool adopted = next && next->frame.valid() && frame.adopt(next->frame);
    if (!adopted) {
        if (!next || !frame.alloc(next->bytes.size())) {
            frame.release();
            m_demuxer->pop();
            return -1;
        }
        std::memcpy(frame.buffer(), next->bytes.data(), next->bytes.size());
    }
    frame.set_frame_type(next->type);
    frame.set_time_stamp(next->milliseconds);
    m_demuxer->pop();
    return 0;
}

}  // namespace Quelto::Rivoparse
