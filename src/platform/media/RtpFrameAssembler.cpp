#include "platform/media/RtpFrameAssembler.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/media/QlavFrame.h"
#include "platform/media/RtpPacket.h"
#include "platform/media/StreamPause.h"
#include "platform/media/VideoDepacketiser.h"
#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Media {

namespace {

constexpr uint8_t kVideoAttribute = 50;
constexpr size_t kParameterRoom = 256;  // headroom for parameter sets put in front of a key frame

bool powerOfTwoOrThousands(uint64_t n) { return (n & (n - 1)) == 0 || n % 1024 == 0; }

// RTP time stamps, extended past their wrap and counted from the track's first.
struct RtpClock {
    std::optional<uint32_t> last;
    int64_t extended = 0;
    int64_t first = 0;

    int64_t advance(uint32_t timestamp) {
        if (!last)
            extended = first = timestamp;
        else
            extended += static_cast<int32_t>(timestamp - *last);
        last = timestamp;
        return extended;
    }
    int64_t milliseconds(int64_t time, uint32_t clockRate) const {
        const int64_t elapsed = time - first;
        return elapsed <= 0 ? 0 : elapsed * 1000 / std::max<uint32_t>(clockRate, 1);
    }
};

}  // namespace

struct RtpFrameAssembler::Track {
    Track(const MediaTrack& description, size_t minCapacity, std::unique_ptr<VideoDepacketiser> codec)
        : desc(description),
          builder(minCapacity, kMaxFrameSize, QlavFrameHeader::kMaxSize + kParameterRoom),
          video(std::move(codec)) {}

    MediaTrack desc;
    RtpReorderer order;
    RtpClock clock;
    FrameBuilder builder;
    uint32_t sequence = 0;
    std::unique_ptr<VideoDepacketiser> video;  // null for the sound track, whose every packet is a frame

    // What ends a picture. Most servers mark the last packet of each (RFC 6184, 5.1; RFC 6416, 5.1); some
    // mark every slice, or the first packet, and only the time stamp tells. Until the first key frame has
    // gone by, which would have shown such a marker, pictures wait for the next time stamp.
    enum class Delimit { learning, marker, timeStamp };
    Delimit delimit = Delimit::learning;
    // Where the picture being gathered stands.
    enum class Gathering {
        none,
        gone,            // the picture of frameTimestamp went, at its marker or a pause, and none has begun since
        closedAtMarker,  // gone at its marker, and no packet has come since
        open,
        marked,  // open, and its last packet so far carried a marker that did not end it
    };
    Gathering gathering = Gathering::none;
    uint32_t frameTimestamp = 0;
    int64_t frameTime = 0;
    int64_t step = 0;   // the time stamp step between the last two pictures
    bool torn = false;  // packets of the picture of frameTimestamp came after it had gone

    bool inFrame() const { return gathering == Gathering::open || gathering == Gathering::marked; }
    int64_t milliseconds(int64_t time) const { return clock.milliseconds(time, desc.clockRate); }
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
    auto codec = VideoDepacketiser::make(*video, kParameterRoom);
    if (!codec) {
        if (why)
            *why = video->codecName.empty() ? "payload type " + std::to_string(video->payloadType) : video->codecName;
        return false;
    }
    m_video = std::make_unique<Track>(*video, 16 * 1024, std::move(codec));
    const auto audio = std::find_if(tracks.begin(), tracks.end(), [](const MediaTrack& t) {
        return !t.video && (t.codec == MediaCodec::pcma || t.codec == MediaCodec::pcmu);
    });
    if (audio != tracks.end() && audio->payloadType != video->payloadType)
        m_audio = std::make_unique<Track>(*audio, 2048, nullptr);
    return true;
}

int RtpFrameAssembler::put(std::span<const uint8_t> packet, uint64_t nowMs) {
    if (!m_video)
        return kFailed;
    m_nowMs = nowMs;
    const auto rtp = parseRtp(packet);
    if (rtp && rtp->version == 2) {
        if (rtp->payloadType == m_video->desc.payloadType)
            reorder(*m_video, packet, *rtp);
        else if (m_audio && rtp->payloadType == m_audio->desc.payloadType)
            reorder(*m_audio, packet, *rtp);
    }
    return m_readyCount ? kFramesReady : kNeedMore;
}

