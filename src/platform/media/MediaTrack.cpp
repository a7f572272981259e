#include "platform/media/MediaTrack.h"

#include <algorithm>
#include <cctype>

namespace Quelto::Media {

MediaCodec mediaCodecOf(std::string_view name) {
    auto is = [name](std::string_view known) {
        return name.size() == known.size() && std::equal(name.begin(), name.end(), known.begin(), [](char a, char b) {
                   return std::toupper(static_cast<unsigned char>(a)) == b;
               });
    };
    if (is("H264"))
        return MediaCodec::h264;
    if (is("MP4V-ES"))
        return MediaCodec::mpeg4;
    if (is("JPEG"))
        return MediaCodec::jpeg;
    if (is("PCMU"))
        return MediaCodec::pcmu;
    if (is("PCMA"))
        return MediaCodec::pcma;
    return MediaCodec::unknown;
}

}  // namespace Quelto::Media
