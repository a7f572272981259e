// The records of the HIKVISION private protocol, written and read field by field: request headers, the login,
// stream, playback, search and PTZ requests, the replies that the client reads, and the private frame that
// wraps a chunk of stream data. Every number on the wire is big-endian. Nothing here owns a socket or a clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace RPC::HIKVISION {

using Bytes = std::vector<uint8_t>;

enum Command : uint32_t {
    kLogin = 0x10000,
    kLoginEncrypted = 0x10010,
    kLogout = 0x10100,
    kLoginHeartbeat = 0x10200,
    kRealStream = 0x30000,
    kMediaHeartbeat = 0x30006,
    kFileSearch = 0x30100,
    kPlaybackByFile = 0x30101,
    kPlaybackStart = 0x30103,
    kPtzCommand = 0x30200,
};

inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kLoginHeaderSize = 36;
inline constexpr size_t kLoginRequestSize = 84;
inline constexpr size_t kReplyHeaderSize = 16;
inline constexpr size_t kLoginRecordSize = 108;
// A challenge decodes into at most 128 bytes, whose Base64 text follows the reply header: a challenge reply may
// be longer than the record that other login replies fill.
inline constexpr size_t kChallengeRoom = 128;
inline constexpr size_t kLoginReplyCapacity = kReplyHeaderSize + (kChallengeRoom + 2) / 3 * 4 + 1;
inline constexpr size_t kStreamHeaderSize = 40;
inline constexpr size_t kLoginUserFieldSize = 32;
inline constexpr size_t kLoginPasswordFieldSize = 16;
// A stream or playback reply is never longer; what follows it on the media socket is stream data.
inline constexpr size_t kMaxMediaReply = 72;
inline constexpr uint32_t kStatusOk = 1;
inline constexpr uint32_t kStatusChallenge = 100;

// The general header of every request but the logins. `clientIp` is the local IPv4 address in host order.
Bytes requestHeader(uint32_t command, size_t payloadLength, uint32_t clientIp, uint32_t userId);
// The header of the two login requests; it always announces the 84 bytes of a whole login request.
Bytes loginHeader(uint32_t command, uint32_t clientIp);

// A whole login request: the header, then the 32-byte user field and the 16-byte password field, each cut or
// zero-filled to its size.
Bytes loginRequest(uint32_t command, uint32_t clientIp, std::span<const uint8_t> userField,
                   std::span<const uint8_t> passwordField);

Bytes streamRequest(uint32_t clientIp, uint32_t userId, int deviceChannel, int streamType);
// The file name is cut or zero-filled to 32 bytes.
Bytes playbackRequest(uint32_t clientIp, uint32_t userId, std::string_view fileName);
Bytes playbackStart(uint32_t clientIp, uint32_t userId);
Bytes ptzRequest(uint32_t clientIp, uint32_t userId, int deviceChannel, int command, int parameter);

// Year, month, day, hour, minute, second.
using TimeFields = std::array<int, 6>;
Bytes searchRequest(uint32_t clientIp, uint32_t userId, int channel, const TimeFields& start, const TimeFields& end);

// The status word of a reply; nothing when the reply header is incomplete.
std::optional<uint32_t> replyStatus(std::span<const uint8_t> reply);
// The length word at the front of a reply: a hint only, since devices do not all fill it in.
std::optional<uint32_t> replyLengthWord(std::span<const uint8_t> reply);

// The device's answer to a login, read from the first 108 bytes of the reply (shorter replies read as if
// zero-filled).
struct LoginRecord {
    uint32_t status = 0;
    uint32_t sdkVersion = 0;
    uint32_t userId = 0;
    std::string deviceName;  // at most 8 characters
    int deviceType = 0;
    int channelCount = 0;
    int startChannel = 0;
    int protocol = 0;
};
LoginRecord parseLoginRecord(std::span<const uint8_t> reply);
// Where a login reply carries what the client keeps of it: up to the protocol byte.
inline constexpr size_t kLoginRecordUsed = 75;

// The challenge of a status-100 reply: its Base64 text from offset 16 to the end or the first zero byte,
// decoded (at most 128 bytes) and cut at its first zero byte. Empty when it does not decode.
Bytes challengeKey(std::span<const uint8_t> reply);

// HMAC-MD5 (RFC 2104). A key longer than 64 bytes is replaced by its MD5 digest.
std::array<uint8_t, 16> hmacMd5(std::span<const uint8_t> message, std::span<const uint8_t> key);

// The date and version packed into a login's SDK version word.
struct SdkVersion {
    int year, month, day, major, minor;
    // Devices of that age or older send stream data that the demultiplexer cannot read.
    bool notLaterThan(int y, int m, int d) const;
};
SdkVersion decodeSdkVersion(uint32_t word);

// One recorded file of a search reply; the times are the device's seconds.
struct FoundRecord {
    std::string name;  // up to its first zero byte, at most 31 characters
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t size = 0;
};
// The files of a search reply, at most `maxFiles`. A reply shorter than 81 bytes holds none. Groups follow
// the 24 bytes of the reply's head, each a 12-byte head whose third word counts the 44-byte records behind
// it; reading stops at a record that would run past the reply.
std::vector<FoundRecord> parseSearchReply(std::span<const uint8_t> reply, size_t maxFiles);

// "2014-05-01T08:05:09" read as six numbers; nothing when the text is empty. The parts are not validated: a
// part that is not a number reads as 0.
std::optional<TimeFields> parseSearchTime(std::string_view text);

// The private frame around one chunk of stream data: a 32-byte head, the device's 40-byte stream header, the
// chunk and the 8-byte trailer. Every 50th frame of a channel, from its first on, is marked as a key frame.
struct RewrapHead {
    std::array<uint8_t, 32> head;
    std::array<uint8_t, 8> trailer;
    bool key;
};
RewrapHead rewrapHead(int channel, uint32_t counter, uint32_t packedDateTime, size_t chunkLength);

// The PTZ command and speed of a continuous move.
struct PtzMove {
    int command;
    int speed;
};
PtzMove continuousMove(float pan, float tilt, float zoom);

}  // namespace RPC::HIKVISION
