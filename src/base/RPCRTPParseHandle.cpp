#include "base/RPCRTPParseHandle.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/Log.h"
#include "platform/demux/Demuxer.h"
#include "platform/media/EsAnalyser.h"
#include "platform/media/QlavFrame.h"
#include "platform/media/RtpPacket.h"
#include "platform/media/StartCode.h"
#include "platform/media/StreamPause.h"
#include "platform/runtime/ByteOrder.h"
#include "xenolink/Time.h"

namespace RPC {

using Quelto::Media::FrameBuilder;
using Quelto::Media::kStartCode;
using Quelto::Media::QlavFrameHeader;
using Quelto::Media::QlavFrameType;
using Quelto::Stream::CMediaFrame;

namespace {

constexpr size_t kMaxFrameSize = 8u << 20;  // a frame beyond this is dropped whole
constexpr size_t kMaxParameterSets = 256;
// A packet shorter than this, with its prefix, means the stream is gone.
constexpr int kShortestPacket = 13;
constexpr size_t kMaxUnits = 8;
constexpr uint32_t kProgramStreamClock = 90000;
// The SPS and PPS that "Airpop" cameras leave out of their key frames.
constexpr uint8_t kAirpopParameterSets[] = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1E, 0xA6, 0x80, 0xB4,
                                            0x3D, 0x90, 0x00, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x38, 0x80};

using Quelto::Utils::be16;

bool isH264Kind(int kind) { return kind == 0 || kind == 11 || kind == 12 || kind == 13 || kind == 14 || kind == 16; }
bool isJpegKind(int kind) { return kind == 2 || kind == 3; }
bool isAudioKind(int kind) { return kind >= 4 && kind <= 9; }

// The pack header that opens a program stream pack (ISO/IEC 13818-1, 2.5.3.3).
bool startsPack(std::span<const uint8_t> payload) {
    return payload.size() >= 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 && payload[3] == 0xBA;
}

}  // namespace

CRPCRTPParseHandle::Medium::Medium(size_t capacity, uint32_t rate)
    : frame(capacity, kMaxFrameSize, QlavFrameHeader::kMaxSize), clockRate(rate) {}

uint64_t CRPCRTPParseHandle::Medium::milliseconds(uint32_t timestamp) {
    if (!timed) {
        timed = true;
        extended = first = timestamp;
        lastMediaTimestamp = timestamp;
    } else {
        extended += static_cast<int32_t>(timestamp - lastMediaTimestamp);
        lastMediaTimestamp = timestamp;
    }
    return extended <= first ? 0 : static_cast<uint64_t>((extended - first) * 1000 / clockRate);
}

CRPCRTPParseHandle::CRPCRTPParseHandle()
    : m_video(size_t{64} * 1024, 90000),
      m_audio(2048, 8000),
      m_programStream(std::make_unique<Quelto::Demux::ProgramStreamDemuxer>(true)) {}

CRPCRTPParseHandle::~CRPCRTPParseHandle() = default;

bool CRPCRTPParseHandle::setStreamParam(const MediasInfo& info) {
    m_streamKind = info.streamKind;
    m_interleave = info.iRtpType;
    m_videoCodec = info.videoCodec;
    m_width = info.width;
    m_height = info.height;
    m_frameRate = info.frameRate;
    m_videoAttribute = static_cast<uint16_t>(info.videoAttribute);
    m_analyse = info.analyse;
    if (info.audioApply != 0) {
        m_audioCodec = static_cast<uint8_t>(info.audioCodec);
        m_audioRate = static_cast<uint8_t>(info.audioRate);
    }
    if (m_streamKind == kAirpopH264)
        m_parameterSets.insert(m_parameterSets.end(), std::begin(kAirpopParameterSets), std::end(kAirpopParameterSets));
    return true;
}

int CRPCRTPParseHandle::GetPayloadKind(int payloadType) const {
    switch (payloadType) {
        case 105:
            return 11;
        case 96:
            if (m_streamKind == kVendorH264)
                return 12;
            if (m_streamKind == kAirpopH264)
                return 13;
            if (m_streamKind == kXunmeiH264)
                return 14;
            return m_videoCodec == 1 ? 1 : 0;
        case 127:
            return m_streamKind == kGb28181 ? 1 : 0;
        case 26:
            return 3;
        case 35:
            return 10;
        case 8:
            return 5;
        case 0:
            return 4;
        default:
            return 0;  // taken for H.264
    }
}

