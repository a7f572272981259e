#include "platform/media/FrameBuilder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/media/QlavFrame.h"

namespace Quelto::Media {

namespace {

// The frames that the builders of this thread handed on, whose buffers may serve again once their holders have
// let go: a loop's streams finish their pictures one after another, so a few serve them all, and the newest,
// still in the cache, serves first. Enough for hosts that hold a frame or two while the next ones come.
struct HandedOn {
    static constexpr size_t kCount = 8;
    std::array<Stream::CMediaFrame, kCount> frames;
    size_t next = 0;  // the oldest, which the next frame handed on replaces
};
thread_local HandedOn t_handedOn;

}  // namespace

Stream::CMediaFrame FrameBuilder::reusable(size_t minimum, size_t ideal) {
    HandedOn& pool = t_handedOn;
    for (size_t i = 1; i <= HandedOn::kCount; ++i) {
        Stream::CMediaFrame& frame = pool.frames[(pool.next + HandedOn::kCount - i) % HandedOn::kCount];
        // A buffer serves a stream whose frames may still need it, and none far larger than any of its frames
        // of late, so that memory follows streams whose frames have shrunk.
        if (!frame.valid() || !frame.unique())
            continue;
        frame.rewind();  // nobody else holds it
        if (frame.capacity() >= minimum && frame.capacity() <= 4 * std::max(ideal, m_peak + kTailRoom))
            return std::exchange(frame, Stream::CMediaFrame());
    }
    return {};
}

void FrameBuilder::gatherInto(Stream::CMediaFrame frame) {
    m_frame = std::move(frame);
    m_data = m_frame.getBuffer();
    m_size = m_frame.size();
    m_capacity = m_frame.capacity();
}

bool FrameBuilder::grow(size_t needed) {
    if (needed > m_maxSize)
        return false;
    const size_t current = m_frame.valid() ? m_capacity - kTailRoom : 0;
    size_t capacity = std::max({needed, m_estimate, m_minCapacity, current * 2});
    capacity = std::min(capacity, m_maxSize);
    if (!m_frame.valid()) {
        if (Stream::CMediaFrame again = reusable(std::max(needed, m_minCapacity) + kTailRoom, capacity + kTailRoom);
            again.valid()) {
            gatherInto(std::move(again));
            return true;
        }
    }
    Stream::CMediaFrame bigger(capacity + kTailRoom, m_headroom);
    if (!bigger.valid())
        return false;
    if (m_size > 0)
        bigger.putBuffer(m_data, m_size);
    gatherInto(std::move(bigger));
    return true;
}

bool FrameBuilder::append(std::span<const uint8_t> bytes) {
    if (m_overflow)
        return false;
    if (bytes.empty())
        return true;
    const size_t needed = m_size + bytes.size();
    if (!m_frame.valid() || needed + kTailRoom > m_capacity) {
        if (!grow(needed)) {
            m_overflow = true;
            m_size = 0;
            m_unitCount = 0;
            m_sum = 0;
            m_summed = 0;
            return false;
        }
    }
    // The bytes are summed in the pass that copies them; only a word that an earlier append left short is
    // finished on its own, so that the vector sum starts on a word of the frame.
    size_t at = m_size;
    if (const size_t partial = at - m_summed; partial > 0) {
        const size_t fill = std::min(4 - partial, bytes.size());
        for (size_t i = 0; i < fill; ++i)
            m_data[at++] = bytes[i];
        bytes = bytes.subspan(fill);
        if (at - m_summed == 4) {
            const uint8_t* word = m_data + m_summed;
            m_sum += uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24;
            m_summed = at;
        }
    }
    m_sum += copySummingWords(m_data + at, bytes.data(), bytes.size());
    if (at == m_summed)
        m_summed += bytes.size() & ~size_t{3};
    m_size = at + bytes.size();
    return true;
}

uint32_t FrameBuilder::checksum() const { return m_sum + calcFrameDataChecksum(m_data + m_summed, m_size - m_summed); }

void FrameBuilder::restart() {
    m_size = 0;
    m_unitCount = 0;
    m_overflow = false;
    m_sum = 0;
    m_summed = 0;
}

Stream::CMediaFrame FrameBuilder::take() {
    Stream::CMediaFrame frame;
    if (!m_overflow && size() > 0) {
        // The next buffer is sized for the largest recent frame; the estimate decays so that one big key
        // frame does not keep every later buffer large.
        m_estimate = std::max(m_minCapacity, std::max(size() + size() / 4, m_estimate - m_estimate / 16));
        m_peak = std::max(size(), m_peak - m_peak / 256);
        m_frame.resize(m_size);
        frame = std::exchange(m_frame, Stream::CMediaFrame());
        m_data = nullptr;
        m_capacity = 0;
        HandedOn& pool = t_handedOn;
        pool.frames[pool.next] = frame;
        pool.next = (pool.next + 1) % HandedOn::kCount;
    }
    restart();
    return frame;
}

void FrameBuilder::discard() { restart(); }

void FrameBuilder::truncate(size_t size) {
    if (m_overflow || size >= m_size)
        return;
    // The sum loses the whole words from the word that `size` falls in; checksum() sums a short end itself.
    const size_t kept = size & ~size_t{3};
    if (kept < m_summed) {
        m_sum -= calcFrameDataChecksum(m_data + kept, m_summed - kept);
        m_summed = kept;
    }
    m_size = size;
    while (m_unitCount > 0 && m_units[m_unitCount - 1] >= size)
        --m_unitCount;
}

}  // namespace Quelto::Media
