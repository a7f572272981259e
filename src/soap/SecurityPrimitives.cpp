#include "soap/SecurityPrimitives.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <random>
#include <vector>

namespace Quelto::SOAPFramework {

namespace {

// Stand-ins until the runtime's digests are linked in: a plain FIPS 180-1 SHA-1 and an RFC 4648 encoder.
class Sha1 {
public:
    void update(std::span<const std::uint8_t> data) {
        for (std::uint8_t byte : data) {
            block_[blockUsed_++] = byte;
            if (blockUsed_ == block_.size())
                compress();
        }
        length_ += data.size();
    }

    Sha1Digest finish() {
        const std::uint64_t bits = length_ * 8;
        block_[blockUsed_++] = 0x80;
        if (blockUsed_ > 56) {
            while (blockUsed_ < block_.size())
                block_[blockUsed_++] = 0;
            compress();
        }
        while (blockUsed_ < 56)
            block_[blockUsed_++] = 0;
        for (int shift = 56; shift >= 0; shift -= 8)
            block_[blockUsed_++] = static_cast<std::uint8_t>(bits >> shift);
        compress();
        Sha1Digest digest{};
        for (std::size_t i = 0; i < 5; ++i)
            for (std::size_t j = 0; j < 4; ++j)
                digest[i * 4 + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
        return digest;
    }

private:
    void compress() {
        std::array<std::uint32_t, 80> w{};
        for (std::size_t i = 0; i < 16; ++i)
            w[i] = std::uint32_t{block_[i * 4]} << 24 | std::uint32_t{block_[i * 4 + 1]} << 16 |
                   std::uint32_t{block_[i * 4 + 2]} << 8 | std::uint32_t{block_[i * 4 + 3]};
        for (std::size_t i = 16; i < 80; ++i)
            w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        auto [a, b, c, d, e] = state_;
        for (std::size_t i = 0; i < 80; ++i) {
            std::uint32_t f = 0;
            std::uint32_t k = 0;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t next = std::rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = next;
        }
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
        state_[4] += e;
        blockUsed_ = 0;
    }

    std::array<std::uint32_t, 5> state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockUsed_ = 0;
    std::uint64_t length_ = 0;
};

void systemRandom(std::span<std::uint8_t> out) {
    thread_local std::random_device device;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        const std::uint32_t word = device();
        for (std::size_t j = 0; j < 4 && i + j < out.size(); ++j)
            out[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
}

std::int64_t systemClock() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::atomic<RandomSource> g_random{systemRandom};
std::atomic<ClockSource> g_clock{systemClock};

}  // namespace

Sha1Digest sha1(std::span<const std::uint8_t> data) {
    Sha1 hash;
    hash.update(data);
    return hash.finish();
}

std::string base64Encode(std::span<const std::uint8_t> data) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t left = data.size() - i;
        const std::uint32_t group = std::uint32_t{data[i]} << 16 | (left > 1 ? std::uint32_t{data[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{data[i + 2]} : 0);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

void randomBytes(std::span<std::uint8_t> out) { g_random.load()(out); }

std::string randomToken(std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> bytes(length);
    randomBytes(bytes);
    std::string token;
    token.reserve(length);
    for (std::uint8_t byte : bytes)
        token += kAlphabet[byte & 63];
    return token;
}

std::int64_t utcSeconds() { return g_clock.load()(); }

void setEntropySources(RandomSource random, ClockSource clock) {
    g_random.store(random ? random : systemRandom);
    g_clock.store(clock ? clock : systemClock);
}

}  // namespace Quelto::SOAPFramework
