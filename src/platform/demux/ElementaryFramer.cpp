#include "platform/demux/ElementaryFramer.h"

#include <algorithm>

#include "platform/media/RtpDepacketiser.h"
#include "platform/media/StartCode.h"

namespace Quelto::Demux {

namespace {
constexpr size_t kNone = static_cast<size_t>(-1);
constexpr uint64_t kPtsMask = (uint64_t{1} << 33) - 1;
constexpr size_t kMaxUnknown = 1u << 20;  // bytes kept while a stream's codec is not yet recognised
constexpr uint64_t kMaxFrameMs = 1000;    // the longest frame time that a picture without a PTS is given

bool isSlice(uint8_t code) { return code >= 0x01 && code <= 0xAF; }
}  // namespace

void ElementaryFramer::setKind(EsKind kind) {
    m_declared = true;
    if (kind == m_kind)
        return;
    damage();
    m_kind = kind;
}

bool ElementaryFramer::opensFrame(size_t at) const {
    const uint8_t code = m_buffer[at + 3];
    switch (m_kind) {
        case EsKind::h264: {
            const uint8_t type = code & 0x1F;
            if (code & 0x80)
                return false;
            return type == 6 || type == 7 || type == 8 || type == 9 ||
                   ((type == 1 || type == 5) && (m_buffer[at + 4] & 0x80));
        }
        case EsKind::mpeg2Video:
            return code == 0xB3 || code == 0xB8 || code == 0x00;
        case EsKind::mpeg4Video:
            return code <= 0x2F || code == 0xB0 || code == 0xB5 || code == 0xB3 || code == 0xB6;
        default:
            return false;
    }
}

bool ElementaryFramer::endsFrame(size_t at) const {
    const uint8_t code = m_buffer[at + 3];
    switch (m_kind) {
        case EsKind::h264: {
            // H.264 7.4.1.2.3: these units, or the first slice of the next picture, begin an access unit.
            const uint8_t type = code & 0x1F;
            if (code & 0x80)
                return false;
            if (type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18))
                return true;
            return (type == 1 || type == 5) && (m_buffer[at + 4] & 0x80);
        }
        case EsKind::mpeg2Video:
            return !isSlice(code) && code != 0xB7;  // the sequence end code closes the picture before it
        case EsKind::mpeg4Video:
            return code != 0xB1;
        default:
            return false;
    }
}

void ElementaryFramer::noteUnit(size_t at) {
    const uint8_t code = m_buffer[at + 3];
    switch (m_kind) {
        case EsKind::h264: {
            const uint8_t type = code & 0x1F;
            if (type == 1 || type == 5) {
                m_picture = true;
                if (m_firstSlice == kNone)
                    m_firstSlice = at + 3;
                if (type == 5)
                    m_idr = true;
            }
            break;
        }
        case EsKind::mpeg2Video:
            if (code == 0x00 && m_pictureType < 0)
                m_pictureType = (m_buffer[at + 5] >> 3) & 7;
            if (isSlice(code))
                m_picture = true;
            break;
        case EsKind::mpeg4Video:
            if (code == 0xB6) {
                m_picture = true;
                m_pictureType = m_buffer[at + 4] >> 6;
            }
            break;
        default:
            break;
    }
}

void ElementaryFramer::guessKind(size_t at) {
    const uint8_t code = m_buffer[at + 3];
    if (code == 0xB3 || code == 0xB8) {
        m_kind = EsKind::mpeg2Video;
    } else if (code == 0x09 || code == 0x06 || ((code & 0x9F) >= 0x05 && (code & 0x9F) <= 0x08 && (code & 0x60))) {
        m_kind = EsKind::h264;  // delimiter, SEI, or IDR slice, SPS or PPS of a unit that others refer to
    } else if (code == 0xB0 || code == 0xB5 || code == 0xB6 || (code >= 0x20 && code <= 0x2F)) {
        m_kind = EsKind::mpeg4Video;
    }
}