int CRPCRTPParseHandle::h264FrameType(std::span<const uint8_t> frame) {
    bool sps = false, pps = false;
    size_t units = 0;
    for (size_t at = Quelto::Media::findStartCode(frame, 0); at + 3 < frame.size() && units < kMaxUnits;
         at = Quelto::Media::findStartCode(frame, at + 3), ++units) {
        const uint8_t type = frame[at + 3] & 0x1F;
        sps = sps || type == 7;
        pps = pps || type == 8;
    }
    if (units == 0) {
        XL_LOG(kLogError, "Find Start code about Nalu unit is failed:%d,%d,%d\n", static_cast<int>(frame.size()),
               frame.empty() ? -1 : frame[0], frame.size() < 2 ? -1 : frame[1]);
        return kFrameP;
    }
    if (!(sps && pps))
        return kFrameP;
    if (m_analyse) {
        int rate = 0;
        if (Quelto::Media::analyseEsHeader(frame.data(), static_cast<int>(frame.size()), m_width, m_height, rate) < 0)
            XL_LOG(kLogError, "SPS Analyse Failed\n");
    }
    return kFrameI;
}

int CRPCRTPParseHandle::mpeg4FrameType(std::span<const uint8_t> frame) {
    if (m_streamKind == kProgramStream || frame.size() < 4 || frame[0] != 0 || frame[1] != 0 || frame[2] != 1)
        return kFrameP;
    const uint8_t code = frame[3];
    if (code == 0xB0 || code == 0xB3 || code == 0x00) {
        if (m_analyse) {
            int rate = 0;
            Quelto::Media::analyseEsHeader(frame.data(), static_cast<int>(frame.size()), m_width, m_height, rate);
        }
        return kFrameI;
    }
    if (code == 0xB6 && frame.size() > 4) {
        const int coding = frame[4] >> 6;
        return coding == 0 ? kFrameI : coding == 2 ? kFrameB : kFrameP;
    }
    return kFrameP;
}

int CRPCRTPParseHandle::GetFrameType(int payloadKind, std::span<const uint8_t> frame) {
    if (isH264Kind(payloadKind))
        return h264FrameType(frame);
    if (payloadKind == 1)
        return mpeg4FrameType(frame);
    if (isJpegKind(payloadKind))
        return kFrameI;
    if (isAudioKind(payloadKind))
        return kFrameAudio;
    return kFrameP;
}

bool CRPCRTPParseHandle::airpopRestore(std::span<const uint8_t> payload, FrameBuilder& frame) {
    // These cameras send their parameter sets now and then; key frames get the last ones in front.
    auto remember = [this](std::span<const uint8_t> unit) {
        const uint8_t type = unit.empty() ? 0 : unit[0] & 0x1F;
        if (type == 7)
            m_parameterSets.clear();
        if ((type == 7 || type == 8) && m_parameterSets.size() + 4 + unit.size() <= kMaxParameterSets) {
            m_parameterSets.insert(m_parameterSets.end(), std::begin(kStartCode), std::end(kStartCode));
            m_parameterSets.insert(m_parameterSets.end(), unit.begin(), unit.end());
        }
    };
    const uint8_t type = payload[0] & 0x1F;
    if (type == 24) {
        for (size_t i = 1; i + 2 <= payload.size();) {
            const size_t length = be16(&payload[i]);
            i += 2;
            if (i + length > payload.size())
                break;
            remember(payload.subspan(i, length));
            i += length;
        }
    } else if (type == 28) {
        const bool start = payload.size() > 2 && (payload[1] & 0x80);
        const uint8_t header = static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F));
        if (start && header == 0x41 && payload[2] == 0x88 && !frame.append(m_parameterSets))
            return false;
    } else {
        remember(payload);
    }
    return m_h264.push(payload, frame);
}

bool CRPCRTPParseHandle::xunmeiRestore(std::span<const uint8_t> payload, FrameBuilder& frame) {
    if ((payload[0] & 0x1F) != 28)
        return frame.append(payload);
    if (payload.size() < 2)
        return false;
    static const uint8_t kZero = 0;
    if (payload[1] == 0x80 && !frame.append(&kZero, 1))
        return false;
    return frame.append(payload.subspan(2));
}

