// A simulated HIKVISION device for tests and the demo: it speaks the private protocol on TCP (the three login
// forms, login and media heartbeats, logout, live streams, playback by file name, file search and PTZ commands),
// records every request, and misbehaves on demand: late replies, replies split into pieces, stream data in the
// same write as its reply, failing heartbeats, and a hang-up that takes the device off the network.
//
// It is written from the protocol as it stands on the wire, with OpenSSL for the digests and the cipher, and
// shares no code with the library's client.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xlsim {

// What the login forms need that is not the user's: the three login constants, the triple-DES key and the
// two passwords that select the second or the third constant.
struct HikLoginKeys {
    std::string constant1, constant2, constant3;
    std::vector<std::uint8_t> desKey;  // 16 bytes
    std::string comparePassword1, comparePassword2;
};

// The keys in the environment variables that the library reads them from (the DES key in hexadecimal), and
// back: a program or a test gives the device and the library the same keys.
HikLoginKeys loginKeysFromEnvironment();
void setLoginKeysInEnvironment(const HikLoginKeys& keys);

struct HikRecording {
    std::string name;  // at most 32 bytes
    int channel = 0;
    std::uint32_t start = 0;  // the device's seconds
    std::uint32_t end = 0;
    std::vector<std::uint8_t> content;  // what a playback of it sends
};

struct HikDeviceOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0 picks a free one
    std::string user = "admin";
    std::string password = "12345";
    HikLoginKeys keys;
    // Which login forms the device takes. The first is taken when its constants match the device's password;
    // otherwise a device that challenges answers with a challenge, and one that does not with status 0.
    bool acceptsConstants = true;
    bool challenges = false;
    bool challengeHasZero = false;     // the challenge's decoded bytes hold a zero byte after the eighth
    std::size_t challengeLength = 16;  // the decoded challenge's bytes, at most 128
    bool acceptsEncrypted = true;
    std::uint32_t firstUserId = 0x00C0FFEE;                                 // each later login gets the next one
    std::uint32_t sdkVersion = 0x04000000 | (14u << 10) | (5u << 6) | 21u;  // 2014-05-21, version 4.0
    std::string deviceName = "SIMDVR";
    std::uint8_t deviceType = 0;
    std::uint8_t channels = 4;
    std::uint8_t startChannel = 1;
    std::uint8_t protocol = 0;
    std::array<std::uint8_t, 40> streamHeader = {'S', 'I', 'M', 'H', 1, 0, 2, 0};
    std::vector<std::uint8_t> liveStream;  // what a live stream request gets, once
    std::vector<HikRecording> recordings;
    std::size_t filesPerGroup = 2;  // search replies group their files

    // Misbehaviour.
    std::chrono::milliseconds replyDelay{0};  // before every reply
    std::size_t replyPiece = 0;               // replies leave in pieces of this many bytes ...
    std::chrono::milliseconds piecePause{0};  // ... with this pause between them
    bool streamWithReply = false;             // the first stream bytes leave in one write with the reply
    bool fillLengthWord = true;               // false: replies carry 0 where their length belongs
    std::size_t streamChunk = 32768;          // the most bytes one write of stream data carries
};

struct HikRequest {
    std::uint64_t connection = 0;
    std::uint32_t command = 0;
    std::uint32_t clientIp = 0;  // host order; the login's field, or the general header's
    std::uint32_t userId = 0;    // 0 for logins
    std::uint32_t peerIp = 0;    // host order: where the connection came from
    std::vector<std::uint8_t> bytes;

    std::int32_t word(std::size_t offset) const;  // a big-endian word of the request
};

class SimHikvisionDevice {
public:
    static constexpr std::uint32_t kLogin = 0x10000, kLoginEncrypted = 0x10010, kLogout = 0x10100,
                                   kLoginHeartbeat = 0x10200, kRealStream = 0x30000, kMediaHeartbeat = 0x30006,
                                   kFileSearch = 0x30100, kPlaybackByFile = 0x30101, kPlaybackStart = 0x30103,
                                   kPtz = 0x30200;

    explicit SimHikvisionDevice(HikDeviceOptions options);
    ~SimHikvisionDevice();
    SimHikvisionDevice(const SimHikvisionDevice&) = delete;
    SimHikvisionDevice& operator=(const SimHikvisionDevice&) = delete;

    // Binds and listens; throws std::runtime_error when it cannot.
    void start();
    void stop();
    std::uint16_t port() const;
    const HikDeviceOptions& options() const;

    // From the next reply on.
    void setReplyDelay(std::chrono::milliseconds delay);
    // Heartbeats are answered with this status (1 by default).
    void setHeartbeatStatus(std::uint32_t status);
    // The next heartbeats are answered with these statuses in turn, the later ones with the status above.
    void setHeartbeatScript(std::vector<std::uint32_t> statuses);
    // Stops listening and closes every connection at once, as a device that loses power would.
    void hangUp();
    // Sends the live content once more on every live stream.
    void sendLiveAgain();

    std::vector<HikRequest> requests() const;
    // Forgets the requests recorded so far.
    void clearRequests();
    std::vector<HikRequest> requests(std::uint32_t command) const;
    std::size_t count(std::uint32_t command) const;
    // Connections that the client closed after its request was answered.
    std::size_t closedByClient() const;
    // Live stream connections open now.
    std::size_t liveStreams() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xlsim
