// What the assembler needs to know of a stream's media, as its session description gives it: one entry per
// "m=" section, with the payload type, the codec, its clock and the parameter sets that some cameras send
// only there (RFC 6184, 8.4; RFC 6416, 7.3).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quelto::Media {

enum class MediaCodec { unknown, h264, mpeg4, jpeg, pcmu, pcma };

// The codec of an rtpmap encoding name ("H264", "MP4V-ES", "JPEG", "PCMU", "PCMA"), in any letter case.
MediaCodec mediaCodecOf(std::string_view encodingName);

struct MediaTrack {
    bool video = false;
    int payloadType = -1;
    std::string codecName{};  // as the description names it, for the log line of a refused stream
    MediaCodec codec = MediaCodec::unknown;
    uint32_t clockRate = 90000;
    // H.264: each parameter set behind a four-byte start code. MPEG-4: the configuration bytes as they are.
    std::vector<uint8_t> parameterSets{};
};

}  // namespace Quelto::Media
