#include "platform/media/FrameBuilder.h"

#include <algorithm>
#include <cstring>

namespace Quelto::Media {

bool FrameBuilder::grow(size_t needed) {
    if (needed > m_maxSize)
        return false;
    const size_t current = m_frame.valid() ? m_frame.capacity() - kTailRoom : 0;
    size_t capacity = std::max({needed, m_estimate, m_minCapacity, current * 2});
    capacity = std::min(capacity, m_maxSize);
    Stream::CMediaFrame bigger(capacity + kTailRoom, m_headroom);
    if (!bigger.valid())
        return false;
    if (m_frame.valid() && m_frame.size())
        bigger.putBuffer(m_frame.getBuffer(), m_frame.size());
    m_frame = std::move(bigger);
    return true;
}

bool FrameBuilder::append(std::span<const uint8_t> bytes) {
    if (m_overflow)
        return false;
    const size_t needed = size() + bytes.size();
    if (!m_frame.valid() || needed + kTailRoom > m_frame.capacity()) {
        if (!grow(needed)) {
            m_overflow = true;
            if (m_frame.valid())
                m_frame.resize(0);
            m_unitCount = 0;
            return false;
        }
    }
    m_frame.putBuffer(bytes.data(), bytes.size());
    return true;
}

Stream::CMediaFrame FrameBuilder::take() {
    Stream::CMediaFrame frame;
    if (!m_overflow && size() > 0) {
        // The next buffer is sized for the largest recent frame; the estimate decays so that one big key
        // frame does not keep every later buffer large.
        m_estimate = std::max(m_minCapacity, std::max(size() + size() / 4, m_estimate - m_estimate / 16));
        frame = std::move(m_frame);
        m_frame = Stream::CMediaFrame();
    } else if (m_frame.valid()) {
        m_frame.resize(0);
    }
    m_unitCount = 0;
    m_overflow = false;
    return frame;
}

void FrameBuilder::discard() {
    if (m_frame.valid())
        m_frame.resize(0);
    m_unitCount = 0;
    m_overflow = false;
}

}  // namespace Quelto::Media
