/*
 * Cuts raw media content into a Track of units, one for each picture or each 20 ms of G.711 audio,
 * and notes what a sender needs beside the bytes: key units, NAL positions, header sizes, JPEG
 * tables and scan ranges. H.264 and MPEG-4 are split at the start codes that startCodes() finds,
 * JPEG by walking its marker segments, and G.711 by a fixed size. The units hold copies, so the
 * input may go away afterwards. Content that cannot be used throws std::runtime_error, and a Track
 * that is returned has at least one unit.
 */
#include "MediaContent.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace xlsim {

namespace {

constexpr std::size_t kG711PacketBytes = 160;  // 20 ms at 8000 samples a second

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Offsets of the bytes that follow each 00 00 01 start code.
std::vector<std::size_t> startCodes(std::span<const std::uint8_t> data) {
    std::vector<std::size_t> found;
    // Adding 3 to the index, rather than subtracting it from the size, keeps input shorter than
    // three bytes from wrapping around. A start code at the very end yields an offset equal to the
    // size, so callers must check before they read there.
    for (std::size_t i = 0; i + 3 <= data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            found.push_back(i + 3);
            i += 2;
        }
    }
    return found;
}

}  // namespace

const char* codecName(Codec codec) {
    switch (codec) {
        case Codec::h264:
            return "H264";
        case Codec::mpeg4:
            return "MP4V-ES";
        case Codec::jpeg:
            return "JPEG";
        case Codec::pcma:
            return "PCMA";
        case Codec::pcmu:
            return "PCMU";
    }
    return "?";
}

std::uint32_t Track::timestampStep() const {
    // The step is rounded to whole clock ticks: a 90000 Hz clock at 29.97 units a second gives
    // 3003.003, hence 3003. unitsPerSecond must be above zero.
    return static_cast<std::uint32_t>(std::lround(clockRate() / unitsPerSecond));
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Track h264Track(std::span<const std::uint8_t> annexB, double framesPerSecond) {
    Track track{.codec = Codec::h264, .unitsPerSecond = framesPerSecond, .payloadType = 96};
    const auto starts = startCodes(annexB);

    Unit unit;
    bool unitHasSlice = false;
    // Assigning a new Unit after the move is needed because a moved-from one has no dependable
    // content. The test for NALs keeps an empty unit out of the track when the content has none.
    auto finishUnit = [&] {
        if (!unit.nals.empty())
            track.units.push_back(std::move(unit));
        unit = Unit{};
        unitHasSlice = false;
    };

    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t begin = starts[i];
        // The next offset lies behind its three-byte start code, so with the next at 20 this NAL
        // ends at 17. If that start code has four bytes, the loop below trims one more zero, to
        // 16. Trimming loses no data, since a NAL unit never ends in a zero byte.
        std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 3 : annexB.size();
        while (end > begin && annexB[end - 1] == 0)  // a four-byte start code, or trailing zero bytes
            --end;
        if (end == begin)
            continue;
        // The low five bits are the NAL unit type: 0x67 gives 7, an SPS, and 0x65 gives 5, an IDR
        // slice.
        const std::uint8_t type = annexB[begin] & 0x1f;
        const bool slice = type >= 1 && type <= 5;
        // A new access unit begins with the first of these after a slice, or with a slice whose first_mb_in_slice
        // is 0, that is, whose ue(v) starts with a 1 bit (H.264, 7.4.1.2.3).
        const bool opensUnit = (type >= 6 && type <= 9) || (type >= 14 && type <= 18) ||
                               (slice && end - begin > 1 && (annexB[begin + 1] & 0x80));
        // Parameter sets and SEI ahead of a slice must stay with the picture they precede, so a
        // unit closes only once it holds a slice. SPS, PPS, IDR, P becomes two units: the first
        // three NALs, then the P slice.
        if (unitHasSlice && opensUnit)
            finishUnit();

        const std::vector<std::uint8_t> nal(annexB.begin() + static_cast<std::ptrdiff_t>(begin),
                                            annexB.begin() + static_cast<std::ptrdiff_t>(end));
        // Keeps the first SPS and then the first PPS after it, so the order is fixed as SPS, PPS.
        // Later repeats stay in their units but do not change the track.
        if ((type == 7 && track.parameterSets.empty()) || (type == 8 && track.parameterSets.size() == 1))
            track.parameterSets.push_back(nal);
        // The offset points behind the start code that is inserted next, so it must be taken
        // before the bytes grow. With a first NAL of 10 bytes the offsets are 4 and then 18.
        unit.nals.push_back({unit.bytes.size() + 4, nal.size()});
        unit.bytes.insert(unit.bytes.end(), {0, 0, 0, 1});
        unit.bytes.insert(unit.bytes.end(), nal.begin(), nal.end());
        unit.key = unit.key || type == 5;
        unitHasSlice = unitHasSlice || slice;
    }
    // No later NAL closes the last picture, so it is closed here.
    finishUnit();
    if (track.units.empty())
        fail("no H.264 NAL units in the content");
    if (track.parameterSets.size() != 2)
        fail("the H.264 content holds no SPS and PPS");
    return track;
}

