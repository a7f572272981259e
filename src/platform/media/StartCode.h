// Finding the 00 00 01 start codes that MPEG video streams and H.264 byte streams are cut by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace Quelto::Media {

// The start code that this library writes in front of each unit of a frame.
inline constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

// The position of the next 00 00 01 at or after `from`, or data.size().
inline size_t findStartCode(std::span<const uint8_t> data, size_t from) {
    size_t i = from;
    while (i + 3 <= data.size()) {
        const auto* one = static_cast<const uint8_t*>(std::memchr(&data[i + 2], 1, data.size() - i - 2));
        if (one == nullptr)
            break;
        const size_t at = static_cast<size_t>(one - data.data()) - 2;
        if (data[at] == 0 && data[at + 1] == 0)
            return at;
        i = at + 1;
    }
    return data.size();
}

// Whether an Annex B H.264 frame holds a coded slice (NAL unit types 1 to 5). Parameter sets, delimiters and SEI
// alone are no picture.
inline bool h264HoldsSlice(std::span<const uint8_t> frame) {
    for (size_t at = findStartCode(frame, 0); at + 3 < frame.size(); at = findStartCode(frame, at + 3)) {
        const uint8_t type = frame[at + 3] & 0x1F;
        if (type >= 1 && type <= 5)
            return true;
    }
    return false;
}

// Whether an MPEG-4 visual frame holds a VOP; the headers in front of one alone are no picture.
inline bool mpeg4HoldsVop(std::span<const uint8_t> frame) {
    for (size_t at = findStartCode(frame, 0); at + 3 < frame.size(); at = findStartCode(frame, at + 3))
        if (frame[at + 3] == 0xB6)
            return true;
    return false;
}

}  // namespace Quelto::Media