uint8_t ElementaryFramer::frameType() const {
    switch (m_kind) {
        case EsKind::h264: {
            if (m_idr)
                return 'I';
            if (m_firstSlice == kNone)
                return 'U';
            const size_t length = std::min<size_t>(32, m_buffer.size() - m_firstSlice);
            switch (Media::h264SliceType(m_buffer.bytes().subspan(m_firstSlice, length))) {
                case 2:
                case 4:
                    return 'I';
                case 1:
                    return 'B';
                case 0:
                case 3:
                    return 'P';
                default:
                    return 'U';
            }
        }
        case EsKind::mpeg2Video:
            return m_pictureType == 1 ? 'I' : m_pictureType == 2 ? 'P' : m_pictureType == 3 ? 'B' : 'U';
        case EsKind::mpeg4Video:
            return m_pictureType == 0 ? 'I' : m_pictureType == 2 ? 'B' : m_pictureType < 0 ? 'U' : 'P';
        case EsKind::audio:
            return 'A';
        default:
            return 'U';
    }
}

uint64_t ElementaryFramer::unwrap(uint64_t pts) {
    // PTS count 33 bits of 90 kHz and wrap after some 26 hours.
    if (!m_timed) {
        m_timed = true;
        m_extended = pts;
    } else {
        int64_t step = static_cast<int64_t>((pts - m_lastPts) & kPtsMask);
        if (step >= (int64_t{1} << 32))
            step -= int64_t{1} << 33;
        m_extended = static_cast<uint64_t>(std::max<int64_t>(0, static_cast<int64_t>(m_extended) + step));
    }
    m_lastPts = pts;
    return m_extended / 90;
}

void ElementaryFramer::startFrame(size_t at, size_t code) {
    const bool followsAFrame = m_synced;
    m_frameStart = at;
    m_synced = true;
    m_picture = false;
    m_dropping = false;
    m_firstSlice = kNone;
    m_idr = false;
    m_pictureType = -1;
    // The PTS of a PES packet belongs to the first frame that begins in it (ISO/IEC 13818-1, 2.4.3.7), and a
    // frame begins with its first byte, the zero in front of a four-byte start code included: a packet that
    // ends on that zero carries the time (FFmpeg's muxer writes it so). A muxer that counts from the
    // three-byte code puts it on the packet that begins there instead, which is taken when the one that
    // holds the first byte has no time.
    auto holder = m_marks.end(), inside = m_marks.end();
    for (auto it = m_marks.begin(); it != m_marks.end() && it->offset <= code; ++it)
        (it->offset <= at ? holder : inside) = it;
    const auto last = holder != m_marks.end() && (holder->hasPts || inside == m_marks.end()) ? holder : inside;
    m_curHasTime = false;
    if (last != m_marks.end()) {
        if (last->offset < at)
            m_aligned = false;
        else if (followsAFrame)
            m_alignmentSeen = true;
        if (last->hasPts) {
            m_curHasTime = true;
            m_curMs = unwrap(last->pts);
        }
        m_marks.erase(m_marks.begin(), last + 1);
    } else {
        m_aligned = false;
    }
}

void ElementaryFramer::endFrame(size_t at) {
    const bool video = m_kind != EsKind::audio && m_kind != EsKind::unknown;
    if (!m_dropping && at > m_frameStart && (!video || m_picture)) {
        if (queued() >= kMaxQueued)
            pop();  // nobody takes them: the oldest goes
        // A picture may go without a PTS of its own (a muxer leaves it out where the time would push the
        // picture's first byte out of the packet, and one is needed only every 0.7 s): it is shown one frame
        // time after the picture before it, the step between the last two that were timed. A step of more than
        // a second is a jump of the clock rather than a frame time, and teaches nothing.
        if (m_curHasTime) {
            if (m_everTimed && m_curMs > m_lastMs && m_curMs - m_lastMs <= kMaxFrameMs)
                m_stepMs = m_curMs - m_lastMs;
            m_lastMs = m_curMs;
            m_everTimed = true;
        } else if (video) {
            m_lastMs += m_stepMs;
        }
        Pending frame{m_frameStart, at - m_frameStart, frameType(), m_curHasTime, m_lastMs, {}};
        // A frame that fills the buffer takes the buffer with it: the host gets these very bytes.
        if (m_frameStart == 0 && at == m_buffer.size() && !bufferQueued()) {
            frame.own = m_buffer.release();
            rebase(at);
        }
        m_queue.push_back(std::move(frame));
    }
    m_picture = false;
    m_dropping = false;
}