Track mpeg4Track(std::span<const std::uint8_t> elementary, double framesPerSecond) {
    Track track{.codec = Codec::mpeg4, .unitsPerSecond = framesPerSecond, .payloadType = 96};
    const auto starts = startCodes(elementary);

    // Units begin at a start code; bytes ahead of the first one are dropped.
    std::size_t unitBegin = starts.empty() ? 0 : starts.front() - 3;
    bool seenVop = false;
    std::optional<std::size_t> bodyBegin;  // where the GOV or VOP starts
    bool key = false;
    auto finishUnit = [&](std::size_t end) {
        Unit unit;
        unit.bytes.assign(elementary.begin() + static_cast<std::ptrdiff_t>(unitBegin),
                          elementary.begin() + static_cast<std::ptrdiff_t>(end));
        // headerSize counts the bytes ahead of the GOV or VOP, and is 0 for a unit that starts
        // directly with one. The next unit begins where this one ends, so nothing between them is
        // lost.
        unit.headerSize = bodyBegin.value_or(unitBegin) - unitBegin;
        unit.key = key;
        track.units.push_back(std::move(unit));
        unitBegin = end;
        seenVop = false;
        bodyBegin.reset();
        key = false;
    };

    for (const std::size_t at : starts) {
        // A start code with no byte behind it reads as 0xff, which matches none of the cases
        // below.
        const std::uint8_t code = at < elementary.size() ? elementary[at] : 0xff;
        const bool header = code <= 0x2f || code == 0xb0 || code == 0xb5;  // VO, VOL, VOS, visual object
        // The finished unit has to be closed before bodyBegin is set, because closing resets it
        // and this start code already belongs to the next unit.
        if (seenVop && (header || code == 0xb3 || code == 0xb6))
            finishUnit(at - 3);
        // Only the first GOV or VOP of a unit counts, so a GOV ahead of its VOP belongs to the
        // body and not to the header.
        if ((code == 0xb3 || code == 0xb6) && !bodyBegin)
            bodyBegin = at - 3;
        if (code == 0xb6) {
            seenVop = true;
            // The coding type is in the top two bits: 0x10 gives 0, an intra picture, and 0x50
            // gives 1, a predicted one.
            key = at + 1 < elementary.size() && (elementary[at + 1] >> 6) == 0;  // vop_coding_type I
        }
    }
    // Headers that follow the last VOP without a picture of their own form no unit.
    if (seenVop)
        finishUnit(elementary.size());
    if (track.units.empty())
        fail("no MPEG-4 VOP in the content");
    const Unit& first = track.units.front();
    if (first.headerSize == 0)
        fail("the MPEG-4 content does not start with its VOL header");
    // The configuration is the header part of the first unit, which is why that unit must not
    // start directly with a GOV or VOP.
    track.config.assign(first.bytes.begin(), first.bytes.begin() + static_cast<std::ptrdiff_t>(first.headerSize));
    return track;
}

