// Gathers the bytes of one frame straight into the media frame that the host will get, with room in front
// for the private frame head, and sums them for its checksum as they come, while they are in the cache. A
// buffer grows (one copy) only when a frame is larger than the ones before, and a frame beyond the bound is
// dropped whole rather than cut. The buffers of frames handed on are filled again once their holders have
// let go, so that a steady stream allocates nothing: the builders of one thread share the last few, and the
// next frame to begin takes the one let go last, while its bytes are still in the cache.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/media/StartCode.h"
#include "xenolink/MediaFrame.h"

namespace Quelto::Media {

class FrameBuilder {
public:
    static constexpr size_t kMaxUnits = 32;  // NAL units whose place is remembered
    static constexpr size_t kTailRoom = 8;   // the private frame trailer

    FrameBuilder(size_t minCapacity, size_t maxSize, size_t headroom = 0)
        : m_minCapacity(minCapacity), m_maxSize(maxSize), m_headroom(headroom), m_estimate(minCapacity) {}

    // False once the frame has outgrown the bound; the frame is then dropped and further bytes are ignored
    // until the next frame begins.
    bool append(std::span<const uint8_t> bytes);
    bool append(const void* data, size_t length) {
        return append(std::span<const uint8_t>(static_cast<const uint8_t*>(data), length));
    }
    bool appendStartCode() {
        markUnit();
        return append(kStartCode);
    }
    // Remembers that a unit (a NAL unit with its start code) begins at the current end.
    void markUnit() {
        if (m_unitCount < kMaxUnits)
            m_units[m_unitCount++] = static_cast<uint32_t>(size());
    }

    bool empty() const { return m_size == 0 && !m_overflow; }
    size_t size() const { return m_size; }
    std::span<const uint8_t> bytes() const { return {m_data, m_size}; }
    std::span<const uint32_t> units() const { return {m_units.data(), m_unitCount}; }
    bool overflowed() const { return m_overflow; }
    // The private frame format's data checksum of the bytes gathered.
    uint32_t checksum() const;

    // Hands the gathered frame on (invalid when nothing was gathered) and starts the next one.
    Stream::CMediaFrame take();
    // Forgets the gathered bytes; the buffer serves the next frame.
    void discard();
    // Forgets the bytes from `size` on, and the units that begin there or later: a unit torn by a loss.
    void truncate(size_t size);

private:
    bool grow(size_t needed);
    // Takes `frame` as the one being gathered, with the bytes it already holds.
    void gatherInto(Stream::CMediaFrame frame);
    // A buffer of a frame handed on that nobody holds any more, of `minimum` bytes or more and not far beyond
    // the `ideal` or the frames of late; an invalid frame when there is none.
    Stream::CMediaFrame reusable(size_t minimum, size_t ideal);
    void restart();

    size_t m_minCapacity;
    size_t m_maxSize;
    size_t m_headroom;
    size_t m_estimate;
    size_t m_peak = 0;  // the largest frame of late, forgotten slowly: over the key frames of a stream
    Stream::CMediaFrame m_frame;
    // The frame's buffer as the builder fills it: the frame's own size is set only when it is handed on, so
    // that a packet's bytes cost no calls into the buffer.
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    std::array<uint32_t, kMaxUnits> m_units{};
    size_t m_unitCount = 0;
    bool m_overflow = false;
    uint32_t m_sum = 0;   // of the whole words summed so far
    size_t m_summed = 0;  // bytes summed, a multiple of four
};

}  // namespace Quelto::Media
