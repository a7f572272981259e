#include "hikvision/HikvisionProtocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/media/QlavFrame.h"
#include "platform/runtime/Base64.h"
#include "platform/runtime/ByteOrder.h"
#include "platform/runtime/Digest.h"

namespace RPC::HIKVISION {

namespace {

constexpr uint8_t kMagic = 0x5A;
constexpr uint32_t kLoginVersionWord = 0x04012E05;
constexpr size_t kSearchGroupHead = 12;
constexpr size_t kSearchRecordSize = 44;
constexpr size_t kSearchFirstGroup = 24;
constexpr size_t kSearchMinimumReply = 81;
constexpr size_t kRecordNameSize = 32;
constexpr uint32_t kKeyFrameEvery = 50;

// Appends the fields of a record in order.
class Writer {
public:
    explicit Writer(Bytes& out) : m_out(out) {}
    Writer& u8(uint8_t v) {
        m_out.push_back(v);
        return *this;
    }
    Writer& be32(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_out.push_back(static_cast<uint8_t>(v >> shift));
        return *this;
    }
    Writer& zeros(size_t n) {
        m_out.insert(m_out.end(), n, 0);
        return *this;
    }
    // `bytes` cut or zero-filled to a field of `size`.
    Writer& field(std::span<const uint8_t> bytes, size_t size) {
        const size_t n = std::min(bytes.size(), size);
        m_out.insert(m_out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        return zeros(size - n);
    }

private:
    Bytes& m_out;
};

std::span<const uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The text of a fixed field, up to its first zero byte.
std::string fieldText(std::span<const uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), 0);
    return std::string(field.begin(), end);
}

int leadingNumber(std::string_view part) {
    int value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    return value;
}

// Splits `text` at the first `count` occurrences of `separator` into count + 1 numbers; missing parts are 0.
template <size_t N>
void splitNumbers(std::string_view text, char separator, int* out) {
    for (size_t i = 0; i < N; ++i) {
        const size_t cut = i + 1 < N ? text.find(separator) : std::string_view::npos;
        out[i] = leadingNumber(text.substr(0, cut));
        text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    }
}

}  // namespace

Bytes requestHeader(uint32_t command, size_t payloadLength, uint32_t clientIp, uint32_t userId) {
    Bytes out;
    out.reserve(kHeaderSize + payloadLength);
    Writer(out)
        .be32(static_cast<uint32_t>(kHeaderSize + payloadLength))
        .u8(kMagic)
        .zeros(7)
        .be32(command)
        .be32(clientIp)
        .be32(userId)
        .zeros(8);
    return out;
}

Bytes loginHeader(uint32_t command, uint32_t clientIp) {
    Bytes out;
    out.reserve(kLoginRequestSize);
    Writer(out)
        .be32(kLoginRequestSize)
        .u8(kMagic)
        .zeros(7)
        .be32(command)
        .be32(kLoginVersionWord)
        .zeros(4)
        .be32(clientIp)
        .zeros(8);
    return out;
}

Bytes loginRequest(uint32_t command, uint32_t clientIp, std::span<const uint8_t> userField,
                   std::span<const uint8_t> passwordField) {
    Bytes out = loginHeader(command, clientIp);
    Writer(out).field(userField, kLoginUserFieldSize).field(passwordField, kLoginPasswordFieldSize);
    return out;
}

Bytes streamRequest(uint32_t clientIp, uint32_t userId, int deviceChannel, int streamType) {
    Bytes out = requestHeader(kRealStream, 8, clientIp, userId);
    Writer(out).be32(static_cast<uint32_t>(deviceChannel)).be32(static_cast<uint32_t>(streamType));
    return out;
}

Bytes playbackRequest(uint32_t clientIp, uint32_t userId, std::string_view fileName) {
    Bytes out = requestHeader(kPlaybackByFile, kRecordNameSize, clientIp, userId);
    Writer(out).field(asBytes(fileName), kRecordNameSize);
    return out;
}

Bytes playbackStart(uint32_t clientIp, uint32_t userId) {
    Bytes out = requestHeader(kPlaybackStart, 4, clientIp, userId);
    Writer(out).zeros(4);
    return out;
}

Bytes ptzRequest(uint32_t clientIp, uint32_t userId, int deviceChannel, int command, int parameter) {
    Bytes out = requestHeader(kPtzCommand, 12, clientIp, userId);
    Writer(out)
        .be32(static_cast<uint32_t>(deviceChannel))
        .be32(static_cast<uint32_t>(command))
        .be32(static_cast<uint32_t>(parameter));
    return out;
}

Bytes searchRequest(uint32_t clientIp, uint32_t userId, int channel, const TimeFields& start, const TimeFields& end) {
    Bytes out = requestHeader(kFileSearch, 80, clientIp, userId);
    Writer w(out);
    w.be32(static_cast<uint32_t>(channel)).be32(255).zeros(24);
    for (int v : start)
        w.be32(static_cast<uint32_t>(v));
    for (int v : end)
        w.be32(static_cast<uint32_t>(v));
    return out;
}

std::optional<uint32_t> replyStatus(std::span<const uint8_t> reply) {
    if (reply.size() < kReplyHeaderSize)
        return std::nullopt;
    return Quelto::Utils::be32(reply.data() + 8);
}

std::optional<uint32_t> replyLengthWord(std::span<const uint8_t> reply) {
    if (reply.size() < 4)
        return std::nullopt;
    return Quelto::Utils::be32(reply.data());
}

