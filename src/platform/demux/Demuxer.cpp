/*
 * Takes MPEG program and transport streams apart into the frames of their elementary streams. A
 * packetiser buffers the input and cuts packets from it; the demuxer finds the stream by its ID or
 * PID, strips the PES header and feeds the payload to that stream's framer. m_order notes which
 * stream queued each frame, so front and pop hand frames out in the order they were finished
 * across streams. Lost bytes show up as a discontinuity, which is passed on to the framers as
 * damage so that frames are not joined across a gap.
 */
#include "platform/demux/Demuxer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/media/StartCode.h"
#include "platform/runtime/ByteOrder.h"

namespace Quelto::Demux {

namespace {

// The most entries that may wait in m_order, and also the number of used entries that pop lets
// gather before it compacts the list.
constexpr size_t kMaxOrder = 256;
constexpr size_t kMaxUnboundedPes = 8u << 20;

using Utils::be16;

// Joins the 33 bits of a time stamp spread over five bytes, leaving out the marker bits. The bytes
// 21 00 05 BF 21 give 2 << 15, 191 << 7 and 16, together 90000, which is one second at 90 kHz.
uint64_t readPts(const uint8_t* p) {
    return uint64_t((p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 | uint64_t(p[3]) << 7 |
           uint64_t(p[4] >> 1);
}

// 0xC0 to 0xDF are audio streams and 0xE0 to 0xEF video streams.
bool isMediaStream(uint8_t id) { return id >= 0xC0 && id <= 0xEF; }

// As much of a system start code, "00 00 01" and a byte from 0xB9 on, as `data` holds.
bool beginsSystemCode(std::span<const uint8_t> data) {
    // Short data is judged by the bytes it has: "00 00" passes, and so does empty data.
    for (size_t i = 0; i < std::min<size_t>(data.size(), 4); ++i)
        if (i < 3 ? data[i] != (i == 2 ? 1 : 0) : data[i] < 0xB9)
            return false;
    return true;
}

}  // namespace

// Finds where the payload begins and the PTS if there is one. Null means that the header is
// malformed or runs past the bytes given, so for a packet still arriving it can just mean that
// more bytes are needed.
std::optional<PesHeader> parsePesHeader(std::span<const uint8_t> packet) {
    if (packet.size() < 9 || packet[0] != 0 || packet[1] != 0 || packet[2] != 1)
        return std::nullopt;
    PesHeader header;
    if ((packet[6] & 0xC0) == 0x80) {  // ISO/IEC 13818-1 2.4.3.7
        // Byte 8 counts the header bytes after the first nine. A value of 5 puts the payload at
        // 14, the least offset that leaves room for the five PTS bytes at 9 to 13.
        header.payloadOffset = size_t{9} + packet[8];
        if (header.payloadOffset > packet.size())
            return std::nullopt;
        if ((packet[7] & 0x80) && header.payloadOffset >= 14)
            header.pts = readPts(&packet[9]);
        return header;
    }
    // ISO/IEC 11172-1 2.4.3.3: stuffing, an optional STD buffer size, then the time stamps.
    size_t i = 6;
    while (i < packet.size() && packet[i] == 0xFF && i < 6 + 16)
        ++i;
    if (i < packet.size() && (packet[i] & 0xC0) == 0x40)
        i += 2;
    if (i >= packet.size())
        return std::nullopt;
    // The high four bits tell the form: 2 is a PTS alone in five bytes, 3 a PTS and a DTS in ten,
    // of which the DTS is passed over. The byte 0x0F stands for no time stamps.
    if ((packet[i] & 0xF0) == 0x20) {
        if (i + 5 > packet.size())
            return std::nullopt;
        header.pts = readPts(&packet[i]);
        i += 5;
    } else if ((packet[i] & 0xF0) == 0x30) {
        if (i + 10 > packet.size())
            return std::nullopt;
        header.pts = readPts(&packet[i]);
        i += 10;
    } else if (packet[i] == 0x0F) {
        i += 1;
    } else {
        return std::nullopt;
    }
    header.payloadOffset = i;
    return header;
}

// `known` may be null. It separates a type listed here from one that is not, for which the kind
// stays unknown.
EsKind kindOfStreamType(uint8_t streamType, bool* known) {
    bool isKnown = true;
    EsKind kind = EsKind::unknown;
    switch (streamType) {
        case 0x01:
        case 0x02:
            kind = EsKind::mpeg2Video;
            break;
        case 0x10:
            kind = EsKind::mpeg4Video;
            break;
        case 0x1B:
            kind = EsKind::h264;
            break;
        // MPEG audio, AAC, AC-3, and the G.711, G.722.1, G.723.1, G.729 and SVAC audio of GB/T 28181.
        case 0x03:
        case 0x04:
        case 0x0F:
        case 0x11:
        case 0x81:
        case 0x90:
        case 0x91:
        case 0x92:
        case 0x93:
        case 0x99:
        case 0x9B:
            kind = EsKind::audio;
            break;
        default:
            isKnown = false;
            break;
    }
    if (known)
        *known = isKnown;
    return kind;
}

// The pointer leads into m_streams and is void once stream() adds an entry.
Demuxer::Stream* Demuxer::findStream(uint32_t key) {
    for (Stream& s : m_streams)
        if (s.key == key)
            return &s;
    return nullptr;
}

// A stream opened from its packets alone starts as not known, and the first map that names its
// type sets the kind. Later maps do not change it, and `video` counts only when the stream is
// created.
Demuxer::Stream& Demuxer::stream(uint32_t key, EsKind kind, bool video, bool known) {
    if (Stream* s = findStream(key)) {
        if (known && !s->known) {
            s->known = true;
            s->framer->setKind(kind);
        }
        return *s;
    }
    m_streams.push_back({key, known, std::make_unique<ElementaryFramer>(kind, video)});
    return m_streams.back();
}

// Notes the frames a framer has queued since `before` was taken: going from 2 to 4 adds the index
// twice. If more than 256 entries then wait, the oldest frames are dropped.
void Demuxer::collect(size_t index, size_t before) {
    const size_t now = m_streams[index].framer->queued();
    for (size_t n = before; n < now; ++n)
        m_order.push_back(index);
    while (m_order.size() - m_orderHead > kMaxOrder)
        pop();
}

void Demuxer::feed(Stream& s, std::span<const uint8_t> payload, bool packetStart, std::optional<uint64_t> pts) {
    // Found by pointer distance, so `s` must be an element of m_streams and not a copy.
    const size_t index = static_cast<size_t>(&s - m_streams.data());
    const size_t before = s.framer->queued();
    s.framer->input(payload, packetStart, pts);
    const bool finished = s.framer->queued() > before;
    // Once a payload has finished a frame, this stays true through the rest of the same packet. A
    // new packet that finishes none clears it.
    s.lastFinished = finished || (!packetStart && s.lastFinished);
    s.fed = true;
    collect(index, before);
    m_last = index;
}

void Demuxer::damageAll() {
    for (Stream& s : m_streams)
        s.framer->damage();
}

std::optional<EsFrame> Demuxer::front() const {
    // An entry whose framer has nothing queued is passed over here and discarded by pop, so both
    // settle on the same frame.
    for (size_t i = m_orderHead; i < m_order.size(); ++i) {
        const Stream& s = m_streams[m_order[i]];
        if (s.framer->queued()) {
            EsFrame frame = s.framer->front();
            frame.stream = s.key;
            return frame;
        }
    }
    return std::nullopt;
}

void Demuxer::pop() {
    while (m_orderHead < m_order.size()) {
        ElementaryFramer& framer = *m_streams[m_order[m_orderHead++]].framer;
        if (framer.queued()) {
            framer.pop();
            break;
        }
    }
    // Used entries are cleared at once when none wait. Otherwise they are erased in bulk after
    // more than 256, which spares moving the list at each pop.
    if (m_orderHead == m_order.size()) {
        m_order.clear();
        m_orderHead = 0;
    } else if (m_orderHead > kMaxOrder) {
        m_order.erase(m_order.begin(), m_order.begin() + static_cast<ptrdiff_t>(m_orderHead));
        m_orderHead = 0;
    }
}

void Demuxer::flushAll() {
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const size_t before = m_streams[i].framer->queued();
        m_streams[i].framer->flush(true);
        collect(i, before);
    }
}

// Flushes the streams that got payload since the last call, except those whose latest packet
// already finished a frame.
void Demuxer::flushFed() {
    for (size_t i = 0; i < m_streams.size(); ++i) {
        Stream& s = m_streams[i];
        if (s.fed && !s.lastFinished) {
            const size_t before = s.framer->queued();
            s.framer->flush();
            collect(i, before);
        }
        s.fed = false;
    }
}

// m_last is an index, so it stays right when m_streams grows. False comes back if nothing has been
// fed yet or the framer had nothing to flush.
bool Demuxer::flushLast() {
    if (!m_last)
        return false;
    const size_t before = m_streams[*m_last].framer->queued();
    const bool flushed = m_streams[*m_last].framer->flush();
    collect(*m_last, before);
    return flushed;
}

// ---- program streams

void ProgramStreamPacketiser::input(std::span<const uint8_t> data) {
    // Used bytes go before new ones are added. Packets returned by next() are views into m_buffer,
    // so they are void after this call.
    if (m_read > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_read));
        m_read = 0;
    }
    m_buffer.insert(m_buffer.end(), data.begin(), data.end());
}

