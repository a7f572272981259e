// What a stream's session description says about its media: one entry per "m=" section, with the payload
// type, the codec, its clock and the parameter sets that some cameras send only there (RFC 6184, 8.4;
// RFC 6416, 7.3).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quelto::Media {

enum class MediaCodec { unknown, h264, mpeg4, jpeg, pcmu, pcma };

struct MediaTrack {
    bool video = false;
    int payloadType = -1;
    std::string codecName;  // as the description names it, e.g. "H264", "MP4V-ES", "PCMA"
    MediaCodec codec = MediaCodec::unknown;
    uint32_t clockRate = 0;
    // H.264: each parameter set behind a four-byte start code. MPEG-4: the configuration bytes as they are.
    std::vector<uint8_t> parameterSets;
};

// The tracks of an SDP text, in order. Static payload types (0, 8, 26) need no rtpmap.
std::vector<MediaTrack> describeSdpTracks(std::string_view sdp);

}  // namespace Quelto::Media