LoginRecord parseLoginRecord(std::span<const uint8_t> reply) {
    std::array<uint8_t, kLoginRecordSize> r{};
    std::copy_n(reply.begin(), std::min(reply.size(), r.size()), r.begin());
    LoginRecord record;
    record.status = Quelto::Utils::be32(&r[8]);
    record.sdkVersion = Quelto::Utils::be32(&r[12]);
    record.userId = Quelto::Utils::be32(&r[16]);
    record.deviceName = fieldText({&r[20], 8});
    record.deviceType = r[68];
    record.channelCount = r[69];
    record.startChannel = r[70];
    record.protocol = r[74];
    return record;
}

Bytes challengeKey(std::span<const uint8_t> reply) {
    if (reply.size() <= kReplyHeaderSize)
        return {};
    const std::string text = fieldText(reply.subspan(kReplyHeaderSize));
    const auto decoded = Quelto::Utils::base64Decode(text);
    if (!decoded)
        return {};
    const auto room = decoded->begin() + static_cast<std::ptrdiff_t>(std::min(decoded->size(), kChallengeRoom));
    return Bytes(decoded->begin(), std::find(decoded->begin(), room, 0));
}

std::array<uint8_t, 16> hmacMd5(std::span<const uint8_t> message, std::span<const uint8_t> key) {
    constexpr size_t kBlock = 64;
    std::array<uint8_t, kBlock> block{};
    if (key.size() > kBlock) {
        Quelto::Utils::CMd5 md5;
        md5.update(key.data(), key.size());
        const auto digest = md5.final();
        std::copy(digest.begin(), digest.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<uint8_t, kBlock> pad;
    Quelto::Utils::CMd5 inner;
    std::transform(block.begin(), block.end(), pad.begin(), [](uint8_t b) { return b ^ 0x36; });
    inner.update(pad.data(), pad.size());
    inner.update(message.data(), message.size());
    const auto innerDigest = inner.final();
    Quelto::Utils::CMd5 outer;
    std::transform(block.begin(), block.end(), pad.begin(), [](uint8_t b) { return b ^ 0x5c; });
    outer.update(pad.data(), pad.size());
    outer.update(innerDigest.data(), innerDigest.size());
    return outer.final();
}

bool SdkVersion::notLaterThan(int y, int m, int d) const { return std::array{year, month, day} <= std::array{y, m, d}; }

SdkVersion decodeSdkVersion(uint32_t word) {
    return {.year = static_cast<int>((word >> 10) & 0x3F) + 2000,
            .month = static_cast<int>((word >> 6) & 0x0F),
            .day = static_cast<int>(word & 0x3F),
            .major = static_cast<int>(word >> 24),
            .minor = static_cast<int>((word >> 16) & 0xFF)};
}

std::vector<FoundRecord> parseSearchReply(std::span<const uint8_t> reply, size_t maxFiles) {
    std::vector<FoundRecord> files;
    if (reply.size() < kSearchMinimumReply || maxFiles == 0)
        return files;
    const size_t length = reply.size();
    size_t at = kSearchFirstGroup;
    while (at < length - 32 && at + kSearchGroupHead <= length) {
        const uint32_t count = Quelto::Utils::be32(&reply[at + 8]);
        at += kSearchGroupHead;
        for (uint32_t i = 0; i < count; ++i) {
            if (at + kSearchRecordSize > length)
                return files;  // the group runs past the reply: nothing behind it can be read
            const uint8_t* r = &reply[at];
            files.push_back({.name = fieldText({r, kRecordNameSize - 1}),
                             .start = Quelto::Utils::be32(r + 32),
                             .end = Quelto::Utils::be32(r + 36),
                             .size = Quelto::Utils::be32(r + 40)});
            at += kSearchRecordSize;
            if (files.size() == maxFiles)
                return files;
        }
    }
    return files;
}

std::optional<TimeFields> parseSearchTime(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    TimeFields fields{};
    const size_t t = text.find('T');
    splitNumbers<3>(text.substr(0, t), '-', &fields[0]);
    if (t != std::string_view::npos)
        splitNumbers<3>(text.substr(t + 1), ':', &fields[3]);
    return fields;
}

RewrapHead rewrapHead(int channel, uint32_t counter, uint32_t packedDateTime, size_t chunkLength) {
    using Quelto::Media::QlavFrameHeader;
    using Quelto::Media::QlavFrameType;
    const bool key = counter % kKeyFrameEvery == 0;
    QlavFrameHeader header(key ? QlavFrameType::iFrame : QlavFrameType::pFrame, channel, counter, packedDateTime, 0);
    header.addForeignHeader(kStreamHeaderSize);
    RewrapHead out{};
    const size_t payload = kStreamHeaderSize + chunkLength;
    const auto head = header.finish(payload);
    std::copy(head.begin(), head.end(), out.head.begin());
    out.trailer = header.trailer(payload);
    out.key = key;
    return out;
}

PtzMove continuousMove(float pan, float tilt, float zoom) {
    // A value that is not a number moves nothing; one beyond any speed is held to a speed that fits.
    const auto sane = [](float v) { return std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.0f; };
    pan = sane(pan);
    tilt = sane(tilt);
    zoom = sane(zoom);
    const auto speed = [](float v) { return static_cast<int>(std::fabs(v) * 8); };
    const int x = speed(pan), y = speed(tilt);
    if (pan != 0 && tilt != 0) {
        const int command = pan > 0 ? (tilt > 0 ? 26 : 28) : (tilt > 0 ? 25 : 27);
        return {command, std::max(x, y)};
    }
    if (pan > 0)
        return {24, x};
    if (pan < 0)
        return {23, x};
    if (tilt > 0)
        return {21, y};
    if (tilt < 0)
        return {22, y};
    if (zoom > 0)
        return {11, 0};
    if (zoom < 0)
        return {12, 0};
    return {0, 0};
}

}  // namespace RPC::HIKVISION