void ProgramStreamPacketiser::reset() {
    m_buffer.clear();  // keeps its room
    m_read = 0;
    m_skipped = false;
}

// Needs four bytes from `at` on. Null means that more bytes must come before the length is known,
// and 0 that no valid packet begins here.
std::optional<size_t> ProgramStreamPacketiser::packetLength(size_t at) const {
    const size_t available = m_buffer.size() - at;
    const uint8_t code = m_buffer[at + 3];
    if (code == 0xB9)
        return 4;
    if (code == 0xBA) {
        if (available < 5)
            return std::nullopt;
        if ((m_buffer[at + 4] & 0xC0) == 0x40) {
            if (available < 14)
                return std::nullopt;
            // The low three bits give the stuffing bytes after the fixed 14, so the header takes
            // 14 to 21 bytes.
            return size_t{14} + (m_buffer[at + 13] & 7);
        }
        return (m_buffer[at + 4] & 0xF0) == 0x20 ? 12 : 0;
    }
    if (available < 6)
        return std::nullopt;
    // The field counts the bytes after itself: 2028 makes a packet of 2034 bytes.
    const size_t length = be16(&m_buffer[at + 4]);
    if (length != 0 || code < 0xE0 || code > 0xEF)
        return 6 + length;
    // A video PES of unbounded length runs to the next system start code, which no video stream holds.
    for (size_t next = Media::findStartCode(m_buffer, at + 6); next + 4 <= m_buffer.size();
         next = Media::findStartCode(m_buffer, next + 3)) {
        if (m_buffer[next + 3] >= 0xB9)
            return next - at;
    }
    // Without an end in sight it waits for more, until over 8 MiB are held; then the packet is
    // given up, which bounds the buffer.
    return available > kMaxUnboundedPes ? std::optional<size_t>(0) : std::nullopt;
}

