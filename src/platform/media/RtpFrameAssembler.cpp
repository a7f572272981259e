#include "platform/media/RtpFrameAssembler.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/media/BitReader.h"
#include "platform/media/EsAnalyser.h"
#include "platform/media/QlavFrame.h"
#include "platform/media/RtpDepacketiser.h"
#include "platform/media/RtpPacket.h"
#include "platform/media/StartCode.h"
#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Media {

namespace {

constexpr uint8_t kVideoAttribute = 50;
constexpr size_t kParameterRoom = 256;  // headroom for parameter sets put in front of a key frame
constexpr size_t kMaxVopsInPacket = 16;
// A pause: no packet for this many frame intervals, and at least this long, at most that.
constexpr uint64_t kPauseIntervals = 3;
constexpr uint64_t kMinPauseMs = 100;
constexpr uint64_t kMaxPauseMs = 3000;

bool powerOfTwoOrThousands(uint64_t n) { return (n & (n - 1)) == 0 || n % 1024 == 0; }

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

// Whether a payload can begin a new MPEG-4 picture: a start code of a VOP or of the headers in front of one.
bool opensMpeg4Picture(std::span<const uint8_t> payload) {
    if (payload.size() < 4 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1)
        return false;
    const uint8_t code = payload[3];
    return code <= 0x2F || code == 0xB0 || code == 0xB3 || code == 0xB5 || code == 0xB6;
}

}  // namespace

struct RtpFrameAssembler::Track {
    explicit Track(const MediaTrack& description, size_t minCapacity)
        : desc(description), builder(minCapacity, kMaxFrameSize, QlavFrameHeader::kMaxSize + kParameterRoom) {}

    MediaTrack desc;
    RtpReorderer order;
    // time
    bool timed = false;
    uint32_t lastTimestamp = 0;
    int64_t extended = 0;
    int64_t first = 0;
    // What ends a picture. Most servers mark the last packet of each (RFC 6184, 5.1; RFC 6416, 5.1); some
    // mark every slice, or the first packet, and only the time stamp tells. Until the first key frame has
    // gone by, which would have shown such a marker, pictures wait for the next time stamp.
    enum class Delimit { learning, marker, timeStamp };
    Delimit delimit = Delimit::learning;
    // the frame being gathered
    bool inFrame = false;
    uint32_t frameTimestamp = 0;
    int64_t frameTime = 0;
    bool damaged = false;         // MPEG-4, JPEG: it has a hole and goes; H.264: it lost a packet
    bool marked = false;          // the last packet of the frame so far carried the marker
    bool closedAtMarker = false;  // the last frame ended at its marker, and no packet has come since
    bool gone = false;            // the picture of frameTimestamp went, at its marker or a pause; none has begun
    int64_t step = 0;             // the time stamp step between the last two pictures
    FrameBuilder builder;
    H264Depacketiser h264;
    JpegDepacketiser jpeg;
    uint32_t sequence = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> parameterSets;
    std::span<const uint8_t> sdpSps, sdpPps;  // H.264: each behind its start code, within parameterSets
    uint32_t vopTimeResolution = 0;           // MPEG-4: of the last video object layer seen
    std::vector<uint8_t> scratch;             // MPEG-4: the VOPs of one packet while they are taken apart

    int64_t milliseconds(int64_t time) const {
        const int64_t elapsed = time - first;
        return elapsed <= 0 ? 0 : elapsed * 1000 / std::max<uint32_t>(desc.clockRate, 1);
    }
};

RtpFrameAssembler::RtpFrameAssembler() = default;
RtpFrameAssembler::~RtpFrameAssembler() = default;

