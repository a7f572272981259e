/*
 * Gathers bytes in a growing media frame that release hands out by move, without copying them.
 * Both appends reserve room first, and the size estimate left by release sets the least capacity
 * of the next buffer.
 */
#include "platform/demux/FrameBytes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Quelto::Demux {

void FrameBytes::grow(size_t needed) {
    // At least doubling keeps repeated small appends from copying the gathered bytes each time.
    const size_t capacity = std::max({needed, m_estimate, m_capacity * 2});
    Stream::CMediaFrame bigger(capacity);
    if (!bigger.valid())
        throw std::bad_alloc();
    // After release m_data is null, so there is nothing to copy.
    if (m_size > 0)
        std::memcpy(bigger.getBuffer(), m_data, m_size);
    m_frame = std::move(bigger);
    m_data = m_frame.getBuffer();
    m_capacity = capacity;
}

void FrameBytes::reserve(size_t more) {
    if (m_size + more > m_capacity)
        grow(m_size + more);
}

void FrameBytes::append(std::span<const uint8_t> bytes) {
    if (bytes.empty())
        return;
    reserve(bytes.size());
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
}

Media::StartCodesSeen FrameBytes::appendNotingStartCodes(std::span<const uint8_t> bytes) {
    if (bytes.empty())
        return {};
    reserve(bytes.size());
    const Media::StartCodesSeen seen = Media::copyNotingStartCodes(m_data + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
    return seen;
}

void FrameBytes::truncate(size_t size) { m_size = std::min(size, m_size); }

void FrameBytes::erase(size_t from, size_t to) {
    to = std::min(to, m_size);
    if (from >= to)
        return;
    // The tail may be longer than the gap, so the ranges can overlap. Offsets past the gap are the
    // caller's to shift.
    std::memmove(m_data + from, m_data + to, m_size - to);
    m_size -= to - from;
}

Stream::CMediaFrame FrameBytes::release() {
    // Sized for the largest recent frame; the estimate decays, so that one big key frame does not keep every
    // later buffer large.
    m_estimate = std::max(kMinCapacity, std::max(m_size + m_size / 4, m_estimate - m_estimate / 16));
    Stream::CMediaFrame frame = std::move(m_frame);
    // Cuts the spare capacity off: 100 bytes gathered in a 400-byte buffer leave as 100.
    if (frame.valid())
        frame.resize(m_size);
    m_frame = Stream::CMediaFrame();
    m_data = nullptr;
    m_size = m_capacity = 0;
    return frame;
}

}  // namespace Quelto::Demux