// Returns the next packet, or null when more bytes are needed. With `partial`, a media packet may
// be handed out before all of it has arrived.
std::optional<ProgramStreamPacketiser::Packet> ProgramStreamPacketiser::next(bool partial) {
    for (;;) {
        const size_t at = Media::findStartCode(m_buffer, m_read);
        if (at + 4 > m_buffer.size()) {
            // Keeps what may be the beginning of a start code: from a code whose fourth byte is
            // still to come, or else the last two bytes, which may be "00 00". Of ten bytes
            // without a code, eight are dropped.
            const size_t keep = at < m_buffer.size() ? at : m_buffer.size() - std::min<size_t>(m_buffer.size(), 2);
            if (keep > m_read)
                m_skipped = true;
            m_read = std::max(m_read, keep);
            return std::nullopt;
        }
        if (at > m_read)
            m_skipped = true;
        m_read = at;
        const uint8_t code = m_buffer[at + 3];
        if (code < 0xB9) {  // not a system start code: we are inside damaged data
            m_read = at + 1;
            m_skipped = true;
            continue;
        }
        const auto length = packetLength(at);
        // m_read already stands at the packet, so the next call looks at it again with more data.
        if (!length)
            return std::nullopt;
        const size_t end = at + *length;
        if (*length == 0) {
            m_read = at + 1;
            m_skipped = true;
            continue;
        }
        if (end > m_buffer.size()) {
            const auto part = std::span<const uint8_t>(m_buffer).subspan(at);
            // Passed on early just for a media packet with a stated length and a header that is
            // here in full. Others wait until they are whole.
            if (!partial || !isMediaStream(code) || be16(&m_buffer[at + 4]) == 0 || !parsePesHeader(part))
                return std::nullopt;
            // A packet of 2034 bytes of which 1400 are here is returned with 634 missing. The
            // caller must take those from the next input itself, as the packetiser counts its
            // buffer as used up.
            Packet packet{part, Kind::media, m_skipped, end - m_buffer.size()};
            m_skipped = false;
            m_read = m_buffer.size();
            return packet;
        }
        // The next packet follows at once; where it does not, this one's length is damaged.
        if (end + 4 <= m_buffer.size() &&
            !(m_buffer[end] == 0 && m_buffer[end + 1] == 0 && m_buffer[end + 2] == 1 && m_buffer[end + 3] >= 0xB9)) {
            // Resumes just behind the start code and not at the stated end, so packets swallowed
            // by a wrong length are still found.
            m_read = at + 4;
            m_skipped = true;
            continue;
        }
        Kind kind = Kind::skipped;
        // The end code (0xB9) counts as media: it tells the parser that the last frames are whole.
        if (code == 0xB9 || code == 0xBC || isMediaStream(code))
            kind = Kind::media;
        else if (code <= 0xBB)
            kind = Kind::header;
        // The loss is told with the next media packet, since callers pass only those on.
        Packet packet{std::span<const uint8_t>(m_buffer).subspan(at, *length), kind, m_skipped};
        if (kind == Kind::media)
            m_skipped = false;
        m_read = end;
        return packet;
    }
}

