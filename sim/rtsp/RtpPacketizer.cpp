/*
 * Cuts one unit of a track into RTP payloads and writes the 12-byte header that goes in front of
 * each. packetize picks a cutter by codec; the cutter calls the sink once per payload, in stream
 * order, with a head built here and a body that points into the unit. Nothing is kept between
 * calls, so sequence numbers, time stamps and packet faults are the caller's. The head's buffer is
 * reused for the next payload, so a sink must copy what it wants to keep.
 */
#include "RtpPacketizer.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace xlsim {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Writes network byte order whatever the host's is. Bits above the lower 16 are dropped.
void put16(std::uint8_t* out, unsigned value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}

void put32(std::uint8_t* out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out + 2, value & 0xffff);
}

// Parameter sets that must stay out of band are filtered before cutting starts, so that the marker
// falls on the last payload that is really sent.
void packetizeH264(const Track& track, const Unit& unit, std::size_t maxPayload, bool aggregate,
                   const PayloadSink& sink) {
    std::vector<Bytes> nals;
    for (const Range& range : unit.nals) {
        const Bytes nal(unit.bytes.data() + range.offset, range.size);
        // The type is in the first byte, so a range must hold at least one byte.
        const int type = nal[0] & 0x1f;
        if (!track.parameterSetsInBand && (type == 7 || type == 8))
            continue;
        nals.push_back(nal);
    }

    std::vector<std::uint8_t> head;
    for (std::size_t i = 0; i < nals.size();) {
        // STAP-A (RFC 6184, 5.7.1): one byte of NAL header, then each unit behind its 16-bit size.
        std::size_t count = 0;
        // Starts at 1 for the aggregate's own header. Units of 10, 4 and 1300 bytes need 1 + 12 +
        // 6 + 1302 = 1321 bytes, which fits in 1400.
        std::size_t size = 1;
        while (aggregate && i + count < nals.size() && size + 2 + nals[i + count].size() <= maxPayload) {
            size += 2 + nals[i + count].size();
            ++count;
        }
        // An aggregate of one would only add three bytes, so a lone unit goes on below; i has not
        // moved yet.
        if (count >= 2) {
            std::uint8_t forbidden = 0;
            std::uint8_t nri = 0;
            head.assign(1, 0);
            for (std::size_t k = i; k < i + count; ++k) {
                forbidden |= nals[k][0] & 0x80;
                // The aggregate takes the highest NRI of its units, and F if one of them has it.
                nri = std::max<std::uint8_t>(nri, nals[k][0] & 0x60);
                const std::size_t at = head.size();
                head.resize(at + 2);
                put16(head.data() + at, static_cast<unsigned>(nals[k].size()));
                head.insert(head.end(), nals[k].begin(), nals[k].end());
            }
            head[0] = static_cast<std::uint8_t>(forbidden | nri | 24);
            i += count;
            sink(head, {}, i == nals.size());
            continue;
        }

        const Bytes nal = nals[i++];
        const bool last = i == nals.size();
        if (nal.size() <= maxPayload) {
            sink({}, nal, last);
            continue;
        }
        // FU-A (RFC 6184, 5.8): the NAL header's bits spread over the FU indicator and FU header.
        const std::size_t chunk = maxPayload - 2;
        // Starts behind the NAL header, whose bits travel in fu. With maxPayload 1400 a unit of
        // 3000 bytes goes out as 1398, 1398 and 203 bytes. maxPayload must be above 2 for the step
        // to advance.
        for (std::size_t at = 1; at < nal.size(); at += chunk) {
            const std::size_t n = std::min(chunk, nal.size() - at);
            const bool start = at == 1;
            const bool end = at + n == nal.size();
            const std::array<std::uint8_t, 2> fu = {
                static_cast<std::uint8_t>((nal[0] & 0xe0) | 28),
                static_cast<std::uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1f))};
            sink(fu, nal.subspan(at, n), last && end);
        }
    }
}