bool RtpFrameAssembler::init(std::span<const MediaTrack> tracks, std::string* why) {
    m_video.reset();
    m_audio.reset();
    clear();
    const auto video = std::find_if(tracks.begin(), tracks.end(), [](const MediaTrack& t) { return t.video; });
    if (video == tracks.end()) {
        if (why)
            *why = "no video track";
        return false;
    }
    if (video->codec != MediaCodec::h264 && video->codec != MediaCodec::mpeg4 && video->codec != MediaCodec::jpeg) {
        if (why)
            *why = video->codecName.empty() ? "payload type " + std::to_string(video->payloadType) : video->codecName;
        return false;
    }
    m_video = std::make_unique<Track>(*video, 16 * 1024);
    m_video->parameterSets = video->parameterSets;
    if (m_video->parameterSets.size() > kParameterRoom)
        m_video->parameterSets.clear();
    if (video->codec == MediaCodec::h264) {
        // The sets are written behind four-byte start codes; findStartCode finds their last three bytes.
        const std::span<const uint8_t> sets = m_video->parameterSets;
        for (size_t at = findStartCode(sets, 0); at + 3 < sets.size();) {
            const size_t next = findStartCode(sets, at + 3);
            const std::span<const uint8_t> nal = sets.subspan(at + 3, next - at - 3);
            const size_t begin = at > 0 && sets[at - 1] == 0 ? at - 1 : at;
            const size_t end = next < sets.size() && sets[next - 1] == 0 ? next - 1 : next;
            const uint8_t type = nal[0] & 0x1F;
            if (type == static_cast<uint8_t>(H264Nal::sps) && m_video->sdpSps.empty()) {
                m_video->sdpSps = sets.subspan(begin, end - begin);
                if (const auto sps = parseH264Sps(nal)) {
                    m_video->width = sps->width;
                    m_video->height = sps->height;
                }
            } else if (type == static_cast<uint8_t>(H264Nal::pps) && m_video->sdpPps.empty()) {
                m_video->sdpPps = sets.subspan(begin, end - begin);
            }
            at = next;
        }
    } else if (video->codec == MediaCodec::mpeg4) {
        if (const auto vol = parseMpeg4Vol(m_video->parameterSets)) {
            m_video->width = vol->picture.width;
            m_video->height = vol->picture.height;
            m_video->vopTimeResolution = vol->vopTimeIncrementResolution;
        }
    }
    const auto audio = std::find_if(tracks.begin(), tracks.end(), [](const MediaTrack& t) {
        return !t.video && (t.codec == MediaCodec::pcma || t.codec == MediaCodec::pcmu);
    });
    if (audio != tracks.end() && audio->payloadType != video->payloadType)
        m_audio = std::make_unique<Track>(*audio, 2048);
    return true;
}

int RtpFrameAssembler::put(std::span<const uint8_t> data, uint64_t nowMs) {
    if (!m_video)
        return kFailed;
    m_nowMs = nowMs;
    if (!data.empty() && data[0] == '$') {
        while (data.size() >= 4 && data[0] == '$') {
            const size_t length = size_t{data[2]} << 8 | data[3];
            if (4 + length > data.size())
                break;  // a torn record: the rest is stray
            putPacket(data.subspan(4, length));
            data = data.subspan(4 + length);
        }
    } else {
        putPacket(data);
    }
    return m_readyCount ? kFramesReady : kNeedMore;
}

void RtpFrameAssembler::putPacket(std::span<const uint8_t> packet) {
    const auto rtp = parseRtp(packet);
    if (!rtp || rtp->version != 2)
        return;
    Track* track = nullptr;
    if (rtp->payloadType == m_video->desc.payloadType)
        track = m_video.get();
    else if (m_audio && rtp->payloadType == m_audio->desc.payloadType)
        track = m_audio.get();
    if (track)
        reorder(*track, packet, *rtp);
}

void RtpFrameAssembler::reorder(Track& t, std::span<const uint8_t> packet, const RtpPacket& rtp) {
    t.order.put(packet, rtp, m_nowMs, [&](const RtpPacket& due, uint32_t lost) { take(t, due, lost); });
}

void RtpFrameAssembler::take(Track& t, const RtpPacket& rtp, uint32_t lost) {
    if (lost == RtpReorderer::kUnknownLoss && t.timed) {
        // Its time stamps start anywhere: the first packet comes a frame (or, for G.711, its samples) later.
        const uint32_t step = &t == m_audio.get() ? static_cast<uint32_t>(rtp.payload.size())
                                                  : t.desc.clockRate / static_cast<uint32_t>(std::max(m_frameRate, 1));
        t.lastTimestamp = rtp.timestamp - step;
    }
    deliver(t, rtp, lost);
}