namespace {

// Reads one baseline JPEG picture starting at `at` (its SOI); answers the picture and the offset behind its EOI.
std::pair<Unit, std::size_t> readJpeg(std::span<const std::uint8_t> data, std::size_t at) {
    const std::size_t soi = at;
    if (at + 2 > data.size() || data[at] != 0xff || data[at + 1] != 0xd8)
        fail("JPEG content: no SOI where a picture should start");
    at += 2;

    JpegPicture picture;
    std::vector<std::uint8_t> tableOf(4 * 64);
    bool haveTable[4] = {};
    int tableOfComponent[3] = {-1, -1, -1};
    bool haveFrame = false;
    // Each turn starts with the position on the 0xff of a marker and handles one segment; the
    // start of scan ends the loop.
    for (;;) {
        if (at + 2 > data.size() || data[at] != 0xff)
            fail("JPEG content: broken marker segment");
        while (at + 2 < data.size() && data[at + 1] == 0xff)  // fill bytes
            ++at;
        if (at + 4 > data.size())
            fail("JPEG content: broken marker segment");
        const std::uint8_t marker = data[at + 1];
        const std::size_t length = (std::size_t{data[at + 2]} << 8) | data[at + 3];
        const std::size_t body = at + 4;
        // The length counts its own two bytes but not the marker. A segment with a single table
        // has length 67, so it ends at 69 from the marker, exactly 65 bytes behind the body.
        const std::size_t next = at + 2 + length;
        if (length < 2 || next > data.size())
            fail("JPEG content: marker segment runs past the end");
        if (marker == 0xdb) {
            // One segment may hold several tables, each a byte with precision and number followed
            // by 64 values. A number defined again replaces the earlier table.
            for (std::size_t p = body; p < next;) {
                const int precision = data[p] >> 4;
                const int id = data[p] & 0x0f;
                if (precision != 0 || id > 3 || p + 65 > next)
                    fail("JPEG content: only 8-bit quantisation tables travel in RTP");
                std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(p + 1), 64,
                            tableOf.begin() + static_cast<std::ptrdiff_t>(id * 64));
                haveTable[id] = true;
                p += 65;
            }
        } else if (marker == 0xc0 || marker == 0xc1) {
            // Length 17 covers the fixed fields and three components of three bytes, so the reads
            // below, up to the third table number at offset 14 of the body, stay inside the
            // segment.
            if (length < 8 + 3 * 3 || data[body + 5] != 3)
                fail("JPEG content: RTP carries three-component pictures only");
            picture.height = static_cast<std::uint16_t>((data[body + 1] << 8) | data[body + 2]);
            picture.width = static_cast<std::uint16_t>((data[body + 3] << 8) | data[body + 4]);
            const std::uint8_t lumaSampling = data[body + 7];
            // The mask keeps the number within the four table slots.
            for (int c = 0; c < 3; ++c)
                tableOfComponent[c] = data[body + 8 + 3 * static_cast<std::size_t>(c)] & 0x03;
            if (data[body + 10] != 0x11 || data[body + 13] != 0x11)
                fail("JPEG content: chroma must be sampled once per block");
            // The high digit is the horizontal and the low digit the vertical sampling factor:
            // 0x21 is 4:2:2 and 0x22 is 4:2:0, types 0 and 1 of RFC 2435.
            if (lumaSampling == 0x21)
                picture.type = 0;
            else if (lumaSampling == 0x22)
                picture.type = 1;
            else
                fail("JPEG content: RTP carries 4:2:2 and 4:2:0 pictures only");
            haveFrame = true;
        } else if (marker == 0xdd) {
            if (length < 4)
                fail("JPEG content: short restart interval segment");
            picture.restartInterval = static_cast<std::uint16_t>((data[body] << 8) | data[body + 1]);
        } else if (marker >= 0xc2 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            // The three markers left out of this range are not frame headers; 0xc4, for one, holds
            // Huffman tables and is skipped like other segments.
            fail("JPEG content: only baseline pictures travel in RTP");
        } else if (marker == 0xda) {
            // The entropy-coded data begins directly behind the scan header.
            at = next;
            break;
        }
        at = next;
    }
    // This must come before the table checks: without a frame header the component tables are
    // still -1 and would index outside haveTable.
    if (!haveFrame)
        fail("JPEG content: no frame header before the scan");
    // RTP gives each side in one byte as a count of 8-pixel blocks, so 255 * 8 = 2040 is the
    // largest.
    if (picture.width == 0 || picture.height == 0 || picture.width > 2040 || picture.height > 2040)
        fail("JPEG content: RTP carries pictures up to 2040 pixels a side");
    if (tableOfComponent[1] != tableOfComponent[2] || !haveTable[tableOfComponent[0]] ||
        !haveTable[tableOfComponent[1]])
        fail("JPEG content: the components name missing quantisation tables");
    // Two tables go out, 128 bytes in all: luma first, then the one that both chroma components
    // share.
    for (const int c : {0, 1}) {
        const auto table = tableOf.begin() + tableOfComponent[c] * 64;
        picture.tables.insert(picture.tables.end(), table, table + 64);
    }
    // RFC 2435 marks pictures with restart intervals by adding 64 to the type, so 4:2:0 becomes
    // 65.
    if (picture.restartInterval)
        picture.type += 64;

