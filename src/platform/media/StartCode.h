// Finding the 00 00 01 start codes that MPEG video streams and H.264 byte streams are cut by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quelto::Media {

// The start code that this library writes in front of each unit of a frame.
inline constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

#if defined(__SSE2__)
namespace Detail {

// Bit k set where byte k of the 16 at `p` is zero.
inline uint32_t zeroBits(const uint8_t* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
}

}  // namespace Detail
#endif

// The position of the next 00 00 01 at or after `from`, or data.size().
//
// A start code is looked for by its two zeros. Coded video holds two zeros in a row only at a start code or in
// front of an emulation prevention byte (H.264 7.4.1, 00 00 03), so nearly every block of the payload is
// passed over after a compare of each of its bytes with zero, where a memchr for every byte 1 (random data
// holds one in 256 bytes) costs a call for each.
inline size_t findStartCode(std::span<const uint8_t> data, size_t from) {
    const uint8_t* p = data.data();
    const size_t size = data.size();
    size_t i = from;
#if defined(__SSE2__)
    // 64 positions a round; a pair that begins at the last of them is looked at on its own.
    for (; i + 66 <= size; i += 64) {
        const uint64_t zeros = uint64_t{Detail::zeroBits(p + i)} | uint64_t{Detail::zeroBits(p + i + 16)} << 16 |
                               uint64_t{Detail::zeroBits(p + i + 32)} << 32 |
                               uint64_t{Detail::zeroBits(p + i + 48)} << 48;
        for (uint64_t pairs = zeros & (zeros >> 1); pairs != 0; pairs &= pairs - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(pairs));
            if (p[at + 2] == 1)
                return at;
        }
        if ((zeros >> 63) != 0 && p[i + 64] == 0 && p[i + 65] == 1)
            return i + 63;
    }
    // Then 16 a round, each pair whole within the 17 bytes that two loads see.
    for (; i + 18 <= size; i += 16) {
        const uint32_t zeros = Detail::zeroBits(p + i) & Detail::zeroBits(p + i + 1);
        for (uint32_t pairs = zeros; pairs != 0; pairs &= pairs - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(pairs));
            if (p[at + 2] == 1)
                return at;
        }
    }
    for (; i + 3 <= size; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return i;
    return size;
#else
    // A memchr for each byte 1, then a look at the two before it.
    while (i + 3 <= size) {
        const auto* one = static_cast<const uint8_t*>(std::memchr(p + i + 2, 1, size - i - 2));
        if (one == nullptr)
            break;
        const size_t at = static_cast<size_t>(one - p) - 2;
        if (p[at] == 0 && p[at + 1] == 0)
            return at;
        i = at + 1;
    }
    return size;
#endif
}

// What copyNotingStartCodes saw of the bytes it copied.
struct StartCodesSeen {
    static constexpr size_t kMost = 8;
    size_t scanned = 0;              // every code that begins before this offset is listed in `at`
    std::array<size_t, kMost> at{};  // where they begin, in ascending order
    size_t count = 0;
};

// Copies `size` bytes from `from` to `to` and notes the start codes in them on the way, as findStartCode would
// find them, so that the bytes are read once, from where they came, rather than again from a copy that the
// cache may no longer hold. The last few bytes, whose codes may end in bytes yet to come, are left to a scan
// of the copy, and so is the rest once kMost codes have been noted.
inline StartCodesSeen copyNotingStartCodes(uint8_t* to, const uint8_t* from, size_t size) {
    StartCodesSeen seen;
    size_t i = 0;
    // Noted; true when no more can be.
    const auto note = [&](size_t at) {
        seen.at[seen.count++] = at;
        return seen.count == StartCodesSeen::kMost;
    };
    // The rest is copied as it is.
    const auto rest = [&](size_t scanned, size_t copied) {
        if (copied < size)
            std::memcpy(to + copied, from + copied, size - copied);
        seen.scanned = scanned;
        return seen;
    };
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto load = [&](size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
        return bytes;
    };
    const auto zeroBits = [&](__m128i bytes) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
    };
    // 64 positions a round, as in findStartCode.
    for (; i + 66 <= size; i += 64) {
        const __m128i a = load(i), b = load(i + 16), c = load(i + 32), d = load(i + 48);
        // Most blocks of coded video hold no zero at all; one compare of their least bytes passes them.
        if (zeroBits(_mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d))) == 0)
            continue;
        const uint64_t zeros = uint64_t{zeroBits(a)} | uint64_t{zeroBits(b)} << 16 | uint64_t{zeroBits(c)} << 32 |
                               uint64_t{zeroBits(d)} << 48;
        for (uint64_t pairs = zeros & (zeros >> 1); pairs != 0; pairs &= pairs - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(pairs));
            if (from[at + 2] == 1 && note(at))
                return rest(at + 1, i + 64);
        }
        if ((zeros >> 63) != 0 && from[i + 64] == 0 && from[i + 65] == 1 && note(i + 63))
            return rest(i + 64, i + 64);
    }
    for (; i + 18 <= size; i += 16) {
        const uint32_t zeros =
            zeroBits(load(i)) & zeroBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 1)));
        for (uint32_t pairs = zeros; pairs != 0; pairs &= pairs - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(pairs));
            if (from[at + 2] == 1 && note(at))
                return rest(at + 1, i + 16);
        }
    }
#endif
    return rest(i, i);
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
