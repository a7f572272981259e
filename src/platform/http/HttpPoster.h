// One HTTP POST to a device and its reply, at the byte level. The SOAP transport builds the request bytes and
// reads the reply into a message; a poster only carries bytes, so that the sockets live here and a test can
// stand in for a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Webtrel {

struct HttpPost {
    std::string host;  // dotted IPv4, canonical
    int port = 80;
    std::string head;                                 // the request head, closed by its empty line
    std::vector<std::span<const std::uint8_t>> body;  // sent in order, byte for byte
    bool rawReply = false;                            // the reply is bare text up to the peer's close
};

// What a poster accepts of a device: profile, topic and search lists outgrow the first guesses.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{4} * 1024 * 1024;
inline constexpr std::size_t kMaxReplyHeadBytes = std::size_t{16} * 1024;

// Milliseconds. The whole budget bounds every phase, and a wait that runs out ends the exchange. The connect
// waits at most 5 seconds, whatever connectMs says, and is not charged to the budget.
struct HttpPostTimeouts {
    int wholeMs = 15000;
    int connectMs = 5000;
    int sendMs = 5000;
    int recvMs = 5000;
};

struct HttpPostReply {
    enum class Outcome { done, connectFailed, sendFailed, receiveFailed };
    Outcome outcome = Outcome::sendFailed;
    bool timedOut = false;  // the failure was a wait that ran out
    std::int64_t bytesSent = 0;
    std::string head;  // as received, closed by its empty line
    int status = 0;
    std::string httpVersion;
    std::string statusText;
    std::string connection;
    std::string contentLength;  // as announced; empty when the reply has none
    std::string body;           // without chunk framing
};

// Connects, sends the head and the body pieces, and reads the reply: framed by Content-Length, by chunks or by
// the peer's close (and always by the close for rawReply), within the limits above. A reply that the peer cuts
// short, or that outgrows the limits, is a failed receive. Safe to use from several threads at once.
class XL_PLATFORM_API IHttpPoster {
public:
    virtual ~IHttpPoster() = default;
    virtual HttpPostReply post(const HttpPost& request, const HttpPostTimeouts& timeouts) = 0;
};

// The poster over real TCP sockets: one connection per post, closed after the reply.
class XL_PLATFORM_API CSocketHttpPoster final : public IHttpPoster {
public:
    HttpPostReply post(const HttpPost& request, const HttpPostTimeouts& timeouts) override;
};

}  // namespace Quelto::Webtrel
