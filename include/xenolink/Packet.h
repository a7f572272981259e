// A byte buffer with a size and a capacity. Copies share the buffer, so a host may keep a frame; nobody writes
// into a buffer once it has been handed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "xenolink/Export.h"

namespace Quelto::Memory {

class XL_PLATFORM_API CPacket {
public:
    CPacket() = default;  // no buffer: valid() is false
    // A buffer of `capacity` bytes and size 0, with `headroom` further bytes in front that prepend() can claim.
    explicit CPacket(size_t capacity, size_t headroom = 0);

    bool valid() const { return m_buffer != nullptr; }
    uint8_t* getBuffer();
    const uint8_t* getBuffer() const;
    size_t size() const;
    size_t capacity() const;
    std::span<const uint8_t> bytes() const { return {getBuffer(), size()}; }

    // Sets the size, within the capacity; resize(0) empties the packet and keeps its buffer.
    bool resize(size_t size);
    // Appends, stopping at the capacity; answers how many bytes were taken.
    size_t putBuffer(const void* data, size_t length);
    // Claims `length` bytes of the headroom in front of the content and answers where they start, or null
    // when the headroom is smaller.
    uint8_t* prepend(size_t length);
    // Drops the buffer.
    void reset();

    // Whether no other packet shares the buffer, so that whoever filled it may fill it again.
    bool unique() const;
    // Empties the packet and gives the headroom that prepend claimed back, for a buffer filled again.
    void rewind();

private:
    struct Buffer;
    std::shared_ptr<Buffer> m_buffer;
};

}  // namespace Quelto::Memory
