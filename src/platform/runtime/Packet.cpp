#include <algorithm>
#include <atomic>
#include <cstring>

#include "xenolink/Packet.h"

namespace Quelto::Memory {

// One allocation: `headroom` bytes in front, then `capacity` bytes. The content runs from `begin` to `end`;
// prepend moves `begin` into the headroom.
struct CPacket::Buffer {
    Buffer(size_t capacity, size_t headroom)
        : bytes(std::make_unique_for_overwrite<uint8_t[]>(headroom + capacity)),
          total(headroom + capacity),
          headroom(headroom),
          begin(headroom),
          end(headroom) {}

    std::unique_ptr<uint8_t[]> bytes;
    size_t total;
    size_t headroom;
    size_t begin;
    size_t end;
};

CPacket::CPacket(size_t capacity, size_t headroom) : m_buffer(std::make_shared<Buffer>(capacity, headroom)) {}

uint8_t* CPacket::getBuffer() { return m_buffer != nullptr ? m_buffer->bytes.get() + m_buffer->begin : nullptr; }

const uint8_t* CPacket::getBuffer() const {
    return m_buffer != nullptr ? m_buffer->bytes.get() + m_buffer->begin : nullptr;
}

size_t CPacket::size() const { return m_buffer != nullptr ? m_buffer->end - m_buffer->begin : 0; }

size_t CPacket::capacity() const { return m_buffer != nullptr ? m_buffer->total - m_buffer->begin : 0; }

bool CPacket::resize(size_t size) {
    if (m_buffer == nullptr || size > capacity())
        return false;
    m_buffer->end = m_buffer->begin + size;
    return true;
}

size_t CPacket::putBuffer(const void* data, size_t length) {
    if (m_buffer == nullptr || data == nullptr)
        return 0;
    const size_t taken = std::min(length, m_buffer->total - m_buffer->end);
    std::memcpy(m_buffer->bytes.get() + m_buffer->end, data, taken);
    m_buffer->end += taken;
    return taken;
}

uint8_t* CPacket::prepend(size_t length) {
    if (m_buffer == nullptr || length > m_buffer->begin)
        return nullptr;
    m_buffer->begin -= length;
    return m_buffer->bytes.get() + m_buffer->begin;
}

void CPacket::reset() { m_buffer.reset(); }

bool CPacket::unique() const {
    if (m_buffer == nullptr || m_buffer.use_count() != 1)
        return false;
    // The last other holder let go after its last read of the bytes; writes that follow come after it.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

void CPacket::rewind() {
    if (m_buffer != nullptr)
        m_buffer->begin = m_buffer->end = m_buffer->headroom;
}

}  // namespace Quelto::Memory
