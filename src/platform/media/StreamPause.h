// When a stream whose pictures only the next one ends has paused, so that the picture it holds may go: not at
// a network stall, which one TCP retransmission makes 200 ms long and more, but once the video has been quiet
// much longer than that and for a few of its frame intervals.
#pragma once

#include <algorithm>
#include <cstdint>

namespace Quelto::Media {

struct StreamPause {
    static constexpr uint64_t kIntervals = 3;
    static constexpr uint64_t kMinMs = 500;
    // A pause this long ends even a picture that waits for its marker or its last fragment: they were lost.
    static constexpr uint64_t kLongMs = 3000;

    // The pause for a stream whose pictures follow each other `intervalTicks` apart on a clock of `clockRate`;
    // `frameRate` where no interval is known yet.
    static uint64_t of(int64_t intervalTicks, uint32_t clockRate, int frameRate) {
        const uint64_t intervalMs = intervalTicks > 0
                                        ? static_cast<uint64_t>(intervalTicks) * 1000 / std::max<uint32_t>(clockRate, 1)
                                        : 1000 / static_cast<uint64_t>(std::clamp(frameRate, 1, 1000));
        return std::clamp(kIntervals * intervalMs, kMinMs, kLongMs);
    }
};

}  // namespace Quelto::Media
