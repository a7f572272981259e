/*
 * Runs the socket helpers of RPC against real kernel sockets on the loopback range, so no outside
 * host takes part. A Peer plays the server: listening, bound but closed, or with a full queue, and
 * each test passes its port to the helper under test. Elapsed time is checked where an answer must
 * come at once or only after the time-out.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/Network.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A TCP socket bound on the address, listening when asked to; closed with the test.
class Peer {
public:
    explicit Peer(const char* address, bool listening = true, int backlog = 8) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        // The port stays zero from the initializer, so the kernel picks a free one at bind; it has
        // to be read back before a test can connect to it.
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        if (listening) {
            EXPECT_EQ(::listen(m_fd, backlog), 0);
        }
    }
    ~Peer() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    unsigned short port() const { return m_port; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

}  // namespace

TEST(ConnectServer, AnswersWhetherTheServerListens) {
    const Peer listening("127.0.0.1");
    EXPECT_TRUE(RPC::connectServer("127.0.0.1", listening.port(), 50000));

    // Bound but not listening: the port is closed, and the answer comes at once.
    const Peer closed("127.0.0.1", false);
    const auto start = Clock::now();
    EXPECT_FALSE(RPC::connectServer("127.0.0.1", closed.port(), 50000));
    EXPECT_LT(Clock::now() - start, 1s);

    EXPECT_FALSE(RPC::connectServer(nullptr, 80, 50000));
    EXPECT_FALSE(RPC::connectServer("camera.local", 80, 50000));
}

TEST(ConnectServer, GivesUpAfterTheTimeOut) {
    // A listener whose queue is full drops further connection requests, so the connect never completes.
    const Peer busy("127.0.0.1", true, 0);
    int fillers[4];
    // Non-blocking, so that connects left pending by the full queue return at once instead of
    // stalling the test here.
    for (int& filler : fillers) {
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(busy.port());
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    const auto start = Clock::now();
    const bool reached = RPC::connectServer("127.0.0.1", busy.port(), 50000);
    const auto waited = Clock::now() - start;
    for (int filler : fillers)
        ::close(filler);
    // The skip returns from the test, so the fillers are closed before it.
    if (reached)
        GTEST_SKIP() << "this kernel accepted a connection beyond the listen queue";
    // The argument counts microseconds: 50000 is 50 ms, checked with 5 ms of slack.
    EXPECT_GE(waited, 45ms);
    EXPECT_LT(waited, 1s);
}

TEST(LocalIpOnConn, GivesTheLocalEndOfTheRoute) {
    const Peer camera("127.0.0.7");
    EXPECT_EQ(RPC::localIpOnConn("127.0.0.7", camera.port()).rfind("127.", 0), 0u);

    const Peer gone("127.0.0.7", false);
    EXPECT_EQ(RPC::localIpOnConn("127.0.0.7", gone.port()), "");
    EXPECT_EQ(RPC::localIpOnConn("", camera.port()), "");
    // Beyond the 16-bit port range; cut to 16 bits it would name port 4464.
    EXPECT_EQ(RPC::localIpOnConn("127.0.0.7", 70000), "");
}

TEST(WaitSocketReady, WaitsForTheAskedDirection) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(RPC::waitSocketReady(pair[0], 0, RPC::kWaitReadable), 0);
    EXPECT_GT(RPC::waitSocketReady(pair[0], 0, RPC::kWaitWritable), 0);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    EXPECT_GT(RPC::waitSocketReady(pair[0], 1000, RPC::kWaitReadable), 0);
    // The byte is still unread, so the socket is ready in both directions from here on.
    EXPECT_GT(RPC::waitSocketReady(pair[0], 0, RPC::kWaitEither), 0);

    const auto start = Clock::now();
    // With the socket ready both ways, a zero here means that mode 3 matches no direction, not
    // that time ran out.
    EXPECT_EQ(RPC::waitSocketReady(pair[0], 5000, 3), 0);
    EXPECT_LT(Clock::now() - start, 2s);  // not the five seconds asked
    EXPECT_EQ(RPC::waitSocketReady(-1, 10, RPC::kWaitReadable), -1);
    EXPECT_EQ(RPC::waitSocketReady(pair[0], -1, RPC::kWaitReadable), -1);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(LocalIpByHostName, AlwaysAnswersTrue) {
    // A marker that shows whether the call wrote an address; if it did, the text must parse as
    // IPv4.
    std::string address = "unchanged";
    EXPECT_TRUE(RPC::localIpByHostName(address));
    if (address != "unchanged") {
        in_addr parsed{};
        EXPECT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    }
}