bool RtpFrameAssembler::expire(uint64_t nowMs) {
    for (Track* t : {m_video.get(), m_audio.get()})
        if (t)
            t->order.expire(nowMs, [&](const RtpPacket& due, uint32_t lost) { take(*t, due, lost); });
    return m_readyCount > 0;
}

std::optional<uint64_t> RtpFrameAssembler::deadline() const {
    std::optional<uint64_t> due;
    for (const Track* t : {m_video.get(), m_audio.get()})
        if (const std::optional<uint64_t> own = t ? t->order.deadline() : std::nullopt)
            due = due ? std::min(*due, *own) : *own;
    return due;
}

void RtpFrameAssembler::delimitByTime(Track& t) {
    if (t.delimit == Track::Delimit::timeStamp)
        return;
    t.delimit = Track::Delimit::timeStamp;
    Bascor::logInfo(__FILE__, __LINE__, __func__,
                    "channel %d: the server marks packets inside its pictures; the time stamp ends them\n", m_channel);
}

void RtpFrameAssembler::deliver(Track& t, const RtpPacket& packet, uint32_t lost) {
    const RtpPacket* rtp = &packet;
    if (!t.timed) {
        t.timed = true;
        t.extended = t.first = rtp->timestamp;
    } else {
        t.extended += static_cast<int32_t>(rtp->timestamp - t.lastTimestamp);
    }
    t.lastTimestamp = rtp->timestamp;

    if (&t == m_audio.get()) {  // every G.711 packet is a frame of its own
        if (!rtp->payload.empty())
            emitAudio(t, rtp->payload, t.extended);
        return;
    }
    const bool lossBefore = lost != 0;
    if (lossBefore && lost != RtpReorderer::kUnknownLoss)
        m_lostPackets += lost;
    const auto payload = rtp->payload;
    const bool h264 = t.desc.codec == MediaCodec::h264;
    // A packet of the time of a picture that has gone, which cannot begin one, is the rest of that picture: it
    // went on without it, since a frame of its own would be the same picture torn in two. Right after the
    // marker that ended it, the server marks inside its pictures.
    const bool closedAtMarker = std::exchange(t.closedAtMarker, false);
    if (t.gone && rtp->timestamp == t.frameTimestamp && !canOpen(t, payload)) {
        if (closedAtMarker && !lossBefore)
            delimitByTime(t);
        return;
    }
    t.gone = false;
    // Some servers mark every slice, or a stream's first packet, so a packet of the same time after a marker
    // goes on with the picture. After a marker, what can only begin a new picture does, for cameras whose
    // time stamps stand still.
    const bool newPicture = t.inFrame && (rtp->timestamp != t.frameTimestamp || (t.marked && opensPicture(t, payload)));
    if (t.inFrame && t.marked && !newPicture)
        delimitByTime(t);
    // A loss right after a marker belongs to the next picture, unless this server's markers have been seen
    // inside pictures: then it may have been the end of this one.
    if (lossBefore && t.inFrame && !(newPicture && t.marked && t.delimit != Track::Delimit::timeStamp)) {
        t.damaged = true;
        if (h264)
            t.h264.lost(t.builder);  // a unit whose fragments were coming is torn
    }
    if (newPicture)
        completeVideo(t);
    t.marked = false;
    if (!t.inFrame) {
        t.inFrame = true;
        if (t.timed && t.extended > t.frameTime)
            t.step = t.extended - t.frameTime;
        t.frameTimestamp = rtp->timestamp;
        t.frameTime = t.extended;
        t.h264.reset();
        t.jpeg.reset();
        switch (t.desc.codec) {
            case MediaCodec::h264:
                // What went before this packet in its picture was lost; the units that come whole go on.
                t.damaged = lossBefore && !H264Depacketiser::opensFrame(payload);
                break;
            case MediaCodec::jpeg:
                t.damaged = !JpegDepacketiser::opensFrame(payload);
                break;
            default:
                t.damaged = payload.size() < 4 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1;
                break;
        }
    }
    if (h264) {
        if (!t.h264.push(payload, t.builder))
            t.damaged = true;  // a unit that could not be whole was left out
    } else if (!t.damaged) {
        const bool whole =
            t.desc.codec == MediaCodec::jpeg ? t.jpeg.push(payload, t.builder) : t.builder.append(payload);
        if (!whole)
            t.damaged = true;
    }
    if (rtp->marker) {
        // A JPEG picture ends at its marker (RFC 2435, 3), and so do the others of a server that marks them.
        if (t.desc.codec == MediaCodec::jpeg || t.delimit == Track::Delimit::marker) {
            completeVideo(t);
            t.closedAtMarker = true;
            t.gone = t.desc.codec != MediaCodec::jpeg;
        } else {
            t.marked = true;
        }
    }
}