// Where the next system start code, "00 00 01" and a byte from 0xB9 on, begins in `data`; its size when none
// does. An H.264 stream holds none: its NAL unit headers are below 0x80.
size_t findSystemCode(std::span<const uint8_t> data) {
    // A code at the very end whose fourth byte has not come yet counts as found, so it reaches the
    // packetiser and not the stream.
    for (size_t at = Quelto::Media::findStartCode(data, 0); at < data.size();
         at = Quelto::Media::findStartCode(data, at + 3))
        if (at + 3 >= data.size() || data[at + 3] >= 0xB9)
            return at;
    return data.size();
}

// Deals with leftovers before new packets: first the rest of a torn packet, then the missing bytes
// of one passed on in part, then the check that a packet follows it. What remains goes to the
// packetiser.
void ProgramStreamDemuxer::input(std::span<const uint8_t> data, bool discontinuity) {
    if (discontinuity) {
        if (m_passThrough) {
            // A camera's frame that lost bytes keeps what its stream can still cut whole; the rest of a packet
            // that was passing through goes on to its stream, which skips to its next start code, until the
            // next packet.
            for (Stream& s : m_streams)
                s.framer->cut();
            // The count of missing bytes no longer holds after a loss, so the rest of that packet
            // is bounded by the next system code instead.
            if (m_missing > 0)
                m_torn = m_passing;
            // Drops the bytes held from before the gap, so that they are not joined to those after
            // it.
            m_packetiser.reset();
        } else {
            damageAll();
        }
        m_missing = 0;
        m_checkEnd = false;
    }
    if (m_torn) {
        const size_t end = findSystemCode(data);
        if (Stream* s = findStream(*m_torn))
            feed(*s, data.first(end), false, std::nullopt);
        if (end == data.size())
            return;
        data = data.subspan(end);
        m_torn.reset();
    }
    if (m_missing > 0) {
        // With 634 bytes missing and 1000 given, 634 go to the stream and 366 go on below.
        const size_t take = std::min(m_missing, data.size());
        if (Stream* s = findStream(m_passing))
            feed(*s, data.first(take), false, std::nullopt);
        m_missing -= take;
        data = data.subspan(take);
        // If the packet ends exactly with this input, the flag stays set and the check is made on
        // the next one.
        m_checkEnd = m_missing == 0;
        if (data.empty())
            return;
    }
    // As the packetiser does for a packet it holds whole: where the next packet does not follow at once, this
    // one's length was damaged, and what it passed on may hold the headers of the packets after it.
    if (std::exchange(m_checkEnd, false) && !beginsSystemCode(data))
        cutPassing();
    m_packetiser.input(data);
    while (const auto p = m_packetiser.next(m_passThrough)) {
        packet(p->bytes, p->discontinuity);
        // A partial packet uses up the buffer, so the loop ends after it and its remaining bytes
        // are taken at the next input.
        if (p->missing > 0) {
            m_missing = p->missing;
            m_passing = p->bytes[3];
        }
    }
}

