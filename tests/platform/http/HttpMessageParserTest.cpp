#include "platform/http/HttpMessageParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/HttpParser.h"

using namespace std::string_literals;
using Quelto::Webtrel::CHttpParser;
using Quelto::Webtrel::HttpBodyFraming;
using Quelto::Webtrel::HttpMessageParser;
using Quelto::Webtrel::HttpParseError;
using Quelto::Webtrel::HttpParseStatus;

namespace {

// Feeds the stream in pieces cut at the given offsets, as a socket may deliver it, stopping once the message is
// complete; `closed` then tells the parser that the peer closed. Answers the bytes that the message took.
size_t feedInPieces(HttpMessageParser& parser, const std::string& stream, const std::vector<size_t>& cuts,
                    bool closed) {
    size_t consumed = 0;
    size_t start = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (const size_t end : ends) {
        if (end < start || parser.status() != HttpParseStatus::needMore)
            continue;
        size_t used = 0;
        parser.feed(std::string_view(stream).substr(start, end - start), &used);
        consumed += used;
        start = end;
    }
    if (closed)
        parser.finish();
    return consumed;
}

// Every way of cutting the stream that matters: whole, in two at every byte, and one byte at a time.
std::vector<std::pair<std::string, std::vector<size_t>>> cuttings(size_t size) {
    std::vector<std::pair<std::string, std::vector<size_t>>> all{{"whole", {}}};
    for (size_t cut = 1; cut < size; ++cut)
        all.push_back({"cut at " + std::to_string(cut), {cut}});
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < size; ++cut)
        everyByte.push_back(cut);
    all.push_back({"byte by byte", everyByte});
    return all;
}

using Headers = std::vector<std::pair<const char*, const char*>>;  // first value of each name, asked in another case

struct Case {
    const char* name;
    std::string message;
    bool request;
    const char* method;
    const char* target;
    int status;
    const char* reason;
    Headers headers;
    std::string body;
    HttpBodyFraming framing;
    std::string after;  // bytes behind the message that are not its own
    bool closed;        // the peer closes after the message
};

Case reply(const char* name, std::string message, int status, const char* reason, Headers headers, std::string body,
           HttpBodyFraming framing, std::string after = "", bool closed = false) {
    return {name,    std::move(message), false, "", "", status, reason, std::move(headers), std::move(body),
            framing, std::move(after),   closed};
}

Case request(const char* name, std::string message, const char* method, const char* target, Headers headers,
             std::string body, HttpBodyFraming framing, std::string after = "") {
    return {name,    std::move(message), true, method, target, 0, "", std::move(headers), std::move(body),
            framing, std::move(after),   false};
}

const std::string kJpeg = "\xff\xd8\x00\x01\r\n\r\n\x00\xff\xd9"s;

using enum HttpBodyFraming;