size_t ElementaryFramer::nextStartCode(size_t from, const Seen& seen) const {
    const size_t scannedTo = seen.offset + seen.codes.scanned;
    if (from < seen.offset) {
        // Only the codes that begin in front of the copied bytes: their last bytes may lie among them.
        const size_t at =
            Media::findStartCode(m_buffer.bytes().first(std::min(m_buffer.size(), seen.offset + 2)), from);
        if (at < seen.offset)
            return at;
    }
    if (from < scannedTo) {
        for (size_t n = 0; n < seen.codes.count; ++n)
            if (seen.offset + seen.codes.at[n] >= from)
                return seen.offset + seen.codes.at[n];
        from = scannedTo;
    }
    return Media::findStartCode(m_buffer, from);
}

void ElementaryFramer::scan(const Seen& seen) {
    for (;;) {
        const size_t at = nextStartCode(m_scan, seen);
        if (at + 6 > m_buffer.size()) {  // wait for the bytes that tell what the code starts
            m_scan =
                at < m_buffer.size() ? at : std::max(m_scan, m_buffer.size() < 2 ? size_t{0} : m_buffer.size() - 2);
            return;
        }
        m_scan = at + 3;
        if (m_kind == EsKind::unknown) {
            guessKind(at);
            if (m_kind == EsKind::unknown)
                continue;
        }
        // A zero in front of an H.264 start code is its four-byte form and goes with the next frame.
        const size_t begin =
            m_kind == EsKind::h264 && at > 0 && m_buffer[at - 1] == 0 && (!m_synced || at - 1 > m_frameStart) ? at - 1
                                                                                                              : at;
        if (!m_synced) {
            if (!opensFrame(at))
                continue;
            startFrame(begin, at);
        } else if (m_picture && endsFrame(at)) {
            endFrame(begin);
            startFrame(begin, at);
        }
        m_lastUnit = begin;
        noteUnit(at);
    }
}

void ElementaryFramer::input(std::span<const uint8_t> payload, bool packetStart, std::optional<uint64_t> pts) {
    compact();
    const bool perPacket = m_kind == EsKind::audio || (m_kind == EsKind::unknown && !m_video);
    if (packetStart) {
        if (perPacket && m_synced && m_buffer.size() > m_frameStart)
            endFrame(m_buffer.size());
        m_marks.push_back({m_buffer.size(), pts.has_value(), pts.value_or(0)});
        if (m_marks.size() > 64)
            m_marks.erase(m_marks.begin());
        if (perPacket)
            startFrame(m_buffer.size(), m_buffer.size());
    }
    if (perPacket) {
        if (!m_synced || m_dropping)
            return;
        m_buffer.append(payload);
        if (m_buffer.size() - m_frameStart > kMaxFrameSize) {
            m_dropping = true;
            m_buffer.truncate(m_frameStart);
        }
        return;
    }

    if (m_skipping) {
        // The rest of the unit that a loss tore: the next unit begins at the next start code.
        const size_t code = Media::findStartCode(payload, 0);
        if (code >= payload.size())
            return;
        payload = payload.subspan(code > 0 && payload[code - 1] == 0 ? code - 1 : code);
        m_skipping = false;
    }
    // The copy notes the start codes in the payload as it goes, so the scan need not read it again.
    Seen seen{m_buffer.size(), {}};
    seen.codes = m_buffer.appendNotingStartCodes(payload);
    scan(seen);
    if (m_kind == EsKind::unknown && m_buffer.size() > kMaxUnknown) {
        m_buffer.clear();
        m_marks.clear();
        m_scan = m_frameStart = 0;
        return;
    }
    if (m_synced && (m_dropping || m_buffer.size() - m_frameStart > kMaxFrameSize)) {
        // Too big to pass on: forget what has been scanned of it and drop it whole at its end.
        m_dropping = true;
        const size_t keep = std::max(m_frameStart, m_scan);
        m_buffer.erase(m_frameStart, keep);
        m_scan = m_lastUnit = m_frameStart;
        for (Mark& mark : m_marks)
            mark.offset = mark.offset < keep ? m_frameStart : mark.offset - (keep - m_frameStart);
    }
}

void ElementaryFramer::damage() {
    const size_t keep = m_synced ? m_frameStart : std::min(m_scan, m_buffer.size());
    const Pending* last = queued() ? &m_queue.back() : nullptr;
    m_buffer.truncate(std::max(keep, last && !last->own.valid() ? last->offset + last->length : 0));
    m_frameStart = m_scan = m_buffer.size();
    std::erase_if(m_marks, [this](const Mark& mark) { return mark.offset >= m_frameStart; });
    m_synced = false;
    m_picture = false;
    m_dropping = false;
    m_skipping = false;
}

