#include "platform/media/VideoDepacketiser.h"

#include <algorithm>
#include <optional>

#include "platform/media/BitReader.h"
#include "platform/media/EsAnalyser.h"
#include "platform/media/StartCode.h"

namespace Quelto::Media {

namespace {

constexpr size_t kMaxVopsInPacket = 16;

bool isStartCode(std::span<const uint8_t> payload) {
    return payload.size() >= 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1;
}

// What the timing of an MPEG-4 VOP header says (ISO/IEC 14496-2, 6.2.5): the seconds that modulo_time_base
// adds and vop_time_increment, in units of the layer's vop_time_increment_resolution.
struct VopTime {
    unsigned seconds = 0;
    uint32_t increment = 0;
};

std::optional<VopTime> readVopTime(std::span<const uint8_t> vop, uint32_t resolution) {
    if (resolution == 0 || vop.size() < 5)
        return std::nullopt;
    BitReader r(vop.subspan(4));
    r.skip(2);  // vop_coding_type
    VopTime time;
    while (r.ok() && r.flag())
        ++time.seconds;
    if (!r.flag())  // marker_bit
        return std::nullopt;
    unsigned bits = 1;
    while (bits < 16 && (1u << bits) < resolution)
        ++bits;
    time.increment = r.bits(bits);
    if (!r.ok() || time.increment >= resolution)
        return std::nullopt;
    return time;
}

}  // namespace

std::unique_ptr<VideoDepacketiser> VideoDepacketiser::make(const MediaTrack& track, size_t maxParameterSets) {
    std::vector<uint8_t> sets =
        track.parameterSets.size() <= maxParameterSets ? track.parameterSets : std::vector<uint8_t>{};
    switch (track.codec) {
        case MediaCodec::h264:
            return std::make_unique<H264VideoDepacketiser>(std::move(sets));
        case MediaCodec::mpeg4:
            return std::make_unique<Mpeg4VideoDepacketiser>(std::move(sets));
        case MediaCodec::jpeg:
            return std::make_unique<JpegVideoDepacketiser>();
        default:
            return nullptr;
    }
}

// ---- H.264

H264VideoDepacketiser::H264VideoDepacketiser(std::vector<uint8_t> parameterSets)
    : m_parameterSets(std::move(parameterSets)) {
    // The sets are written behind four-byte start codes; findStartCode finds their last three bytes.
    const std::span<const uint8_t> sets = m_parameterSets;
    for (size_t at = findStartCode(sets, 0); at + 3 < sets.size();) {
        const size_t next = findStartCode(sets, at + 3);
        const std::span<const uint8_t> nal = sets.subspan(at + 3, next - at - 3);
        const size_t begin = at > 0 && sets[at - 1] == 0 ? at - 1 : at;
        const size_t end = next < sets.size() && sets[next - 1] == 0 ? next - 1 : next;
        const uint8_t type = nal[0] & 0x1F;
        if (type == static_cast<uint8_t>(H264Nal::sps) && m_sdpSps.empty()) {
            m_sdpSps = sets.subspan(begin, end - begin);
            if (const auto sps = parseH264Sps(nal)) {
                m_width = sps->width;
                m_height = sps->height;
            }
        } else if (type == static_cast<uint8_t>(H264Nal::pps) && m_sdpPps.empty()) {
            m_sdpPps = sets.subspan(begin, end - begin);
        }
        at = next;
    }
}

void H264VideoDepacketiser::begin(std::span<const uint8_t> payload, bool lossBefore) {
    m_units.reset();
    // What went before this packet in its picture was lost; the units that come whole go on.
    m_damaged = lossBefore && !H264Depacketiser::opensFrame(payload);
}

void H264VideoDepacketiser::push(std::span<const uint8_t> payload, FrameBuilder& frame) {
    if (!m_units.push(payload, frame))
        m_damaged = true;  // a unit that could not be whole was left out
}

void H264VideoDepacketiser::lost(FrameBuilder& frame) {
    m_damaged = true;
    m_units.lost(frame);  // a unit whose fragments were coming is torn
}

void H264VideoDepacketiser::ended(FrameBuilder& frame) {
    if (m_units.lost(frame))
        m_damaged = true;  // the picture ended inside a unit
}

VideoDepacketiser::Picture H264VideoDepacketiser::finish(FrameBuilder& frame) {
    Picture picture;
    const auto info = inspectH264Frame(frame.bytes(), frame.units());
    // Parameter sets in front of a P or B slice make no key frame: what a loss left of one goes in front
    // of the next picture.
    const bool predicted = info.sliceType == 0 || info.sliceType == 1;
    if (info.idr || (info.sps && info.pps && !predicted))
        picture.type = 'I';
    else if (info.sliceType == 1)
        picture.type = 'B';
    if (info.sps) {
        if (const auto sps = parseH264Sps(info.spsUnit)) {
            m_width = sps->width;
            m_height = sps->height;
        }
    }
    if (picture.type == 'I') {
        if (!info.sps)
            picture.front[0] = m_sdpSps;
        if (!info.pps)
            picture.front[1] = m_sdpPps;
    }
    picture.width = m_width;
    picture.height = m_height;
    return picture;
}

// ---- MPEG-4

Mpeg4VideoDepacketiser::Mpeg4VideoDepacketiser(std::vector<uint8_t> config) : m_config(std::move(config)) {
    learnVol(m_config);
}

void Mpeg4VideoDepacketiser::learnVol(std::span<const uint8_t> bytes) {
    if (const auto vol = parseMpeg4Vol(bytes)) {
        m_width = vol->picture.width;
        m_height = vol->picture.height;
        m_vopTimeResolution = vol->vopTimeIncrementResolution;
    }
}

// A start code of a VOP or of the headers in front of one.
bool Mpeg4VideoDepacketiser::opensPicture(std::span<const uint8_t> payload) const {
    if (!isStartCode(payload))
        return false;
    const uint8_t code = payload[3];
    return code <= 0x2F || code == 0xB0 || code == 0xB3 || code == 0xB5 || code == 0xB6;
}

void Mpeg4VideoDepacketiser::begin(std::span<const uint8_t> payload, bool) { m_damaged = !isStartCode(payload); }

void Mpeg4VideoDepacketiser::push(std::span<const uint8_t> payload, FrameBuilder& frame) {
    if (!m_damaged && !frame.append(payload))
        m_damaged = true;
}

// RFC 6416, 5.1: a packet may carry several VOPs under the time stamp of the first, as GStreamer's payloader
// sends small ones; each becomes a frame of its own, timed by its own header.
bool Mpeg4VideoDepacketiser::split(FrameBuilder& frame, uint32_t clockRate, int frameRate, const EmitAt& emit) {
    const std::span<const uint8_t> bytes = frame.bytes();
    std::array<size_t, kMaxVopsInPacket> starts{};
    size_t count = 0;
    for (size_t at = findStartCode(bytes, 0); at + 4 < bytes.size() && count < starts.size();
         at = findStartCode(bytes, at + 3))
        if (bytes[at + 3] == 0xB6)
            starts[count++] = at;
    if (count < 2)
        return false;
    if (const auto vol = parseMpeg4Vol(bytes))
        m_vopTimeResolution = vol->vopTimeIncrementResolution;
    m_scratch.assign(bytes.begin(), bytes.end());
    frame.discard();

    const std::span<const uint8_t> all = m_scratch;
    const uint32_t resolution = m_vopTimeResolution;
    const auto first = readVopTime(all.subspan(starts[0]), resolution);
    uint64_t seconds = 0;  // since the first VOP's second
    int64_t offset = 0;    // in ticks of the RTP clock
    // A VOP's data holds no start code, so the first one behind it ends it: headers in front of the next VOP
    // (a GOV, or the VOL that comes with an I-VOP) go with that VOP, as a recording that starts there needs.
    const auto pieceStart = [&](size_t i) { return i == 0 ? 0 : findStartCode(all, starts[i - 1] + 3); };
    for (size_t i = 0; i < count; ++i) {
        const size_t begin = pieceStart(i);
        const size_t end = i + 1 < count ? pieceStart(i + 1) : all.size();
        if (i > 0) {
            const auto time = readVopTime(all.subspan(starts[i]), resolution);
            if (first && time) {
                seconds += time->seconds;
                const int64_t ticks = static_cast<int64_t>(seconds * resolution + time->increment) - first->increment;
                offset = ticks * static_cast<int64_t>(clockRate) / resolution;
            } else {
                // No usable timing: space them by the frame rate.
                offset += static_cast<int64_t>(clockRate) / std::max(frameRate, 1);
            }
        }
        frame.append(all.subspan(begin, end - begin));
        emit(offset);
    }
    return true;
}

VideoDepacketiser::Picture Mpeg4VideoDepacketiser::finish(FrameBuilder& frame) {
    Picture picture;
    picture.codec = QlavVideoCodec::mpeg4;
    const auto bytes = frame.bytes();
    bool hasVol = false;
    for (size_t at = findStartCode(bytes, 0); at + 4 < bytes.size(); at = findStartCode(bytes, at + 3)) {
        const uint8_t code = bytes[at + 3];
        if (code >= 0x20 && code <= 0x2F)
            hasVol = true;
        if (code == 0xB6) {
            const unsigned vopType = bytes[at + 4] >> 6;
            picture.type = vopType == 0 ? 'I' : vopType == 2 ? 'B' : 'P';
            break;
        }
    }
    if (hasVol)
        learnVol(bytes);
    if (picture.type == 'I' && !hasVol)
        picture.front[0] = m_config;
    picture.width = m_width;
    picture.height = m_height;
    return picture;
}

// ---- JPEG

void JpegVideoDepacketiser::begin(std::span<const uint8_t> payload, bool) {
    m_scan.reset();
    m_damaged = !JpegDepacketiser::opensFrame(payload);
}

void JpegVideoDepacketiser::push(std::span<const uint8_t> payload, FrameBuilder& frame) {
    if (!m_damaged && !m_scan.push(payload, frame))
        m_damaged = true;
}

VideoDepacketiser::Picture JpegVideoDepacketiser::finish(FrameBuilder& frame) {
    m_scan.finish(frame);
    return Picture{.type = 'I', .codec = QlavVideoCodec::jpeg, .width = m_scan.width(), .height = m_scan.height()};
}

}  // namespace Quelto::Media
