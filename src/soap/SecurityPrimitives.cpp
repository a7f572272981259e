#include "soap/SecurityPrimitives.h"

#include <atomic>
#include <chrono>
#include <vector>

#include "platform/runtime/Base64.h"
#include "platform/runtime/Digest.h"
#include "platform/runtime/Random.h"

namespace Quelto::SOAPFramework {

namespace {

void systemRandom(std::span<std::uint8_t> out) { Utils::randomBytes(out); }

std::int64_t systemClock() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::atomic<RandomSource> g_random{systemRandom};
std::atomic<ClockSource> g_clock{systemClock};

}  // namespace

Sha1Digest sha1(std::span<const std::uint8_t> data) {
    Utils::CSha1 hash;
    hash.update(data.data(), data.size());
    return hash.final();
}

std::string base64Encode(std::span<const std::uint8_t> data) { return Utils::base64Encode(data); }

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
