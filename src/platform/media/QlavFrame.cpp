#include "platform/media/QlavFrame.h"

#include <bit>
#include <cstring>
#include <ctime>

namespace Quelto::Media {

namespace {
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
}  // namespace

uint32_t calcFrameDataChecksum(const uint8_t* data, size_t length) {
    // Every byte of every frame passes here. The sum of little-endian words modulo 2^32 does not depend on
    // the order of the additions, so four-word vector lanes run side by side, sixteen words a round.
    uint32_t sum = 0;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        using Words = uint32_t __attribute__((vector_size(16)));
        const auto words = [data](size_t at) {
            Words w;
            std::memcpy(&w, data + at, sizeof w);
            return w;
        };
        Words a{}, b{}, c{}, d{};
        for (; i + 64 <= length; i += 64) {
            a += words(i);
            b += words(i + 16);
            c += words(i + 32);
            d += words(i + 48);
        }
        for (; i + 16 <= length; i += 16)
            a += words(i);
        const Words all = (a + b) + (c + d);
        sum = all[0] + all[1] + all[2] + all[3];
        for (; i + 4 <= length; i += 4) {
            uint32_t word;
            std::memcpy(&word, data + i, sizeof word);
            sum += word;
        }
    }
    for (; i + 4 <= length; i += 4)
        sum +=
            uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 | uint32_t{data[i + 2]} << 16 | uint32_t{data[i + 3]} << 24;
    uint32_t last = 0;
    for (size_t k = 0; i + k < length; ++k)
        last |= uint32_t{data[i + k]} << (8 * k);
    return sum + last;
}

namespace {

using Words16 = uint32_t __attribute__((vector_size(16)));
using Words32 = uint32_t __attribute__((vector_size(32)));

// Each vector is loaded once, stored and added: the copy and the sum share their reads.
template <class Words>
[[gnu::always_inline]] inline uint32_t copySumming(uint8_t* to, const uint8_t* from, size_t length) {
    uint32_t sum = 0;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr size_t kVector = sizeof(Words);
        const auto move = [&](Words& total, size_t at) {
            Words w;
            std::memcpy(&w, from + at, sizeof w);
            std::memcpy(to + at, &w, sizeof w);
            total += w;
        };
        Words a{}, b{};
        for (; i + 2 * kVector <= length; i += 2 * kVector) {
            move(a, i);
            move(b, i + kVector);
        }
        if (i + kVector <= length) {
            move(a, i);
            i += kVector;
        }
        const Words all = a + b;
        for (size_t lane = 0; lane < kVector / 4; ++lane)
            sum += all[lane];
        for (; i + 4 <= length; i += 4) {
            uint32_t word;
            std::memcpy(&word, from + i, sizeof word);
            std::memcpy(to + i, &word, sizeof word);
            sum += word;
        }
        for (; i < length; ++i)
            to[i] = from[i];
        return sum;
    }
    std::memcpy(to, from, length);
    return calcFrameDataChecksum(to, length & ~size_t{3});
}

#if defined(__x86_64__)
// 32 bytes an instruction where the processor has AVX2, else the 16 of SSE2, which every x86-64 has. Chosen
// here at run time rather than through an indirect function, which the dynamic loader resolves before a
// sanitizer's runtime can follow it.
[[gnu::target("avx2")]] uint32_t copySummingWide(uint8_t* to, const uint8_t* from, size_t length) {
    return copySumming<Words32>(to, from, length);
}

const bool kHasAvx2 = [] {
    __builtin_cpu_init();  // this runs among the static constructors
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

// Every byte of every frame passes here.
uint32_t copySummingWords(uint8_t* to, const uint8_t* from, size_t length) {
#if defined(__x86_64__)
    if (kHasAvx2)
        return copySummingWide(to, from, length);
#endif
    return Detail::copySummingWords16(to, from, length);
}

uint32_t Detail::copySummingWords16(uint8_t* to, const uint8_t* from, size_t length) {
    return copySumming<Words16>(to, from, length);
}

uint8_t calcFrameHeadChecksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += data[i];
    return static_cast<uint8_t>(sum);
}

uint32_t packQlavDateTime(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<uint32_t>(year - 2000) & 0x3F) << 26 | (static_cast<uint32_t>(month) & 0x0F) << 22 |
           (static_cast<uint32_t>(day) & 0x1F) << 17 | (static_cast<uint32_t>(hour) & 0x1F) << 12 |
           (static_cast<uint32_t>(minute) & 0x3F) << 6 | (static_cast<uint32_t>(second) & 0x3F);
}