bool CRPCRTPParseHandle::append(int kind, std::span<const uint8_t> payload, Medium& medium) {
    if (payload.empty())
        return true;
    const char* restorer = "StandardH264Restore";
    bool whole = true;
    switch (kind) {
        case 0:
            whole = m_h264.push(payload, medium.frame);
            break;
        case 1:
            restorer = "StandardMpeg4Restore";
            whole = medium.frame.append(payload);
            break;
        case 2:
        case 3:
            restorer = "JpegRestore";
            whole = m_jpeg.push(payload, medium.frame);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            restorer = "StandardAduioRestore";
            whole = medium.frame.append(payload);
            break;
        case 13:
            restorer = "AirpopH264Restore";
            whole = airpopRestore(payload, medium.frame);
            break;
        case 14:
            restorer = "XunMeiH264Restore";
            whole = xunmeiRestore(payload, medium.frame);
            break;
        default:
            whole = medium.frame.append(payload);
            break;
    }
    if (!whole)
        XL_LOG(kLogError, "%s failure\n", restorer);
    return whole;
}

size_t CRPCRTPParseHandle::prefixLength() const {
    const bool bare = (m_streamKind == kGb28181 || m_streamKind == kProgramStream || m_streamKind == kInterleaved) &&
                      m_interleave != 0;
    return bare ? 0 : 4;
}

bool CRPCRTPParseHandle::RTPPacketHandle(const uint8_t* data, int length) {
    if (data == nullptr || length < kShortestPacket) {
        XL_LOG(kLogError, "video data not reach will reconnect\n");
        sendInvalidPacket();
        return true;
    }
    const size_t prefix = prefixLength();
    return handlePacket({data + prefix, static_cast<size_t>(length) - prefix});
}

bool CRPCRTPParseHandle::rtpPacket(std::span<const uint8_t> packet) {
    if (packet.size() + prefixLength() < static_cast<size_t>(kShortestPacket)) {
        XL_LOG(kLogError, "video data not reach will reconnect\n");
        sendInvalidPacket();
        return true;
    }
    return handlePacket(packet);
}

bool CRPCRTPParseHandle::handlePacket(std::span<const uint8_t> packet) {
    const size_t prefix = prefixLength();
    Quelto::Media::RtpError error = Quelto::Media::RtpError::none;
    const auto rtp = Quelto::Media::parseRtp(packet, &error);
    if (!rtp) {
        if (error == Quelto::Media::RtpError::extensionHead) {
            XL_LOG(kLogError, "iBuflen < _interleaved + pRTPHdrInfo->iRTPHdrLength + 2\n");
            XL_LOG(kLogError, "RTPPacketExtensionPrase failure\n");
        } else if (error == Quelto::Media::RtpError::extensionLength) {
            const size_t header = 12 + size_t{static_cast<uint8_t>(packet[0] & 0x0F)} * 4;
            const int words = be16(&packet[header + 2]);
            XL_LOG(kLogError, "iBuflen < _interleaved + pRTPHdrInfo->iRTPHdrLength %d  %d %d %d\n",
                   static_cast<int>(header) + 4 + words * 4, be16(&packet[header]), words, static_cast<int>(prefix));
            XL_LOG(kLogError, "RTPPacketExtensionPrase failure\n");
        } else {
            XL_LOG(kLogError, "RTP header is error, length %d\n", static_cast<int>(packet.size() + prefix));
        }
        return false;
    }

    if (m_streamKind == kProgramStream) {
        bool whole = true;
        // With the time, a packet behind a loss waits a few of the stream's packet intervals, not only the window.
        const bool kept =
            m_order.put(packet, *rtp, nowMs(), [this, &whole](const Quelto::Media::RtpPacket& due, uint32_t lost) {
                whole = programStreamPacket(due, lost) && whole;
            });
        if (const uint64_t late = m_order.discarded(); !kept && ((late & (late - 1)) == 0 || late % 1024 == 0))
            XL_LOG(kLogWarning, "a program stream dropped %llu packets that came late, again or stray\n",
                   static_cast<unsigned long long>(late));
        return whole;
    }

    const int kind = GetPayloadKind(rtp->payloadType);
    Medium& medium = isAudioKind(kind) ? m_audio : m_video;
    // Each medium keeps its own time stamp: a frame is complete when the next of its own medium begins.
    if (rtp->timestamp != medium.lastTimestamp) {
        complete(medium);
        medium.damaged = false;
    }
    medium.lastTimestamp = rtp->timestamp;
    if (medium.damaged)
        return true;  // the rest of a frame that was dropped
    if (medium.frame.empty() || std::exchange(medium.carried, false)) {
        medium.payloadKind = kind;
        medium.frameTimestamp = rtp->timestamp;
    }
    if (!append(kind, rtp->payload, medium)) {
        medium.frame.discard();
        medium.damaged = true;
        if (&medium == &m_video) {
            m_h264.reset();
            m_jpeg.reset();
        }
        return false;
    }
    return true;
}

