/*
 * Puts a frame assembler behind an interface of plain integer results. Init turns the session
 * description into tracks and opens the way for packets; Put feeds them in, and after a result of
 * 1 the caller takes frames with Get until one is not valid. Until an Init succeeds, Put refuses
 * packets and the timing calls answer 0 without asking the assembler.
 */
#include "platform/rtsp/RtpFrameBuffer.h"

#include <iterator>

#include "platform/media/MediaTrack.h"
#include "platform/media/RtpFrameAssembler.h"
#include "platform/media/StartCode.h"
#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Rivosvr {
namespace {

// What the assembler needs of each media section.
std::vector<Media::MediaTrack> tracksOf(const SdpSession& sdp) {
    std::vector<Media::MediaTrack> tracks;
    for (const SdpMedia& media : sdp.media) {
        Media::MediaTrack track;
        track.video = media.type == "video";
        track.payloadType = media.payloadType;
        // A section that names no encoding goes by its media type instead, so that the track still
        // has a name.
        track.codecName = media.encoding.empty() ? media.type : media.encoding;
        track.codec = Media::mediaCodecOf(media.encoding);
        // A clock rate of 0 means none was given, and the track keeps its default.
        if (media.clockRate != 0)
            track.clockRate = media.clockRate;
        if (track.codec == Media::MediaCodec::h264) {
            // Each set behind a start code, as a recording needs them in front of its first picture.
            for (const std::vector<uint8_t>& set : media.parameterSets()) {
                track.parameterSets.insert(track.parameterSets.end(), std::begin(Media::kStartCode),
                                           std::end(Media::kStartCode));
                track.parameterSets.insert(track.parameterSets.end(), set.begin(), set.end());
            }
        } else if (track.codec == Media::MediaCodec::mpeg4) {
            track.parameterSets = media.config();
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace

CRtpFrameBuffer::CRtpFrameBuffer() : m_assembler(std::make_unique<Media::RtpFrameAssembler>()) {}

CRtpFrameBuffer::~CRtpFrameBuffer() = default;

int CRtpFrameBuffer::Init(const CSdpInfo* sdp, int, int) {
    // Cleared first, so that a failed second Init leaves the buffer refusing packets instead of
    // running on with the earlier description.
    m_ready = false;
    if (sdp == nullptr || sdp->session() == nullptr) {
        Bascor::logWarn(__FILE__, __LINE__, __func__, "no session description to set the frame buffer up from\n");
        return -1;
    }
    const std::vector<Media::MediaTrack> tracks = tracksOf(*sdp->session());
    std::string why;
    if (!m_assembler->init(tracks, &why)) {
        Bascor::logWarn(__FILE__, __LINE__, __func__, "stream refused: %s\n", why.c_str());
        return -1;
    }
    m_ready = true;
    return 0;
}

int CRtpFrameBuffer::Put(const uint8_t* packet, size_t length, uint64_t nowMs) {
    if (!m_ready || packet == nullptr)
        return -1;
    const int result = m_assembler->put({packet, length}, nowMs);
    // Any result other than these two becomes -1, the same answer as for a buffer that is not set
    // up.
    return result == Media::RtpFrameAssembler::kFramesReady ? 1
           : result == Media::RtpFrameAssembler::kNeedMore  ? 0
                                                            : -1;
}

Stream::CMediaFrame CRtpFrameBuffer::Get() { return m_assembler->get(); }

int CRtpFrameBuffer::Expire(uint64_t nowMs) { return m_ready && m_assembler->expire(nowMs) ? 1 : 0; }

// 0 stands for no deadline, so a caller must not take it as a time already due.
uint64_t CRtpFrameBuffer::Deadline() const { return m_ready ? m_assembler->deadline().value_or(0) : 0; }

int CRtpFrameBuffer::Finish() { return m_ready && m_assembler->finish() ? 1 : 0; }

int CRtpFrameBuffer::Idle(uint64_t nowMs) {
    // The quiet time is 0 before Init, and the assembler is then not asked at all.
    const uint64_t quiet = m_ready ? m_assembler->videoQuietMs(nowMs) : 0;
    return quiet > 0 && m_assembler->idle(quiet) ? 1 : 0;
}

uint64_t CRtpFrameBuffer::IdleDueMs(uint64_t nowMs) const {
    return m_ready ? m_assembler->idleDueMs(m_assembler->videoQuietMs(nowMs)) : 0;
}

// m_ready stays as it is, so after a bad packet the caller can clear and go on with Put without
// another Init.
void CRtpFrameBuffer::Clear() { m_assembler->clear(); }

// This setter and the two below do not look at m_ready, so they reach the assembler before Init as
// well.
void CRtpFrameBuffer::SetFramePolicy(int policy) { m_assembler->setFramePolicy(policy); }

void CRtpFrameBuffer::SetFrameRate(int rate) { m_assembler->setFrameRate(rate); }

void CRtpFrameBuffer::SetChannel(int channel) { m_assembler->setChannel(channel); }

}  // namespace Quelto::Rivosvr