void RtpFrameAssembler::reorder(Track& t, std::span<const uint8_t> packet, const RtpPacket& rtp) {
    if (!t.order.put(packet, rtp, m_nowMs, [&](const RtpPacket& due, uint32_t lost) { take(t, due, lost); }) &&
        powerOfTwoOrThousands(latePackets()))
        Bascor::logWarn(__FILE__, __LINE__, __func__,
                        "channel %d: %llu packets came after their place had passed, or far from the stream's "
                        "numbers, and were dropped\n",
                        m_channel, static_cast<unsigned long long>(latePackets()));
}

uint64_t RtpFrameAssembler::latePackets() const {
    uint64_t late = 0;
    for (const Track* t : {m_video.get(), m_audio.get()})
        late += t ? t->order.discarded() : 0;
    return late;
}

void RtpFrameAssembler::take(Track& t, const RtpPacket& rtp, uint32_t lost) {
    if (lost == RtpReorderer::kUnknownLoss && t.clock.last) {
        // Its time stamps start anywhere: the first packet comes a frame (or, for G.711, its samples) later.
        const uint32_t step = &t == m_audio.get() ? static_cast<uint32_t>(rtp.payload.size())
                                                  : t.desc.clockRate / static_cast<uint32_t>(std::max(m_frameRate, 1));
        t.clock.last = rtp.timestamp - step;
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

void RtpFrameAssembler::deliver(Track& t, const RtpPacket& rtp, uint32_t lost) {
    const int64_t time = t.clock.advance(rtp.timestamp);
    if (!t.video) {  // every G.711 packet is a frame of its own
        if (!rtp.payload.empty())
            emitAudio(t, rtp.payload, time);
        return;
    }
    VideoDepacketiser& codec = *t.video;
    const bool lossBefore = lost != 0;
    if (lossBefore && lost != RtpReorderer::kUnknownLoss)
        m_lostPackets += lost;
    const auto payload = rtp.payload;
    // A packet of the time of a picture that has gone, which cannot begin one, is the rest of that picture: it
    // went on without it, since a frame of its own would be the same picture torn in two. Right after the
    // marker that ended it, the server marks inside its pictures.
    if (t.gathering == Track::Gathering::closedAtMarker || t.gathering == Track::Gathering::gone) {
        const bool closedAtMarker = t.gathering == Track::Gathering::closedAtMarker;
        t.gathering = Track::Gathering::gone;
        if (rtp.timestamp == t.frameTimestamp && !codec.opensPicture(payload)) {
            if (closedAtMarker && !lossBefore)
                delimitByTime(t);
            if (!std::exchange(t.torn, true) && powerOfTwoOrThousands(++m_tornPictures))
                Bascor::logWarn(__FILE__, __LINE__, __func__,
                                "channel %d: %llu pictures went out before all their packets came; what came "
                                "after them was dropped\n",
                                m_channel, static_cast<unsigned long long>(m_tornPictures));
            return;
        }
        t.gathering = Track::Gathering::none;
    }
    // Some servers mark every slice, or a stream's first packet, so a packet of the same time after a marker
    // goes on with the picture. After a marker, what can only begin a new picture does, for cameras whose
    // time stamps stand still.
    const bool marked = t.gathering == Track::Gathering::marked;
    const bool newPicture =
        t.inFrame() && (rtp.timestamp != t.frameTimestamp ||
                        (marked && codec.opensPicture(payload) && codec.holdsPicture(t.builder.bytes())));
    if (marked && !newPicture)
        delimitByTime(t);
    // A loss right after a marker belongs to the next picture, unless this server's markers have been seen
    // inside pictures: then it may have been the end of this one.
    if (lossBefore && t.inFrame() && !(newPicture && marked && t.delimit != Track::Delimit::timeStamp))
        codec.lost(t.builder);
    if (newPicture)
        completeVideo(t);
    if (!t.inFrame()) {
        if (time > t.frameTime)
            t.step = time - t.frameTime;
        t.frameTimestamp = rtp.timestamp;
        t.frameTime = time;
        t.torn = false;
        codec.begin(payload, lossBefore);
    }
    t.gathering = Track::Gathering::open;
    codec.push(payload, t.builder);
    // A marker on what only goes in front of a picture ends nothing, and shows nothing of the server's rule.
    if (rtp.marker && codec.marksPicture(payload)) {
        // A JPEG picture ends at its marker (RFC 2435, 3), and so do the others of a server that marks them.
        if (codec.endsOnlyAtMarker() || t.delimit == Track::Delimit::marker) {
            completeVideo(t);
            // What comes of a JPEG picture after its marker begins the next one, or nothing.
            if (!codec.endsOnlyAtMarker())
                t.gathering = Track::Gathering::closedAtMarker;
        } else {
            t.gathering = Track::Gathering::marked;
        }
    }
}

bool RtpFrameAssembler::finish() {
    // What waits for a packet that can no longer come goes on without it.
    for (Track* t : {m_video.get(), m_audio.get()})
        if (t)
            t->order.drain([&](const RtpPacket& due, uint32_t lost) { deliver(*t, due, lost); });
    if (m_video && m_video->inFrame() && !m_video->video->endsOnlyAtMarker())
        completeVideo(*m_video);
    return m_readyCount > 0;
}

uint64_t RtpFrameAssembler::pauseMs() const {
    return StreamPause::of(m_video->step, m_video->desc.clockRate, m_frameRate);
}

uint64_t RtpFrameAssembler::videoQuietMs(uint64_t nowMs) const {
    const uint64_t last = m_video ? m_video->order.lastArrivalMs() : 0;
    return nowMs > last && last != 0 ? nowMs - last : 0;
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
    const bool waits = t.delimit == Track::Delimit::marker || !t.video->mayEndOnPause();
    if (t.inFrame() && !t.video->endsOnlyAtMarker() && (!waits || quietMs >= StreamPause::kLongMs)) {
        completeVideo(t);
        t.gathering = Track::Gathering::gone;
    }
    return m_readyCount > 0;
}

uint64_t RtpFrameAssembler::idleDueMs(uint64_t quietMs) const {
    if (!m_video || m_video->delimit == Track::Delimit::marker || m_video->video->endsOnlyAtMarker())
        return 0;
    const uint64_t pause = pauseMs();
    return quietMs < pause ? pause - quietMs : pause;
}

void RtpFrameAssembler::completeVideo(Track& t) {
    t.gathering = Track::Gathering::none;
    // A unit whose last fragment has not come is torn, whatever ended the picture.
    t.video->ended(t.builder);
    const VideoDepacketiser::Verdict verdict = t.video->verdict();
    if (verdict == VideoDepacketiser::Verdict::dropped || t.builder.overflowed() || t.builder.empty()) {
        if (verdict != VideoDepacketiser::Verdict::whole || t.builder.overflowed())
            ++m_dropped;
        t.builder.discard();
        return;
    }
    if (!t.video->holdsPicture(t.builder.bytes())) {
        // Parameter sets alone, at a time of their own or all that a loss left of a picture: they go in front
        // of the next picture.
        return;
    }
    if (verdict == VideoDepacketiser::Verdict::partial && powerOfTwoOrThousands(++m_partial))
        Bascor::logWarn(__FILE__, __LINE__, __func__,
                        "channel %d: %llu pictures lost packets (%llu packets lost); their whole NAL units went on\n",
                        m_channel, static_cast<unsigned long long>(m_partial),
                        static_cast<unsigned long long>(m_lostPackets));
    const int64_t time = t.frameTime;
    if (!t.video->split(t.builder, t.desc.clockRate, m_frameRate,
                        [&](int64_t offset) { finishVideo(t, time + offset); }))
        finishVideo(t, time);
}

void RtpFrameAssembler::finishVideo(Track& t, int64_t time) {
    const VideoDepacketiser::Picture picture = t.video->finish(t.builder);
    const char type = picture.type;
    const auto& front = picture.front;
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
        head.addPictureSize(picture.width, picture.height)
            .addVideo(kVideoAttribute, picture.codec, static_cast<uint8_t>(std::clamp(m_frameRate, 0, 255)));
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
        t->gathering = Track::Gathering::none;
        t->order.reset();
    }
}

}  // namespace Quelto::Media