void ProgramStreamDemuxer::cutPassing() {
    if (Stream* s = findStream(m_passing))
        s->framer->damage();
    m_missing = 0;
}

void ProgramStreamDemuxer::flushFed() {
    // A packet still missing bytes is treated as cut, and its stream is marked damaged before the
    // flush.
    if (m_missing > 0)
        cutPassing();
    m_torn.reset();
    Demuxer::flushFed();
}

void ProgramStreamDemuxer::reset() {
    m_packetiser.reset();
    m_torn.reset();
    m_missing = 0;
    m_checkEnd = false;
    // Comes before the draining loop, so that frames the framers might still queue would be
    // dropped too. The streams and the kinds learned for them remain.
    damageAll();
    while (ready())
        pop();
    for (Stream& s : m_streams)
        s.fed = false;
}

void ProgramStreamDemuxer::packet(std::span<const uint8_t> bytes, bool discontinuity) {
    // Done before the packet type is looked at, so a loss is also noted when the packet is a
    // stream map.
    if (discontinuity)
        damageAll();
    const uint8_t code = bytes[3];
    if (code == 0xBC) {
        streamMap(bytes);
        return;
    }
    if (code == 0xB9) {  // MPEG_program_end_code
        flushAll();
        return;
    }
    if (!isMediaStream(code))
        return;  // pack and system headers, private streams, padding
    const bool video = code >= 0xE0;
    Stream& s = stream(code, video ? EsKind::unknown : EsKind::audio, video, false);
    const auto header = parsePesHeader(bytes);
    if (!header) {
        s.framer->damage();
        return;
    }
    feed(s, bytes.subspan(header->payloadOffset), true, header->pts);
}

void ProgramStreamDemuxer::streamMap(std::span<const uint8_t> bytes) {
    // ISO/IEC 13818-1 2.5.4.1
    if (bytes.size() < 16)
        return;
    // Bytes 8 and 9 hold the length of the descriptors, and behind those stands the length of the
    // stream list. With no descriptors that is at 10 and the entries begin at 12.
    size_t pos = 10 + size_t{be16(&bytes[8])};
    if (pos + 2 > bytes.size())
        return;
    // Clipped so that the four CRC bytes at the end are not read as an entry.
    const size_t end = std::min(pos + 2 + be16(&bytes[pos]), bytes.size() - 4);
    pos += 2;
    while (pos + 4 <= end) {
        const uint8_t type = bytes[pos];
        const uint8_t id = bytes[pos + 1];
        // Moves past the entry and its descriptors before the stream ID is tested, so that
        // `continue` cannot stall the loop.
        pos += 4 + size_t{be16(&bytes[pos + 2])};
        if (!isMediaStream(id))
            continue;
        bool known = false;
        const EsKind kind = kindOfStreamType(type, &known);
        // A type we do not cut still gives its packets, as frames of unknown type.
        stream(id, kind, known && kind != EsKind::audio, true);
    }
}