void ElementaryFramer::cut() {
    if (m_kind != EsKind::h264 || !m_synced || m_dropping) {
        damage();
        return;
    }
    if (m_skipping)
        return;  // nothing has come since the last loss
    // The unit the scan has not reached yet, or else the last one it has, is the torn one.
    const size_t waiting = Media::findStartCode(m_buffer, std::max(m_scan, m_lastUnit));
    size_t from = m_lastUnit;
    if (waiting < m_buffer.size())
        from = waiting > m_lastUnit + 1 && m_buffer[waiting - 1] == 0 ? waiting - 1 : waiting;
    if (from <= m_frameStart) {
        damage();  // no unit of the frame came whole
        return;
    }
    m_buffer.truncate(from);
    m_scan = from;
    std::erase_if(m_marks, [from](const Mark& mark) { return mark.offset >= from; });
    if (m_firstSlice != kNone && m_firstSlice >= from) {
        // No slice is left: what remains (parameter sets) goes with the next picture, typed by it.
        m_firstSlice = kNone;
        m_picture = false;
        m_idr = false;
    }
    m_skipping = true;
}

bool ElementaryFramer::flush(bool end) {
    if (!m_synced)
        return false;
    const bool perPacket = m_kind == EsKind::audio || (m_kind == EsKind::unknown && !m_video);
    if (!perPacket && !(((m_aligned && (m_declared || m_alignmentSeen)) || end) && m_picture))
        return false;
    const size_t before = queued();
    endFrame(m_buffer.size());
    m_frameStart = m_scan = m_buffer.size();
    m_synced = false;  // the next packet begins the next frame
    m_skipping = false;
    return queued() > before;
}

EsFrame ElementaryFramer::front() const {
    const Pending& p = m_queue[m_queueHead];
    if (p.own.valid())
        return {p.own.bytes(), p.own, p.type, p.hasTime, p.ms};
    return {m_buffer.bytes().subspan(p.offset, p.length), {}, p.type, p.hasTime, p.ms};
}

bool ElementaryFramer::bufferQueued() const {
    return std::any_of(m_queue.begin() + static_cast<ptrdiff_t>(m_queueHead), m_queue.end(),
                       [](const Pending& p) { return !p.own.valid(); });
}

void ElementaryFramer::pop() {
    if (queued() == 0)
        return;
    if (++m_queueHead == m_queue.size()) {
        m_queue.clear();
        m_queueHead = 0;
        compact();
    }
}

void ElementaryFramer::compact() {
    // Live bytes begin at the oldest frame not yet taken, or at the frame being gathered. Moving them costs,
    // so frames left queued are moved only once the dead bytes before them are as many as the live ones.
    // Before the first frame, the byte in front of where the scan goes on stays: it may be the zero of a
    // four-byte start code whose other bytes come with the next input.
    size_t cut = m_synced ? m_frameStart : std::min(m_scan, m_buffer.size());
    if (!m_synced && cut > 0)
        --cut;
    const auto oldest = std::find_if(m_queue.begin() + static_cast<ptrdiff_t>(m_queueHead), m_queue.end(),
                                     [](const Pending& p) { return !p.own.valid(); });
    if (oldest != m_queue.end()) {
        cut = oldest->offset;
        if (cut < m_buffer.size() - cut)
            return;
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<ptrdiff_t>(m_queueHead));
        m_queueHead = 0;
        for (Pending& p : m_queue)
            if (!p.own.valid())
                p.offset -= cut;
    }
    if (cut == 0)
        return;
    m_buffer.erase(0, cut);
    rebase(cut);
}

void ElementaryFramer::rebase(size_t cut) {
    m_frameStart -= std::min(m_frameStart, cut);
    m_scan -= std::min(m_scan, cut);
    m_lastUnit -= std::min(m_lastUnit, cut);
    if (m_firstSlice != kNone)
        m_firstSlice = m_firstSlice >= cut ? m_firstSlice - cut : kNone;
    for (Mark& mark : m_marks)
        mark.offset = mark.offset >= cut ? mark.offset - cut : 0;
}

}  // namespace Quelto::Demux