bool RtpFrameAssembler::canOpen(const Track& t, std::span<const uint8_t> payload) {
    return t.desc.codec == MediaCodec::h264 ? H264Depacketiser::opensFrame(payload) : opensMpeg4Picture(payload);
}

bool RtpFrameAssembler::opensPicture(const Track& t, std::span<const uint8_t> payload) {
    if (t.desc.codec == MediaCodec::h264)
        return H264Depacketiser::opensFrame(payload) && holdsPicture(t);
    return opensMpeg4Picture(payload) && holdsPicture(t);
}

bool RtpFrameAssembler::holdsPicture(const Track& t) {
    switch (t.desc.codec) {
        case MediaCodec::h264:
            return h264HoldsSlice(t.builder.bytes());
        case MediaCodec::mpeg4:
            return mpeg4HoldsVop(t.builder.bytes());
        default:
            return true;
    }
}

bool RtpFrameAssembler::finish() {
    // What waits for a packet that can no longer come goes on without it.
    for (Track* t : {m_video.get(), m_audio.get()})
        if (t)
            t->order.drain([&](const RtpPacket& due, uint32_t lost) { deliver(*t, due, lost); });
    if (m_video && m_video->inFrame && m_video->desc.codec != MediaCodec::jpeg)
        completeVideo(*m_video);
    return m_readyCount > 0;
}

uint64_t RtpFrameAssembler::pauseMs() const {
    const Track& t = *m_video;
    const uint32_t rate = std::max<uint32_t>(t.desc.clockRate, 1);
    const uint64_t intervalMs = t.step > 0 ? static_cast<uint64_t>(t.step) * 1000 / rate
                                           : 1000 / static_cast<uint64_t>(std::clamp(m_frameRate, 1, 1000));
    return std::clamp(kPauseIntervals * intervalMs, kMinPauseMs, kMaxPauseMs);
}

bool RtpFrameAssembler::idle(uint64_t quietMs) {
    if (!m_video || quietMs < pauseMs())
        return m_readyCount > 0;
    Track& t = *m_video;
    for (Track* track : {m_video.get(), m_audio.get()})
        if (track)
            track->order.drain([&](const RtpPacket& due, uint32_t lost) { deliver(*track, due, lost); });
    // Where the time stamp ends pictures, nothing but the next one or a pause can tell. A picture whose marker
    // has yet to come, or a unit its last fragment, is not over while its packets may only be late; once the
    // pause is long, they were lost.
    const bool waits = t.delimit == Track::Delimit::marker || t.h264.inFragment();
    if (t.inFrame && t.desc.codec != MediaCodec::jpeg && (!waits || quietMs >= kMaxPauseMs)) {
        completeVideo(t);
        t.gone = true;
    }
    return m_readyCount > 0;
}

uint64_t RtpFrameAssembler::idleDueMs(uint64_t quietMs) const {
    if (!m_video || m_video->delimit == Track::Delimit::marker || m_video->desc.codec == MediaCodec::jpeg)
        return 0;
    const uint64_t pause = pauseMs();
    return quietMs < pause ? pause - quietMs : pause;
}