// ---- transport streams

void TransportStreamPacketiser::input(std::span<const uint8_t> data) {
    if (m_read > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_read));
        m_read = 0;
    }
    m_buffer.insert(m_buffer.end(), data.begin(), data.end());
}

std::optional<TransportStreamPacketiser::Packet> TransportStreamPacketiser::next() {
    // Less than a whole packet stays in the buffer for the next input.
    while (m_read + kPacketSize <= m_buffer.size()) {
        const size_t end = m_read + kPacketSize;
        // The sync byte must be followed by another one packet later. When the buffer ends exactly
        // with this packet there is none to compare, and the packet is accepted.
        if (m_buffer[m_read] == 0x47 && (end == m_buffer.size() || m_buffer[end] == 0x47)) {
            Packet packet{std::span<const uint8_t>(m_buffer).subspan(m_read, kPacketSize), m_skipped};
            m_skipped = false;
            m_read = end;
            return packet;
        }
        // Lost sync: look for the next sync byte that another follows a packet later.
        const auto* sync =
            static_cast<const uint8_t*>(std::memchr(&m_buffer[m_read + 1], 0x47, m_buffer.size() - m_read - 1));
        // Any 0x47 will do here, as the loop's own test then decides whether it is a real sync
        // byte.
        m_read = sync ? static_cast<size_t>(sync - m_buffer.data()) : m_buffer.size();
        m_skipped = true;
    }
    return std::nullopt;
}

void TransportStreamDemuxer::end() {
    // A stream that stops inside a packet was cut, and so was the frame that packet carried.
    if (m_packetiser.holdsPart())
        damageAll();
    flushAll();
}

// The reference leads into m_pids and is void once another new PID is added.
TransportStreamDemuxer::Pid& TransportStreamDemuxer::pidState(uint16_t pid) {
    for (Pid& p : m_pids)
        if (p.pid == pid)
            return p;
    m_pids.push_back({pid});
    return m_pids.back();
}

void TransportStreamDemuxer::input(std::span<const uint8_t> data, bool discontinuity) {
    m_packetiser.input(data);
    while (const auto p = m_packetiser.next()) {
        if (p->discontinuity || discontinuity) {
            // Spent on the first packet, so one loss does not damage the streams again at each
            // later packet of this input.
            discontinuity = false;
            damageAll();
            for (Pid& pid : m_pids) {
                // -1 accepts any counter next, and clearing inPes drops payload until a new PES
                // packet begins.
                pid.continuity = -1;
                pid.inPes = false;
            }
        }
        packet(p->bytes);
    }
}