void CRPCRTPParseHandle::complete(Medium& medium) {
    if (medium.frame.empty()) {
        medium.frame.discard();
        return;
    }
    const bool video = &medium == &m_video;
    if (video) {
        m_h264.reset();
        if (isJpegKind(medium.payloadKind))
            m_jpeg.finish(medium.frame);
        m_jpeg.reset();
    }
    // Parameter sets or headers at a time stamp of their own are no picture: they go in front of the next one.
    const int kind = medium.payloadKind;
    if (video && ((kind == 0 && !Quelto::Media::h264HoldsSlice(medium.frame.bytes())) ||
                  (kind == 1 && !Quelto::Media::mpeg4HoldsVop(medium.frame.bytes())))) {
        medium.carried = true;
        return;
    }
    CMediaFrame frame = medium.frame.take();
    if (!frame.valid())
        return;  // it outgrew the bound
    const FrameInfo info{medium.payloadKind, GetFrameType(medium.payloadKind, frame.bytes()), medium.frameTimestamp};
    if (!ComposeFrame(frame, info))
        return;
    frame.setTimeStamp(medium.milliseconds(info.timestamp));
    m_signal(frame);
}

bool CRPCRTPParseHandle::ComposeFrame(CMediaFrame& frame, const FrameInfo& info) {
    QlavFrameType type;
    uint8_t mediaType;
    switch (info.frameType) {
        case kFrameI:
            type = QlavFrameType::iFrame;
            mediaType = 'I';
            break;
        case kFrameP:
            type = QlavFrameType::pFrame;
            mediaType = 'P';
            break;
        case kFrameB:
            type = QlavFrameType::bFrame;
            mediaType = 'B';
            break;
        case kFrameAudio:
            type = QlavFrameType::audio;
            mediaType = 'A';
            break;
        default:
            XL_LOG(kLogError, "CRtspBuffer::compose_video_packet   pFrameInfo->type is error\n");
            return false;
    }
    const bool audio = info.frameType == kFrameAudio;
    const uint32_t sequence = audio ? m_audio.sequence++ : m_video.sequence++;
    uint16_t stamp = static_cast<uint16_t>(Quelto::Bascor::CTime::getCurrentMilliSecond());
    if (audio) {
        // Audio that drifts 160 ms or more from the last picture takes the picture's stamp.
        m_lastAudioStamp = stamp;
        if (std::abs(int{m_lastAudioStamp} - int{m_lastVideoStamp}) >= 160 && m_lastVideoStamp != 0)
            m_lastAudioStamp = m_lastVideoStamp;
        stamp = m_lastAudioStamp;
    } else {
        m_lastVideoStamp = stamp;
    }
    using Codec = Quelto::Media::QlavVideoCodec;
    const Codec codec = isJpegKind(info.payloadKind) ? Codec::jpeg
                        : m_videoCodec == 1          ? Codec::mpeg4
                        : m_videoCodec == 4          ? Codec::jpeg
                                                     : Codec::h264;
    if (isJpegKind(info.payloadKind)) {
        m_width = m_jpeg.width();
        m_height = m_jpeg.height();
    }
    QlavFrameHeader head(type, m_channel, sequence, Quelto::Media::qlavDateTimeNow(), stamp);
    const auto payload = frame.bytes();
    const bool key = info.frameType == kFrameI;
    auto describe = [&] {
        head.addPictureSize(m_width, m_height)
            .addVideo(static_cast<uint8_t>(m_videoAttribute), codec, static_cast<uint8_t>(m_frameRate));
    };
    if (audio) {
        head.addAudio(m_audioCodec, m_audioRate).addChecksum(payload);
    } else if (m_streamKind == kVendorH264) {
        head.addChecksum(payload);
        if (key)
            describe();
    } else {
        if (key)
            describe();
        head.addChecksum(payload);
    }
    if (!head.wrap(frame))
        return false;
    frame.setType(mediaType);
    frame.setSequence(sequence);
    frame.setChannel(m_channel);
    return true;
}

