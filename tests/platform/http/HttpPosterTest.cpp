#include "platform/http/HttpPoster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/HttpTestServer.h"

using namespace std::string_literals;
using namespace Quelto::Webtrel;
using xltest::HttpTestServer;
using Outcome = HttpPostReply::Outcome;

namespace {

// A post and the bytes its pieces point into.
struct Posting {
    Posting(std::uint16_t port, std::string head, std::vector<std::string> texts) : pieces(std::move(texts)) {
        post.host = "127.0.0.1";
        post.port = port;
        post.head = std::move(head);
        for (const std::string& piece : pieces)
            post.body.emplace_back(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    }
    explicit Posting(std::uint16_t port, const std::string& body = "<e/>")
        : Posting(port,
                  "POST /onvif/device_service HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n",
                  {body}) {}
    Posting(const Posting&) = delete;
    Posting& operator=(const Posting&) = delete;

    const std::vector<std::string> pieces;
    HttpPost post;
};

HttpPostReply postOnce(const std::string& reply, HttpPostTimeouts timeouts = {}, bool raw = false) {
    HttpTestServer server([&](const HttpTestServer::Request&, int) { return HttpTestServer::Reply{reply}; });
    Posting posting(server.port());
    posting.post.rawReply = raw;
    return CSocketHttpPoster().post(posting.post, timeouts);
}

// A device that answers with its bytes in small pieces, a little apart, as slow cameras do.
class TricklingDevice {
public:
    TricklingDevice(std::string reply, std::size_t piece) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, reply = std::move(reply), piece] {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            std::string request;
            char buffer[4096];
            while (request.find("<e/>") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            for (std::size_t at = 0; at < reply.size(); at += piece) {
                ::send(fd, reply.data() + at, std::min(piece, reply.size() - at), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            // Stays connected: the reply must end by its framing, not by the close.
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(fd);
        });
    }
    ~TricklingDevice() {
        m_thread.join();
        ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

}  // namespace

TEST(CSocketHttpPoster, SendsTheHeadAndEveryPieceByteForByte) {
    HttpTestServer server(
        [](const HttpTestServer::Request&, int) { return HttpTestServer::Reply{"HTTP/1.1 200 OK\r\n\r\n"}; });
    const std::string large(200 * 1024, 'x');  // travels on its own, not copied into the batch
    const std::string zeros("a\0b\0"s);
    const std::string body = "<e>" + zeros + large + "</e>";
    const Posting posting(server.port(),
                          "POST /p HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n",
                          {"<e>", zeros, large, "</e>"});
    const HttpPost& post = posting.post;
    const HttpPostReply reply = CSocketHttpPoster().post(post, {});
    ASSERT_EQ(reply.outcome, Outcome::done);
    EXPECT_EQ(reply.bytesSent, static_cast<std::int64_t>(post.head.size() + body.size()));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].head, post.head);
    EXPECT_EQ(server.requests()[0].body, body);
}

TEST(CSocketHttpPoster, FramesRepliesAsDevicesSendThem) {
    const struct {
        const char* name;
        std::string reply;
        int status;
        std::string body;
        std::string contentLength;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>trailing", 200, "<a/>", "4"},
        {"empty", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", 401, "", "0"},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n<a>\r\na\r\n0123456789\r\n0\r\n\r\n", 200,
         "<a>0123456789", ""},
        {"close", "HTTP/1.0 500 Internal\r\nContent-Type: text/xml\r\n\r\n<fault/>", 500, "<fault/>", ""},
        {"interim", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok", "2"},
        {"bare line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", 200, "ok", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpPostReply reply = postOnce(c.reply);
        ASSERT_EQ(reply.outcome, Outcome::done);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.contentLength, c.contentLength);
        EXPECT_TRUE(reply.head.starts_with("HTTP/1."));
        EXPECT_TRUE(reply.head.ends_with("\r\n\r\n") || reply.head.ends_with("\n\n"));
        EXPECT_EQ(reply.head.find("HTTP/1.1 100"), std::string::npos);
    }
    const HttpPostReply reason = postOnce("HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reason.httpVersion, "HTTP/1.1");
    EXPECT_EQ(reason.statusText, "Unauthorized");
    EXPECT_EQ(reason.connection, "close");
}

// Profile, topic and search lists run to hundreds of kilobytes, and some heads carry long cookies.
TEST(CSocketHttpPoster, TakesLargeRepliesAndRefusesEndlessOnes) {
    const std::string big(1024 * 1024, 'p');
    const HttpPostReply large = postOnce("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) +
                                         "\r\nX-Padding: " + std::string(8000, 'h') + "\r\n\r\n" + big);
    ASSERT_EQ(large.outcome, Outcome::done);
    EXPECT_EQ(large.body.size(), big.size());

    const std::string tooBig(kMaxReplyBytes + 1, 'p');
    EXPECT_EQ(postOnce("HTTP/1.1 200 OK\r\n\r\n" + tooBig).outcome, Outcome::receiveFailed);
    EXPECT_EQ(postOnce("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(tooBig.size()) + "\r\n\r\n").outcome,
              Outcome::receiveFailed);
    EXPECT_EQ(postOnce("HTTP/1.1 200 OK\r\nX-Padding: " + std::string(kMaxReplyHeadBytes, 'h') + "\r\n\r\n").outcome,
              Outcome::receiveFailed);
}

TEST(CSocketHttpPoster, ACutOffReplyIsAFailedReceive) {
    for (const std::string& reply : {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<a>"s,
                                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n<a>\r\n"s,
                                     "HTTP/1.1 200 OK\r\nContent-Len"s, ""s}) {
        SCOPED_TRACE(reply);
        const HttpPostReply cut = postOnce(reply);
        EXPECT_EQ(cut.outcome, Outcome::receiveFailed);
        EXPECT_FALSE(cut.timedOut);
    }
}

TEST(CSocketHttpPoster, ARawReplyRunsToTheClose) {
    const HttpPostReply reply = postOnce("<not http/>", {}, true);
    ASSERT_EQ(reply.outcome, Outcome::done);
    EXPECT_EQ(reply.body, "<not http/>");
    EXPECT_TRUE(reply.head.empty());
}

// Short pieces must wake the wait: nothing asks the socket to hold bytes back until a dozen have come.
TEST(CSocketHttpPoster, ReadsARepliesShortPieces) {
    TricklingDevice device("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<ok>", 5);
    const HttpPostReply reply = CSocketHttpPoster().post(Posting(device.port()).post, {.wholeMs = 3000});
    ASSERT_EQ(reply.outcome, Outcome::done);
    EXPECT_EQ(reply.body, "<ok>");
}

TEST(CSocketHttpPoster, ASilentDeviceRunsOutOfTime) {
    HttpTestServer server([](const HttpTestServer::Request&, int) { return HttpTestServer::Reply{"", true}; });
    const struct {
        HttpPostTimeouts timeouts;
        std::chrono::milliseconds expected;
    } cases[] = {
        {{.wholeMs = 300, .recvMs = 5000}, std::chrono::milliseconds(300)},
        {{.wholeMs = 5000, .recvMs = 200}, std::chrono::milliseconds(200)},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const HttpPostReply reply = CSocketHttpPoster().post(Posting(server.port()).post, c.timeouts);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(reply.outcome, Outcome::receiveFailed);
        EXPECT_TRUE(reply.timedOut);
        EXPECT_GE(took, c.expected);
        EXPECT_LT(took, c.expected + std::chrono::milliseconds(900));
    }
}

TEST(CSocketHttpPoster, NoDeviceIsAFailedConnect) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t unused = ntohs(address.sin_port);
    ::close(probe);  // nothing listens there now

    const HttpPostReply reply = CSocketHttpPoster().post(Posting(unused).post, {});
    EXPECT_EQ(reply.outcome, Outcome::connectFailed);
    EXPECT_FALSE(reply.timedOut);
    EXPECT_EQ(reply.bytesSent, 0);
    EXPECT_EQ(CSocketHttpPoster().post(Posting(0).post, {}).outcome, Outcome::connectFailed);
}