const std::vector<Case> kCases = {
    reply("reply with length", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", 200,
          "OK", {{"content-type", "text/plain"}}, "hello", length),
    reply("bare line ends and a binary body", "HTTP/1.0 200 OK\nContent-Length: 11\n\n" + kJpeg, 200, "OK",
          {{"CONTENT-LENGTH", "11"}}, kJpeg, length),
    reply("no reason phrase", "HTTP/1.1 401\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n", 401,
          "", {{"www-authenticate", "Basic realm=\"cam\""}}, "", length),
    reply("odd spacing", "HTTP/1.1   404    Not  Found  \r\ncontent-length:2\r\nServer :\t boa \r\n\r\nno", 404,
          "Not  Found", {{"Server", "boa"}, {"Content-Length", "2"}}, "no", length),
    reply("duplicate headers: the first wins, equal lengths agree",
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"a\"\r\nWWW-Authenticate: Basic realm=\"a\"\r\n"
          "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx",
          401, "Unauthorized", {{"www-authenticate", "Digest realm=\"a\""}}, "x", length),
    reply("folded header and a line without colon",
          "HTTP/1.1 200 OK\r\nX-Long: one\r\n\t two\r\ngarbage line\r\nContent-Length: 0\r\n\r\n", 200, "OK",
          {{"x-long", "one two"}}, "", length),
    reply("chunked, with extensions and trailer",
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5;name=x\r\nhello\r\nA\r\n, world!!!\r\n0\r\n"
          "X-Trailer: 1\r\n\r\n",
          200, "OK", {}, "hello, world!!!", chunked),
    reply("chunked with bare line ends and a spare line end",
          "HTTP/1.1 200 OK\ntransfer-encoding: gzip, chunked\n\n3\n\x00\x01\x02\n\n1\nz\n0\n\n"s, 200, "OK", {},
          "\x00\x01\x02z"s, chunked),
    reply("chunks take precedence over a length",
          "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 200, "OK",
          {}, "ok", chunked),
    reply("until the close", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<a>\r\n\r\n</a>", 200, "OK", {},
          "<a>\r\n\r\n</a>", untilClose, "", true),
    reply("no body for 204 and 304", "HTTP/1.1 304 Not Modified\r\n\r\n", 304, "Not Modified", {}, "", none, "next"),
    reply("interim reply", "HTTP/1.1 100 Continue\r\n\r\n", 100, "Continue", {}, "", none, "HTTP/1.1 200 OK\r\n"),
    request("request with a body and the next one behind",
            "POST /onvif_notify_server HTTP/1.1\r\nHost: 10.0.0.9:8686\r\nContent-Length: 3\r\n\r\nabc", "POST",
            "/onvif_notify_server", {{"host", "10.0.0.9:8686"}}, "abc", length, "GET / HTTP/1.1\r\n"),
    request("request without a body", "\r\nGET /cgi-bin/alarm?a=1&b=:@ HTTP/1.0\r\n\r\n", "GET",
            "/cgi-bin/alarm?a=1&b=:@", {}, "", none),
    reply("RTSP reply with interleaved data behind",
          "RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: 12345678;timeout=60\r\n\r\n", 200, "OK",
          {{"cseq", "4"}, {"SESSION", "12345678;timeout=60"}}, "", none,
          "$\x00\x00\x04"
          "abcd"s),
    reply("RTSP reply with an SDP", "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 10\r\n\r\nv=0\r\no=-\r\n", 200, "OK",
          {}, "v=0\r\no=-\r\n", length),
    request("RTSP request from the server", "SET_PARAMETER rtsp://10.0.0.5/ch1 RTSP/1.0\r\nCSeq: 9\r\n\r\n",
            "SET_PARAMETER", "rtsp://10.0.0.5/ch1", {{"CSeq", "9"}}, "", none),
};

}  // namespace

TEST(HttpMessageParser, ReadsWhatCamerasSendCutAnywhere) {
    for (const Case& c : kCases) {
        const std::string stream = c.message + c.after;
        for (const auto& [how, cuts] : cuttings(stream.size())) {
            SCOPED_TRACE(std::string(c.name) + ", " + how);
            HttpMessageParser parser;
            const size_t consumed = feedInPieces(parser, stream, cuts, c.closed);
            ASSERT_EQ(parser.status(), HttpParseStatus::complete);
            EXPECT_EQ(consumed, c.message.size());
            const auto& m = parser.message();
            EXPECT_EQ(m.request, c.request);
            if (c.request) {
                EXPECT_EQ(m.method, c.method);
                EXPECT_EQ(m.target, c.target);
            } else {
                EXPECT_EQ(m.statusCode, c.status);
                EXPECT_EQ(m.reason, c.reason);
            }
            for (const auto& [name, value] : c.headers) {
                ASSERT_NE(m.header(name), nullptr) << name;
                EXPECT_EQ(*m.header(name), value);
            }
            EXPECT_EQ(m.body, c.body);
            EXPECT_EQ(parser.framing(), c.framing);
        }
    }
}