void RtpFrameAssembler::completeVideo(Track& t) {
    t.inFrame = false;
    t.marked = false;
    // A unit whose last fragment has not come is torn, whatever ended the picture.
    if (t.desc.codec == MediaCodec::h264 && t.h264.lost(t.builder))
        t.damaged = true;
    const bool partial = t.damaged && t.desc.codec == MediaCodec::h264;
    if ((t.damaged && !partial) || t.builder.overflowed() || t.builder.empty()) {
        if (t.damaged || t.builder.overflowed())
            ++m_dropped;
        t.builder.discard();
        return;
    }
    if (!holdsPicture(t)) {
        // Parameter sets alone, at a time of their own or all that a loss left of a picture: they go in front
        // of the next picture.
        return;
    }
    if (partial && powerOfTwoOrThousands(++m_partial))
        Bascor::logWarn(__FILE__, __LINE__, __func__,
                        "channel %d: %llu pictures lost packets (%llu packets lost); their whole NAL units went on\n",
                        m_channel, static_cast<unsigned long long>(m_partial),
                        static_cast<unsigned long long>(m_lostPackets));
    if (t.desc.codec == MediaCodec::mpeg4 && splitVops(t))
        return;
    finishVideo(t, t.frameTime);
}

// RFC 6416, 5.1: a packet may carry several VOPs under the time stamp of the first, as GStreamer's payloader
// sends small ones; each becomes a frame of its own, timed by its own header.
bool RtpFrameAssembler::splitVops(Track& t) {
    const std::span<const uint8_t> bytes = t.builder.bytes();
    std::array<size_t, kMaxVopsInPacket> starts{};
    size_t count = 0;
    for (size_t at = findStartCode(bytes, 0); at + 4 < bytes.size() && count < starts.size();
         at = findStartCode(bytes, at + 3))
        if (bytes[at + 3] == 0xB6)
            starts[count++] = at;
    if (count < 2)
        return false;
    if (const auto vol = parseMpeg4Vol(bytes))
        t.vopTimeResolution = vol->vopTimeIncrementResolution;
    t.scratch.assign(bytes.begin(), bytes.end());
    t.builder.discard();

    const std::span<const uint8_t> all = t.scratch;
    const uint32_t resolution = t.vopTimeResolution;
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
                offset = ticks * static_cast<int64_t>(t.desc.clockRate) / resolution;
            } else {
                // No usable timing: space them by the frame rate.
                offset += static_cast<int64_t>(t.desc.clockRate) / std::max(m_frameRate, 1);
            }
        }
        t.builder.append(all.subspan(begin, end - begin));
        finishVideo(t, t.frameTime + offset);
    }
    return true;
}

void RtpFrameAssembler::finishVideo(Track& t, int64_t time) {
    uint8_t type = 'P';
    QlavVideoCodec codec = QlavVideoCodec::h264;
    // What goes in front of a key frame: the description's parameter sets where the stream left them out, and
    // each once.
    std::array<std::span<const uint8_t>, 2> front{};
    if (t.desc.codec == MediaCodec::h264) {
        const auto info = inspectH264Frame(t.builder.bytes(), t.builder.units());
        // Parameter sets in front of a P or B slice make no key frame: what a loss left of one goes in front
        // of the next picture.
        const bool predicted = info.sliceType == 0 || info.sliceType == 1;
        if (info.idr || (info.sps && info.pps && !predicted)) {
            type = 'I';
        } else if (info.sliceType == 1) {
            type = 'B';
        }
        if (info.sps) {
            if (const auto sps = parseH264Sps(info.spsUnit)) {
                t.width = sps->width;
                t.height = sps->height;
            }
        }
        if (type == 'I') {
            if (!info.sps)
                front[0] = t.sdpSps;
            if (!info.pps)
                front[1] = t.sdpPps;
        }
    } else if (t.desc.codec == MediaCodec::mpeg4) {
        codec = QlavVideoCodec::mpeg4;
        const auto bytes = t.builder.bytes();
        bool hasVol = false;
        for (size_t at = findStartCode(bytes, 0); at + 4 < bytes.size(); at = findStartCode(bytes, at + 3)) {
            const uint8_t code = bytes[at + 3];
            if (code >= 0x20 && code <= 0x2F)
                hasVol = true;
            if (code == 0xB6) {
                const unsigned vopType = bytes[at + 4] >> 6;
                type = vopType == 0 ? 'I' : vopType == 2 ? 'B' : 'P';
                break;
            }
        }
        if (hasVol) {
            if (const auto vol = parseMpeg4Vol(bytes)) {
                t.width = vol->picture.width;
                t.height = vol->picture.height;
                t.vopTimeResolution = vol->vopTimeIncrementResolution;
            }
        }
        if (type == 'I' && !hasVol)
            front[0] = t.parameterSets;
    } else {
        codec = QlavVideoCodec::jpeg;
        t.jpeg.finish(t.builder);
        type = 'I';
        t.width = t.jpeg.width();
        t.height = t.jpeg.height();
    }

    uint32_t checksum = t.builder.checksum();
    Stream::CMediaFrame frame = t.builder.take();
    if (!frame.valid())
        return;
    if (const size_t size = front[0].size() + front[1].size(); size > 0) {
        if (uint8_t* at = frame.prepend(size)) {
            std::copy(front[1].begin(), front[1].end(), std::copy(front[0].begin(), front[0].end(), at));
            checksum = calcFrameDataChecksum(frame.getBuffer(), frame.size());  // the words lie otherwise now
        }
    }
    if (type == 'I' && t.delimit == Track::Delimit::learning)
        t.delimit = Track::Delimit::marker;  // a key frame went by without a marker inside it
    const QlavFrameType qlavType = type == 'I'   ? QlavFrameType::iFrame
                                   : type == 'B' ? QlavFrameType::bFrame
                                                 : QlavFrameType::pFrame;
    const int64_t ms = t.milliseconds(time);
    const uint32_t sequence = t.sequence++;
    QlavFrameHeader head(qlavType, m_channel, sequence, qlavDateTimeNow(), static_cast<uint16_t>(ms));
    if (type == 'I')
        head.addPictureSize(t.width, t.height)
            .addVideo(kVideoAttribute, codec, static_cast<uint8_t>(std::clamp(m_frameRate, 0, 255)));
    head.addChecksum(checksum);
    if (!head.wrap(frame))
        return;
    frame.setType(type);
    frame.setSequence(sequence);
    frame.setChannel(m_channel);
    frame.setTimeStamp(static_cast<uint64_t>(ms));
    queue(std::move(frame));
}