uint32_t qlavDateTimeNow() {
    // Breaking the time down takes the time-zone lock; do it once a second on each thread.
    thread_local time_t t_second = -1;
    thread_local uint32_t t_packed = 0;
    const time_t now = time(nullptr);
    if (now != t_second) {
        tm local{};
        localtime_r(&now, &local);
        t_packed = packQlavDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                    local.tm_sec);
        t_second = now;
    }
    return t_packed;
}

QlavFrameHeader::QlavFrameHeader(QlavFrameType type, int channel, uint32_t sequence, uint32_t dateTime,
                                 uint16_t stamp) {
    std::memcpy(m_bytes.data(), "QLAV", 4);
    m_bytes[4] = static_cast<uint8_t>(type);
    m_bytes[6] = static_cast<uint8_t>(channel);
    put32(&m_bytes[8], sequence);
    put32(&m_bytes[16], dateTime);
    put16(&m_bytes[20], stamp);
}

uint8_t* QlavFrameHeader::block(size_t length) {
    if (m_size + length > m_bytes.size())
        return nullptr;
    uint8_t* p = &m_bytes[m_size];
    std::memset(p, 0, length);
    m_size += length;
    return p;
}

QlavFrameHeader& QlavFrameHeader::addChecksum(std::span<const uint8_t> payload) {
    return addChecksum(calcFrameDataChecksum(payload.data(), payload.size()));
}

QlavFrameHeader& QlavFrameHeader::addChecksum(uint32_t payloadChecksum) {
    if (uint8_t* p = block(8)) {
        p[0] = 0x88;
        put32(p + 1, payloadChecksum);
    }
    return *this;
}

QlavFrameHeader& QlavFrameHeader::addPictureSize(int width, int height) {
    if (uint8_t* p = block(8)) {
        p[0] = 0x82;
        put16(p + 4, static_cast<uint32_t>(width));
        put16(p + 6, static_cast<uint32_t>(height));
    }
    return *this;
}

QlavFrameHeader& QlavFrameHeader::addVideo(uint8_t attribute, QlavVideoCodec codec, uint8_t frameRate) {
    if (uint8_t* p = block(4)) {
        p[0] = 0x81;
        p[1] = attribute;
        p[2] = static_cast<uint8_t>(codec);
        p[3] = frameRate;
    }
    return *this;
}

QlavFrameHeader& QlavFrameHeader::addAudio(uint8_t codec, uint8_t rate) {
    if (uint8_t* p = block(4)) {
        p[0] = 0x83;
        p[1] = 1;
        p[2] = codec;
        p[3] = rate;
    }
    return *this;
}

QlavFrameHeader& QlavFrameHeader::addForeignHeader(uint16_t length) {
    if (uint8_t* p = block(8)) {
        p[0] = 0x92;
        put16(p + 2, 1);
        put16(p + 4, length);
    }
    return *this;
}

std::span<const uint8_t> QlavFrameHeader::finish(size_t payloadLength) {
    put32(&m_bytes[12], totalLength(payloadLength));
    m_bytes[22] = static_cast<uint8_t>(m_size - kHeadSize);
    m_bytes[23] = calcFrameHeadChecksum(m_bytes.data(), 23);
    return {m_bytes.data(), m_size};
}

std::array<uint8_t, QlavFrameHeader::kTrailerSize> QlavFrameHeader::trailer(size_t payloadLength) const {
    std::array<uint8_t, kTrailerSize> t{'q', 'l', 'a', 'v'};
    put32(&t[4], totalLength(payloadLength));
    return t;
}

bool QlavFrameHeader::wrap(Memory::CPacket& frame) {
    const size_t payload = frame.size();
    if (!frame.valid() || frame.capacity() - payload < kTrailerSize)
        return false;
    uint8_t* head = frame.prepend(m_size);
    if (head == nullptr)
        return false;
    const auto bytes = finish(payload);
    std::memcpy(head, bytes.data(), bytes.size());
    const auto tail = trailer(payload);
    frame.putBuffer(tail.data(), tail.size());
    return true;
}

bool QlavFrameHeader::write(Memory::CPacket& out, std::span<const uint8_t> payload) {
    if (!out.valid() || out.capacity() < totalLength(payload.size()))
        return false;
    out.resize(0);
    const auto bytes = finish(payload.size());
    out.putBuffer(bytes.data(), bytes.size());
    out.putBuffer(payload.data(), payload.size());
    const auto tail = trailer(payload.size());
    out.putBuffer(tail.data(), tail.size());
    return true;
}

}  // namespace Quelto::Media