    // The entropy-coded data runs to the first marker that is neither a stuffed 00 nor a restart marker.
    const std::size_t scanBegin = at;
    while (at + 1 < data.size() &&
           !(data[at] == 0xff && data[at + 1] != 0 && (data[at + 1] < 0xd0 || data[at + 1] > 0xd7)))
        ++at;
    // Any other marker here, such as that of a second scan, is refused, and so is data that runs
    // out before a marker.
    if (at + 1 >= data.size() || data[at + 1] != 0xd9)
        fail("JPEG content: the scan does not end in EOI");
    // The position is relative to the SOI because the unit's bytes start there. With the SOI at
    // 1000, the scan at 1623 and the EOI at 9623, it is offset 623 and size 8000.
    picture.scan = {scanBegin - soi, at - scanBegin};

    Unit unit;
    unit.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(soi),
                      data.begin() + static_cast<std::ptrdiff_t>(at + 2));
    unit.jpeg = std::move(picture);
    unit.key = true;
    return {std::move(unit), at + 2};
}

}  // namespace

Track jpegTrack(std::span<const std::uint8_t> pictures, double framesPerSecond) {
    Track track{.codec = Codec::jpeg, .unitsPerSecond = framesPerSecond, .payloadType = 26};
    std::size_t at = 0;
    while (at < pictures.size()) {
        auto [unit, next] = readJpeg(pictures, at);
        track.units.push_back(std::move(unit));
        at = next;
        // Any bytes other than 0xff are skipped, so padding behind the last picture ends the loop
        // cleanly, while the first picture has to start at byte 0.
        while (at < pictures.size() && pictures[at] != 0xff)  // padding between pictures
            ++at;
    }
    if (track.units.empty())
        fail("no JPEG picture in the content");
    return track;
}

Track g711Track(Codec law, std::span<const std::uint8_t> samples) {
    if (law != Codec::pcma && law != Codec::pcmu)
        fail("G.711 is A-law or mu-law");
    // Static payload types of RFC 3551: 8 PCMA, 0 PCMU.
    Track track{.codec = law, .unitsPerSecond = 50, .payloadType = law == Codec::pcma ? 8 : 0};
    // Both laws use one byte a sample, so 50 units of 160 bytes make one second. A remainder
    // shorter than a packet is dropped: 400 bytes give two units and leave out 80.
    for (std::size_t at = 0; at + kG711PacketBytes <= samples.size(); at += kG711PacketBytes) {
        Unit unit;
        unit.bytes.assign(samples.begin() + static_cast<std::ptrdiff_t>(at),
                          samples.begin() + static_cast<std::ptrdiff_t>(at + kG711PacketBytes));
        unit.key = true;
        track.units.push_back(std::move(unit));
    }
    if (track.units.empty())
        fail("less than 20 ms of G.711 in the content");
    return track;
}

}  // namespace xlsim