void RtpFrameAssembler::emitAudio(Track& t, std::span<const uint8_t> payload, int64_t time) {
    t.builder.append(payload);
    const uint32_t checksum = t.builder.checksum();
    Stream::CMediaFrame frame = t.builder.take();
    if (!frame.valid())
        return;
    const int64_t ms = t.milliseconds(time);
    const uint32_t sequence = t.sequence++;
    const auto code = t.desc.codec == MediaCodec::pcma ? QlavAudioCodec::g711Alaw : QlavAudioCodec::g711Mulaw;
    QlavFrameHeader head(QlavFrameType::audio, m_channel, sequence, qlavDateTimeNow(), static_cast<uint16_t>(ms));
    head.addAudio(static_cast<uint8_t>(code), kQlavAudioRate8k).addChecksum(checksum);
    if (!head.wrap(frame))
        return;
    frame.setType('A');
    frame.setSequence(sequence);
    frame.setChannel(m_channel);
    frame.setTimeStamp(static_cast<uint64_t>(ms));
    queue(std::move(frame));
}

void RtpFrameAssembler::queue(Stream::CMediaFrame frame) {
    if (m_readyCount == m_ready.size()) {  // nobody takes them: the oldest goes
        m_ready[m_readyHead] = Stream::CMediaFrame();
        m_readyHead = (m_readyHead + 1) % m_ready.size();
        --m_readyCount;
        ++m_dropped;
    }
    m_ready[(m_readyHead + m_readyCount) % m_ready.size()] = std::move(frame);
    ++m_readyCount;
}

Stream::CMediaFrame RtpFrameAssembler::get() {
    if (m_readyCount == 0)
        return {};
    Stream::CMediaFrame frame = std::move(m_ready[m_readyHead]);
    m_ready[m_readyHead] = Stream::CMediaFrame();
    m_readyHead = (m_readyHead + 1) % m_ready.size();
    --m_readyCount;
    return frame;
}

void RtpFrameAssembler::clear() {
    while (m_readyCount)
        get();
    for (Track* t : {m_video.get(), m_audio.get()}) {
        if (!t)
            continue;
        t->builder.discard();
        t->inFrame = false;
        t->damaged = false;
        t->marked = false;
        t->closedAtMarker = false;
        t->gone = false;
        t->h264.reset();
        t->order.reset();
    }
}

}  // namespace Quelto::Media
