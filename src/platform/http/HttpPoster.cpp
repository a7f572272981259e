#include "platform/http/HttpPoster.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "platform/http/HttpMessageParser.h"
#include "platform/net/TcpConnection.h"

namespace Quelto::Webtrel {
namespace {

using Tramnet::CTcpConnection;
using Tramnet::Deadline;
using Tramnet::NetStatus;
using Clock = std::chrono::steady_clock;
using Outcome = HttpPostReply::Outcome;

// Devices that do not answer the connect within this time are taken as absent, whatever the caller allows.
constexpr std::chrono::seconds kConnectWait{5};
// Pieces smaller than this travel together, so that a head and its envelope leave in one segment and Nagle's
// algorithm never holds a request back for the peer's delayed acknowledgement.
constexpr std::size_t kCoalesce = std::size_t{64} * 1024;

Deadline phaseDeadline(Clock::time_point now, int phaseMs, Deadline whole) {
    return std::min(now + std::chrono::milliseconds(std::max(phaseMs, 0)), whole);
}

HttpPostReply failed(HttpPostReply reply, Outcome outcome, bool timedOut) {
    reply.outcome = outcome;
    reply.timedOut = timedOut;
    return reply;
}

// The head as the device wrote it: up to its first empty line.
std::string headText(std::string_view raw) {
    const std::size_t crlf = raw.find("\r\n\r\n");
    const std::size_t lf = raw.find("\n\n");
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf + 2 <= lf))
        return std::string(raw.substr(0, crlf + 4));
    return std::string(raw.substr(0, lf == std::string_view::npos ? raw.size() : lf + 2));
}

NetStatus sendPieces(CTcpConnection& connection, const HttpPost& request, Deadline deadline, std::int64_t& sent) {
    auto send = [&](const void* data, std::size_t size) {
        const NetStatus status = connection.sendAll(data, size, deadline);
        if (status == NetStatus::ok)
            sent += static_cast<std::int64_t>(size);
        return status;
    };
    std::string batch = request.head;
    for (const std::span<const std::uint8_t> piece : request.body) {
        if (piece.size() < kCoalesce) {
            batch.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            if (batch.size() < kCoalesce)
                continue;
        }
        if (const NetStatus status = send(batch.data(), batch.size()); status != NetStatus::ok)
            return status;
        batch.clear();
        if (piece.size() >= kCoalesce) {
            if (const NetStatus status = send(piece.data(), piece.size()); status != NetStatus::ok)
                return status;
        }
    }
    return batch.empty() ? NetStatus::ok : send(batch.data(), batch.size());
}

}  // namespace

HttpPostReply CSocketHttpPoster::post(const HttpPost& request, const HttpPostTimeouts& timeouts) {
    HttpPostReply reply;
    if (request.port < 1 || request.port > 65535)
        return failed(std::move(reply), Outcome::connectFailed, false);
    CTcpConnection connection;
    if (!connection.connect(request.host, static_cast<std::uint16_t>(request.port), Clock::now() + kConnectWait))
        return failed(std::move(reply), Outcome::connectFailed, connection.lastError() == ETIMEDOUT);

    // The budget runs from the open connection on.
    const Deadline whole = Clock::now() + std::chrono::milliseconds(std::max(timeouts.wholeMs, 0));
    const NetStatus sent =
        sendPieces(connection, request, phaseDeadline(Clock::now(), timeouts.sendMs, whole), reply.bytesSent);
    if (sent != NetStatus::ok)
        return failed(std::move(reply), Outcome::sendFailed, sent == NetStatus::timedOut);

    const Deadline deadline = phaseDeadline(Clock::now(), timeouts.recvMs, whole);
    std::array<char, 16384> buffer;
    if (request.rawReply) {
        for (;;) {
            std::size_t received = 0;
            const NetStatus status = connection.receiveSome(buffer.data(), buffer.size(), received, deadline);
            if (status == NetStatus::closed)
                break;
            if (status != NetStatus::ok || reply.body.size() + received > kMaxReplyBytes)
                return failed(std::move(reply), Outcome::receiveFailed, status == NetStatus::timedOut);
            reply.body.append(buffer.data(), received);
        }
        reply.outcome = Outcome::done;
        return reply;
    }

    HttpMessageParser parser(HttpMessageParser::Limits{.maxHead = kMaxReplyHeadBytes, .maxBody = kMaxReplyBytes});
    std::string raw;  // the reply's first bytes, until its head is complete
    for (bool complete = false; !complete;) {
        std::size_t received = 0;
        const NetStatus status = connection.receiveSome(buffer.data(), buffer.size(), received, deadline);
        if (status == NetStatus::closed && parser.finish() == HttpParseStatus::complete)
            break;
        if (status != NetStatus::ok)
            return failed(std::move(reply), Outcome::receiveFailed, status == NetStatus::timedOut);
        std::string_view bytes(buffer.data(), received);
        while (!bytes.empty() && !complete) {
            std::size_t used = 0;
            const bool inHead = !parser.headComplete();
            const HttpParseStatus parsed = parser.feed(bytes, &used);
            if (inHead)
                raw.append(bytes.substr(0, used));
            bytes.remove_prefix(used);
            if (parsed == HttpParseStatus::error)
                return failed(std::move(reply), Outcome::receiveFailed, false);
            if (parsed != HttpParseStatus::complete)
                continue;
            if (parser.message().statusCode / 100 == 1) {  // "100 Continue": the real reply follows
                parser.reset();
                raw.clear();
            } else {
                complete = true;
            }
        }
    }

    HttpMessage message = parser.message();
    reply.outcome = Outcome::done;
    reply.head = headText(raw);
    reply.status = message.statusCode;
    reply.httpVersion = std::move(message.version);
    reply.statusText = std::move(message.reason);
    if (const std::string* connectionField = message.header("Connection"))
        reply.connection = *connectionField;
    if (const std::string* length = message.header("Content-Length"))
        reply.contentLength = *length;
    reply.body = std::move(message.body);
    return reply;
}

}  // namespace Quelto::Webtrel
