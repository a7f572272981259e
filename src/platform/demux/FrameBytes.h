// The bytes an elementary stream is cut from, kept in the buffer of a media frame: a frame that fills the
// buffer goes to the host as it is, and its bytes are never copied again. The next buffer is sized for the
// frames seen lately and is taken only once bytes come, so an idle stream holds none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/media/StartCode.h"
#include "xenolink/MediaFrame.h"

namespace Quelto::Demux {

class FrameBytes {
public:
    static constexpr size_t kMinCapacity = 16u << 10;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    uint8_t operator[](size_t at) const { return m_data[at]; }
    std::span<const uint8_t> bytes() const { return {m_data, m_size}; }
    operator std::span<const uint8_t>() const { return bytes(); }

    // Throws std::bad_alloc when no larger buffer can be had, as a vector would.
    void append(std::span<const uint8_t> bytes);
    // As append, noting the start codes on the way (Media::copyNotingStartCodes); offsets are the bytes'.
    Media::StartCodesSeen appendNotingStartCodes(std::span<const uint8_t> bytes);
    // Keeps the first `size` bytes; never grows.
    void truncate(size_t size);
    // Removes the bytes in [from, to).
    void erase(size_t from, size_t to);
    void clear() { m_size = 0; }

    // Hands every byte held on as one frame and leaves the buffer empty.
    Stream::CMediaFrame release();

private:
    // Room for `more` bytes behind the ones held.
    void reserve(size_t more);
    void grow(size_t needed);

    Stream::CMediaFrame m_frame;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_estimate = kMinCapacity;  // of the next buffer
};

}  // namespace Quelto::Demux