bool CRPCRTPParseHandle::programStreamPacket(const Quelto::Media::RtpPacket& rtp, uint32_t lost) {
    // The payloads of one time stamp make one unit, whatever payload type the device gives them. Each is
    // demultiplexed as it comes, while its bytes are fresh; the unit's frames leave at its marked last packet,
    // or, where the marker cannot be trusted, when the next time stamp begins.
    const bool sameTime = rtp.timestamp == m_video.lastTimestamp;
    if (m_goneAtPause) {
        if (sameTime && !startsPack(rtp.payload)) {
            // The rest of a unit that a pause let go: a unit of its own would be its pictures torn in two.
            if (!std::exchange(m_tornCounted, true)) {
                m_programStream->reset();
                if (const uint64_t torn = ++m_tornUnits; (torn & (torn - 1)) == 0 || torn % 1024 == 0)
                    XL_LOG(kLogWarning, "%llu program stream units went out at a pause before all their packets came\n",
                           static_cast<unsigned long long>(torn));
            }
            return true;
        }
        m_goneAtPause = m_tornCounted = false;
    }
    if (!sameTime && m_video.lastTimestamp != 0xFFFFFFFFu)
        m_unitStep = static_cast<int32_t>(rtp.timestamp - m_video.lastTimestamp);
    const bool deferred = m_marked && m_delimit == Delimit::marker;  // a marker inside a PES packet
    const bool afterMarker = std::exchange(m_marked, false) || std::exchange(m_closedAtMarker, false);
    if (afterMarker && sameTime && lost == 0 && !startsPack(rtp.payload) && m_delimit != Delimit::timeStamp) {
        m_delimit = Delimit::timeStamp;
        XL_LOG(kLogInfo, "the device marks packets inside its program stream units; the time stamp ends them\n");
    }
    if (lost > 0) {
        // A picture that the hole tore keeps the NAL units that came whole, in the unit before as in this
        // one; the demultiplexer finds its footing again at the next packet of the stream.
        m_programStream->input({}, true);
        if (lost != Quelto::Media::RtpReorderer::kUnknownLoss)
            m_lostPackets += lost;
        if (const uint64_t holes = ++m_holes; (holes & (holes - 1)) == 0 || holes % 1024 == 0)
            XL_LOG(kLogWarning,
                   "a program stream lost %llu packets in %llu holes; its pictures keep their whole NAL units\n",
                   static_cast<unsigned long long>(m_lostPackets), static_cast<unsigned long long>(holes));
    }
    if (!sameTime || (deferred && startsPack(rtp.payload)))
        endUnit();
    m_video.lastTimestamp = rtp.timestamp;
    if (m_video.damaged || rtp.payload.empty())
        return true;
    if (m_unitBytes + rtp.payload.size() > kMaxFrameSize) {
        XL_LOG(kLogError, "bufferSzie %d small then want %d\n", static_cast<int>(kMaxFrameSize),
               static_cast<int>(m_unitBytes + rtp.payload.size()));
        m_video.damaged = true;  // the rest of this unit goes too, or the unit would have a hole
        return false;
    }
    m_programStream->input(rtp.payload);
    m_unitBytes += rtp.payload.size();
    if (rtp.marker) {
        // A marker on a packet whose PES packet has bytes still to come may lie inside the unit, or the
        // packet's length may: the next packet tells.
        if (m_delimit == Delimit::marker && !m_programStream->midPacket()) {
            endUnit();
            m_closedAtMarker = true;
        } else {
            m_marked = true;
        }
    }
    return true;
}

void CRPCRTPParseHandle::endUnit() {
    if (m_unitBytes > 0 || m_video.damaged) {
        if (!m_video.damaged) {
            DecPS();
        } else {
            XL_LOG(kLogWarning, "a program stream unit outgrew its bound; its pictures are dropped\n");
            m_programStream->reset();
        }
    }
    m_unitBytes = 0;
    m_video.damaged = false;
}