// RFC 3016, 3.2: a VOP and the headers in front of it, cut anywhere; the marker ends the VOP.
void packetizeMpeg4(const Track& track, const Unit& unit, std::size_t maxPayload, const PayloadSink& sink) {
    Bytes body(unit.bytes);
    if (!track.parameterSetsInBand)
        body = body.subspan(unit.headerSize);
    for (std::size_t at = 0; at < body.size(); at += maxPayload) {
        const std::size_t n = std::min(maxPayload, body.size() - at);
        sink({}, body.subspan(at, n), at + n == body.size());
    }
}

// RFC 2435, 3.1: the main JPEG header in each packet, the restart header with restart markers, and in the first
// packet the quantisation tables, since Q is 255.
void packetizeJpeg(const Unit& unit, std::size_t maxPayload, const PayloadSink& sink) {
    const JpegPicture& picture = *unit.jpeg;
    const Bytes scan(unit.bytes.data() + picture.scan.offset, picture.scan.size);
    const bool restart = picture.type >= 64;
    std::vector<std::uint8_t> head;
    // An empty scan still gets one packet with the headers and tables; n is then 0 and the break
    // below ends the loop.
    for (std::size_t at = 0; at < scan.size() || at == 0;) {
        head.assign(8, 0);
        // The fragment offset is a 24-bit byte position in the scan, headers not counted.
        head[1] = static_cast<std::uint8_t>(at >> 16);
        head[2] = static_cast<std::uint8_t>(at >> 8);
        head[3] = static_cast<std::uint8_t>(at);
        head[4] = picture.type;
        head[5] = 255;
        // Sizes travel in blocks of 8 pixels, in one byte: 1920 becomes 240, and 2040 is the
        // largest that fits.
        head[6] = static_cast<std::uint8_t>(picture.width / 8);
        head[7] = static_cast<std::uint8_t>(picture.height / 8);
        if (restart) {
            // Packets do not follow the restart intervals: F and L set, count 0x3FFF (RFC 2435, 3.1.7).
            head.insert(head.end(), {static_cast<std::uint8_t>(picture.restartInterval >> 8),
                                     static_cast<std::uint8_t>(picture.restartInterval), 0xff, 0xff});
        }
        if (at == 0) {
            head.insert(head.end(), {0, 0, 0, 0});
            put16(head.data() + head.size() - 2, static_cast<unsigned>(picture.tables.size()));
            head.insert(head.end(), picture.tables.begin(), picture.tables.end());
        }
        // At least one byte must be left for the scan, or the offset would not move. With restart
        // header and two tables the first head takes 8 + 4 + 4 + 128 = 144 bytes.
        if (head.size() >= maxPayload)
            throw std::runtime_error("the MTU is too small for the JPEG headers");
        const std::size_t n = std::min(maxPayload - head.size(), scan.size() - at);
        sink(head, scan.subspan(at, n), at + n == scan.size());
        at += n;
        if (n == 0)
            break;
    }
}

}  // namespace

void packetize(const Track& track, const Unit& unit, std::size_t maxPayload, bool aggregate, const PayloadSink& sink) {
    switch (track.codec) {
        case Codec::h264:
            packetizeH264(track, unit, maxPayload, aggregate, sink);
            break;
        case Codec::mpeg4:
            packetizeMpeg4(track, unit, maxPayload, sink);
            break;
        case Codec::jpeg:
            packetizeJpeg(unit, maxPayload, sink);
            break;
        case Codec::pcma:
        case Codec::pcmu:
            // Samples go out whole, without regard to maxPayload. The marker means the start of a
            // talkspurt for audio, which the caller knows.
            sink({}, unit.bytes, false);
            break;
    }
}

void writeRtpHeader(std::uint8_t* out, bool marker, int payloadType, std::uint16_t sequence, std::uint32_t timestamp,
                    std::uint32_t ssrc) {
    out[0] = 0x80;  // version 2
    out[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7f));
    put16(out + 2, sequence);
    put32(out + 4, timestamp);
    put32(out + 8, ssrc);
}

}  // namespace xlsim