void TransportStreamDemuxer::packet(std::span<const uint8_t> bytes) {
    // The PID has 13 bits: 0x41 0x00 gives 0x0100, with the flag bits masked off. 0x1FFF marks
    // null packets, which carry nothing.
    const uint16_t pid = static_cast<uint16_t>((bytes[1] & 0x1F) << 8 | bytes[2]);
    if (pid == 0x1FFF)
        return;
    Pid& state = pidState(pid);
    Stream* s = findStream(pid);
    if (bytes[1] & 0x80) {  // transport_error_indicator
        if (s)
            s->framer->damage();
        state.inPes = false;
        return;
    }
    const bool unitStart = (bytes[1] & 0x40) != 0;
    // Bit 1 says that an adaptation field is present, bit 0 that a payload is.
    const unsigned control = (bytes[3] >> 4) & 3;
    const int continuity = bytes[3] & 0x0F;
    size_t pos = 4;
    bool discontinuity = false;
    if (control & 2) {
        const size_t length = bytes[4];
        discontinuity = length > 0 && (bytes[5] & 0x80);
        // The length byte does not count itself: a field of 7 moves the payload to 12.
        pos += 1 + length;
        if (pos > bytes.size())
            return;
    }
    if (!(control & 1))
        return;  // no payload; the counter does not move
    if (state.continuity >= 0 && !discontinuity) {
        if (continuity == state.continuity)
            return;  // a repeated packet
        // The counter has four bits, so 0 follows 15. After a gap the rest of the PES packet is
        // dropped, unless this packet begins a new one.
        if (continuity != ((state.continuity + 1) & 0x0F)) {
            if (s)
                s->framer->damage();
            state.inPes = false;
        }
    }
    state.continuity = continuity;
    const auto payload = bytes.subspan(pos);

    // Tables are handled before streams are looked up, so a table PID is never taken for a media
    // stream.
    if (pid == 0 || (m_pmtPid && pid == *m_pmtPid)) {
        if (unitStart)
            section(pid, payload);
        return;
    }
    if (!s) {
        // Without a map, a PID whose packets begin audio or video PES packets is taken as such.
        if (m_haveMap || !unitStart || payload.size() < 4 || payload[0] || payload[1] || payload[2] != 1 ||
            !isMediaStream(payload[3]))
            return;
        const bool video = payload[3] >= 0xE0;
        s = &stream(pid, video ? EsKind::unknown : EsKind::audio, video, false);
    }
    if (bytes[3] & 0xC0)
        return;  // scrambled
    if (unitStart) {
        // The PES header must fit into this one transport packet; if it does not, the stream is
        // damaged and skipped until the next start.
        const auto header = parsePesHeader(payload);
        if (!header) {
            s->framer->damage();
            state.inPes = false;
            return;
        }
        state.inPes = true;
        feed(*s, payload.subspan(header->payloadOffset), true, header->pts);
    } else if (state.inPes) {
        feed(*s, payload, false, std::nullopt);
    }
}

void TransportStreamDemuxer::section(uint16_t pid, std::span<const uint8_t> payload) {
    // The first byte says how many bytes to skip before the section begins.
    if (payload.empty() || size_t{payload[0]} + 1 > payload.size())
        return;
    const auto sec = payload.subspan(1 + payload[0]);
    if (sec.size() < 12)
        return;
    const size_t length = size_t{static_cast<uint8_t>(sec[1] & 0x0F)} << 8 | sec[2];
    if (3 + length > sec.size() || length < 9)
        return;                         // sections spread over packets are not needed here
    // The length counts from behind its own field. For 13 the section has 16 bytes and its entries
    // end at 12, so a program table holds one entry, at 8 to 11.
    const size_t end = 3 + length - 4;  // before the CRC
    if (pid == 0 && sec[0] == 0x00) {
        for (size_t pos = 8; pos + 4 <= end; pos += 4) {
            if (be16(&sec[pos]) != 0) {  // program 0 names the network PID
                // The first real program is taken and the others are ignored.
                m_pmtPid = static_cast<uint16_t>(be16(&sec[pos + 2]) & 0x1FFF);
                break;
            }
        }
    } else if (sec[0] == 0x02) {
        // The stream entries begin after the program's own descriptors, whose length is in the low
        // 12 bits at 10.
        size_t pos = 12 + (size_t{be16(&sec[10])} & 0x0FFF);
        while (pos + 5 <= end) {
            const uint8_t type = sec[pos];
            const uint16_t es = static_cast<uint16_t>(be16(&sec[pos + 1]) & 0x1FFF);
            pos += 5 + (size_t{be16(&sec[pos + 3])} & 0x0FFF);
            if (type == 0x05 || type == 0x06)
                continue;  // private sections and private data
            bool known = false;
            const EsKind kind = kindOfStreamType(type, &known);
            stream(es, kind, known && kind != EsKind::audio, true);
        }
        // From now on packet() opens no stream by guessing, and PIDs without a stream are ignored.
        m_haveMap = true;
    }
}

}  // namespace Quelto::Demux