uint64_t CRPCRTPParseHandle::pauseMs() const {
    return Quelto::Media::StreamPause::of(m_unitStep, kProgramStreamClock, m_frameRate);
}

bool CRPCRTPParseHandle::idle(uint64_t quietMs) {
    // A PES packet that waits for the bytes its length promised may only have been delayed: only a long pause
    // lets its unit go without them.
    const uint64_t pause = m_programStream->midPacket() ? Quelto::Media::StreamPause::kLongMs : pauseMs();
    if (m_streamKind != kProgramStream || quietMs < pause)
        return false;
    m_order.drain([this](const Quelto::Media::RtpPacket& due, uint32_t lost) { programStreamPacket(due, lost); });
    if (m_unitBytes == 0)
        return false;
    endUnit();
    m_goneAtPause = true;
    return true;
}

uint64_t CRPCRTPParseHandle::nowMs() { return Quelto::Bascor::CTime::getCurrentMilliSecond(); }

uint64_t CRPCRTPParseHandle::expire(uint64_t nowMs) {
    if (m_streamKind != kProgramStream)
        return 0;
    m_order.expire(nowMs,
                   [this](const Quelto::Media::RtpPacket& due, uint32_t lost) { programStreamPacket(due, lost); });
    // What is still held waits past `nowMs`: expire has let go of every packet whose time was up.
    const std::optional<uint64_t> due = m_order.deadline();
    return due ? *due - nowMs : 0;
}

uint64_t CRPCRTPParseHandle::idleAt(uint64_t nowMs) {
    const uint64_t last = m_order.lastArrivalMs();
    if (m_streamKind != kProgramStream || last == 0)
        return 0;
    const uint64_t quiet = nowMs > last ? nowMs - last : 0;
    idle(quiet);
    const uint64_t heldMs = expire(nowMs);
    if (m_unitBytes == 0 && heldMs == 0)
        return 0;
    const uint64_t pause = m_programStream->midPacket() ? Quelto::Media::StreamPause::kLongMs : pauseMs();
    const uint64_t pauseDue = quiet < pause ? pause - quiet : pause;
    return heldMs != 0 ? std::min(heldMs, pauseDue) : pauseDue;
}

void CRPCRTPParseHandle::flush() {
    m_order.drain([this](const Quelto::Media::RtpPacket& due, uint32_t lost) { programStreamPacket(due, lost); });
    m_order.reset();
    endUnit();
    m_video.lastTimestamp = 0xFFFFFFFFu;
    m_goneAtPause = m_tornCounted = false;
}

void CRPCRTPParseHandle::DecPS() {
    // A unit's frames end with it, in the streams whose frames begin with their packets (a camera's). They
    // leave by stream id in ascending order: audio (0xC0...) before video (0xE0...).
    m_programStream->flushFed();
    for (; m_programStream->ready(); m_programStream->pop()) {
        const auto next = m_programStream->front();
        if (!next)
            break;
        CMediaFrame frame = next->frame;  // a frame with a buffer of its own goes on as it is
        if (!frame.valid()) {
            frame = CMediaFrame(next->bytes.size());
            if (!frame.valid())
                continue;
            frame.putBuffer(next->bytes.data(), next->bytes.size());
        }
        m_unitFrames.push_back({next->stream, std::move(frame), next->type, next->milliseconds});
    }
    // In place and stable: a unit holds a frame or two, and std::stable_sort would take a buffer for each.
    for (size_t i = 1; i < m_unitFrames.size(); ++i)
        for (size_t j = i; j > 0 && m_unitFrames[j - 1].streamId > m_unitFrames[j].streamId; --j)
            std::swap(m_unitFrames[j - 1], m_unitFrames[j]);
    for (UnitFrame& out : m_unitFrames) {
        if (out.type == 'I' && m_delimit == Delimit::learning)
            m_delimit = Delimit::marker;  // a key unit went by without a marker inside it
        out.frame.setChannel(m_channel);
        out.frame.setTimeStamp(out.milliseconds);
        out.frame.setType(out.type);
        m_signal(out.frame);
    }
    m_unitFrames.clear();
}

void CRPCRTPParseHandle::sendInvalidPacket() { m_signal(CMediaFrame()); }

}  // namespace RPC
