// The one parser of HTTP/1.x and RTSP/1.0 messages, requests and replies. It takes bytes as they arrive, cut
// anywhere, and says when a message is complete; it owns no socket, so a table can test it and a fuzzer drive it.
//
// It bears what cameras send: bare LF line ends, a status line without reason phrase, odd spacing, folded
// and duplicate headers, header names in any letter case, a line without ":" (skipped). Bodies are framed
// by Content-Length, by chunks, or, in an HTTP reply without either, by the peer's close. An RTSP message without
// Content-Length has no body, so that interleaved data after a reply head is left to the caller.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Webtrel {

enum class HttpParseStatus { complete, needMore, error };

enum class HttpParseError {
    none,
    startLine,         // neither a request line nor a status line
    contentLength,     // not a number, or several that differ
    transferEncoding,  // a request with a coding other than chunked
    chunk,             // a chunk size that is not hexadecimal, or data not ended by a line end
    headTooLarge,
    bodyTooLarge,
    truncated,  // the peer closed before the message was complete
};

struct HttpHeader {
    std::string name;  // as written
    std::string value;
};

struct HttpMessage {
    bool request = false;
    std::string method;               // of a request
    std::string target;               // of a request, byte for byte
    std::string version;              // "HTTP/1.1", "RTSP/1.0"
    int statusCode = 0;               // of a reply
    std::string reason;               // of a reply; may be empty
    std::vector<HttpHeader> headers;  // in order, duplicates kept
    std::string body;                 // decoded from chunks; binary-safe

    // The first header of that name, in any letter case, or null.
    const std::string* header(std::string_view name) const;
    // Every header of that name, in order.
    std::vector<std::string_view> headerValues(std::string_view name) const;
};

enum class HttpBodyFraming { none, length, chunked, untilClose };

class XL_PLATFORM_API HttpMessageParser {
public:
    struct Limits {
        size_t maxHead = size_t{64} * 1024;
        size_t maxBody = size_t{64} * 1024 * 1024;
    };

    HttpMessageParser() = default;
    explicit HttpMessageParser(Limits limits) : m_limits(limits) {}

    void reset();

    // Takes the next bytes of the stream. `consumed`, when given, tells how many of them belong to this
    // message; once it is complete, the rest are the caller's (the next message, interleaved data).
    HttpParseStatus feed(std::string_view bytes, size_t* consumed = nullptr);
    // The peer has closed the stream: a body that runs until the close is complete, anything else unfinished
    // is truncated.
    HttpParseStatus finish();

    HttpParseStatus status() const;
    HttpParseError error() const { return m_error; }
    bool headComplete() const { return m_phase > Phase::head; }
    HttpBodyFraming framing() const { return m_framing; }
    // What has been read so far; whole once the status is complete.
    const HttpMessage& message() const { return m_message; }

private:
    enum class Phase { head, lengthBody, untilCloseBody, chunkSize, chunkData, chunkDataEnd, trailer, done, failed };

    HttpParseStatus fail(HttpParseError error);
    // Feeds bytes to the current phase; answers how many it took.
    size_t step(std::string_view bytes);
    // Gathers one line into m_line; true once its LF has come, with the line end stripped.
    bool takeLine(std::string_view bytes, size_t& used);
    void headLine(std::string_view line);
    bool startLine(std::string_view line);
    void endOfHead();
    void chunkSizeLine(std::string_view line);
    void appendBody(std::string_view bytes);

    Limits m_limits{};
    Phase m_phase = Phase::head;
    HttpParseError m_error = HttpParseError::none;
    HttpBodyFraming m_framing = HttpBodyFraming::none;
    HttpMessage m_message;
    std::string m_line;     // the line being gathered
    size_t m_headSize = 0;  // bytes of the head so far, for its bound
    bool m_sawStartLine = false;
    size_t m_remaining = 0;  // of the body or of the current chunk
};

}  // namespace Quelto::Webtrel
