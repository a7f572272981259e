// A bare RTSP client over a raw socket, and RTP depacketisers, written from RFC 2326, 2617, 3550, 6184, 3016 and
// 2435 for checking what the simulated camera and GStreamer's server put on the wire.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace rawrtsp {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;
constexpr auto kWait = std::chrono::seconds(5);

struct Reply {
    int status = 0;
    Headers headers;
    std::string body;
    std::size_t mediaBefore = 0;  // interleaved frames that came before this reply on the connection
    std::string header(const std::string& name) const;
};

struct Interleaved {
    std::uint8_t channel = 0;
    Bytes data;
};

class Client {
public:
    // Connects; `connected()` tells whether it worked and `error()` why not.
    Client(const std::string& address, std::uint16_t port);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    int error() const { return error_; }

    // Sends a request with the next CSeq and waits for its reply; interleaved data read meanwhile is kept.
    Reply request(const std::string& method, const std::string& uri, const Headers& headers = {},
                  const std::string& body = {});
    // Like `request`, answering a 401 with Digest (or Basic when only that is offered) once.
    Reply requestAuthorized(const std::string& method, const std::string& uri, const std::string& user,
                            const std::string& password, Headers headers = {});
    void sendRaw(const std::string& bytes);
    std::optional<Reply> readReply(std::chrono::milliseconds timeout = kWait);
    std::optional<Interleaved> readInterleaved(std::chrono::milliseconds timeout = kWait);
    // True once the peer has closed the connection within `timeout`; data that comes first is dropped.
    bool waitForClose(std::chrono::milliseconds timeout = kWait);
    // Interleaved frames handed out so far.
    std::size_t mediaTaken() const { return mediaTaken_; }
    // The size of the first read that returns data.
    std::size_t firstReadSize(std::chrono::milliseconds timeout = kWait);

private:
    bool fill(std::chrono::milliseconds timeout);
    bool takeInterleaved();

    int fd_ = -1;
    int error_ = 0;
    int cseq_ = 0;
    std::string buffer_;
    bool closed_ = false;
    std::deque<Interleaved> media_;
    std::size_t mediaParsed_ = 0;
    std::size_t mediaTaken_ = 0;
    std::deque<Reply> replies_;
};

// The Authorization value answering a challenge (RFC 2617, 3.2.2), with qop=auth where the challenge offers it.
std::string digestAuthorization(const std::string& challenge, const std::string& method, const std::string& uri,
                                const std::string& user, const std::string& password);
std::string digestParam(const std::string& challenge, const std::string& name);
std::string md5(const std::string& text);
std::string base64(std::span<const std::uint8_t> data);

// A UDP socket on a local address, for RTP and RTCP that come as datagrams.
class Datagrams {
public:
    explicit Datagrams(const std::string& address, std::uint16_t port = 0);
    ~Datagrams();
    Datagrams(const Datagrams&) = delete;
    Datagrams& operator=(const Datagrams&) = delete;
    std::uint16_t port() const { return port_; }
    bool join(const std::string& group, const std::string& interface);
    // The next datagram, and the port it came from when asked.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout = kWait, std::uint16_t* fromPort = nullptr);
    void sendTo(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> data);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

struct Rtp {
    bool marker = false;
    int payloadType = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    Bytes payload;
};

std::optional<Rtp> parseRtp(std::span<const std::uint8_t> packet);

// NAL units of an Annex B stream, without start codes.
std::vector<Bytes> annexBUnits(std::span<const std::uint8_t> stream);

// RFC 6184: NAL units of single-unit packets, STAP-A and FU-A; counts which kinds it saw.
struct H264Depacketizer {
    std::vector<Bytes> nals;
    int singles = 0, aggregates = 0, fragments = 0;
    bool broken = false;
    void add(const Rtp& packet);

private:
    Bytes fragment_;
};

// RFC 2435: reassembles one picture per marker and rebuilds its JPEG headers (Appendix A and B).
struct JpegDepacketizer {
    std::vector<Bytes> pictures;
    void add(const Rtp& packet);

private:
    Bytes scan_;
    Bytes tables_;
    int type_ = 0, width_ = 0, height_ = 0, restart_ = 0;
};

}  // namespace rawrtsp
