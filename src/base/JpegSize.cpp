/*
 * Scans a picture byte by byte for a frame marker and decodes the big-endian size behind it.
 */
#include "base/JpegSize.h"

namespace RPC {

std::optional<PictureSize> baselineJpegSize(std::span<const uint8_t> picture) {
    // The ninth byte, i + 8, is the width's low one.
    for (size_t i = 0; i + 9 <= picture.size(); ++i)
        if (picture[i] == 0xFF && picture[i + 1] == 0xC0)
            return PictureSize{picture[i + 7] << 8 | picture[i + 8], picture[i + 5] << 8 | picture[i + 6]};
    return std::nullopt;
}

}  // namespace RPC