TEST(HttpMessageParser, RefusesBrokenMessagesCutAnywhere) {
    const HttpMessageParser::Limits small{256, 64};
    const struct {
        const char* name;
        std::string stream;
        bool closed;
        HttpParseError error;
        HttpMessageParser::Limits limits = {};
    } cases[] = {
        {"not HTTP", "hello camera\r\n\r\n", false, HttpParseError::startLine},
        {"status not a number", "HTTP/1.1 2OO OK\r\n\r\n", false, HttpParseError::startLine},
        {"request without version", "GET /index.html\r\n\r\n", false, HttpParseError::startLine},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, HttpParseError::contentLength},
        {"lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false,
         HttpParseError::contentLength},
        {"chunk size not hexadecimal", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         HttpParseError::chunk},
        {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
         false, HttpParseError::chunk},
        {"request with an unknown coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", false,
         HttpParseError::transferEncoding},
        {"closed inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", true,
         HttpParseError::truncated},
        {"closed inside the chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true,
         HttpParseError::truncated},
        {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-", true, HttpParseError::truncated},
        {"head beyond the bound", "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(300, 'a') + "\r\n\r\n", false,
         HttpParseError::headTooLarge, small},
        {"announced length beyond the bound", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", false,
         HttpParseError::bodyTooLarge, small},
        {"chunks beyond the bound",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + std::string(32, 'a') + "\r\n21\r\n", false,
         HttpParseError::bodyTooLarge, small},
        {"close-delimited body beyond the bound", "HTTP/1.1 200 OK\r\n\r\n" + std::string(65, 'a'), false,
         HttpParseError::bodyTooLarge, small},
    };
    for (const auto& c : cases) {
        for (const auto& [how, cuts] : cuttings(c.stream.size())) {
            SCOPED_TRACE(std::string(c.name) + ", " + how);
            HttpMessageParser parser(c.limits);
            feedInPieces(parser, c.stream, cuts, c.closed);
            EXPECT_EQ(parser.status(), HttpParseStatus::error);
            EXPECT_EQ(parser.error(), c.error);
            EXPECT_EQ(parser.feed("more"), HttpParseStatus::error);
        }
    }
}

TEST(HttpMessageParser, NeedsMoreUntilTheMessageEnds) {
    HttpMessageParser parser;
    EXPECT_EQ(parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab"), HttpParseStatus::needMore);
    EXPECT_TRUE(parser.headComplete());
    EXPECT_EQ(parser.feed("cd"), HttpParseStatus::complete);
    size_t used = 1;
    EXPECT_EQ(parser.feed("ef", &used), HttpParseStatus::complete);
    EXPECT_EQ(used, 0u);

    parser.reset();
    EXPECT_FALSE(parser.headComplete());
    EXPECT_EQ(parser.feed("HTTP/1.1 200 OK\r\n\r\npart"), HttpParseStatus::needMore);
    EXPECT_EQ(parser.finish(), HttpParseStatus::complete);
    EXPECT_EQ(parser.message().body, "part");
}

TEST(CHttpParser, AnswersTheMessageAsTexts) {
    CHttpParser reply;
    const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-Model: P3301\r\n\r\nab\0"s;
    ASSERT_EQ(reply.Append(bytes.data(), bytes.size()), HttpParseStatus::complete);
    EXPECT_EQ(reply.GetStatusCode(), 200);
    EXPECT_STREQ(reply.GetStatusStr(), "OK");
    EXPECT_STREQ(reply.GetValue("x-model"), "P3301");
    EXPECT_EQ(reply.GetValue("Server"), nullptr);
    EXPECT_EQ(reply.GetURI(), nullptr);
    EXPECT_EQ(reply.GetReqMethod(), nullptr);
    ASSERT_EQ(reply.GetContentLength(), 3u);
    EXPECT_EQ(std::string(reply.GetContent(), 4), "ab\0\0"s);  // binary, and one zero byte behind

    // A copy outlives its source and the source's changes.
    const std::unique_ptr<CHttpParser> copy(reply.Clone());
    reply.Reset();
    EXPECT_EQ(reply.GetStatusCode(), 0);
    EXPECT_EQ(copy->GetStatusCode(), 200);
    EXPECT_EQ(copy->GetContentLength(), 3u);

    CHttpParser empty;
    const std::string noBody = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(empty.Append(noBody.data(), noBody.size()), HttpParseStatus::complete);
    EXPECT_EQ(empty.GetContent(), nullptr);
    EXPECT_EQ(empty.GetContentLength(), 0u);

    CHttpParser request;
    const std::string push = "GET /cgi-bin/alarm.cgi?ch=1 HTTP/1.1\r\n\r\n";
    ASSERT_EQ(request.Append(push.data(), push.size()), HttpParseStatus::complete);
    EXPECT_STREQ(request.GetReqMethod(), "GET");
    EXPECT_STREQ(request.GetURI(), "/cgi-bin/alarm.cgi?ch=1");
    EXPECT_EQ(request.GetStatusCode(), 0);

    CHttpParser closing;
    const std::string untilClose = "HTTP/1.0 200 OK\r\n\r\n<xml/>";
    EXPECT_EQ(closing.Append(untilClose.data(), untilClose.size()), HttpParseStatus::needMore);
    EXPECT_EQ(closing.AppendEnd(), HttpParseStatus::complete);
    EXPECT_STREQ(closing.GetContent(), "<xml/>");
}
