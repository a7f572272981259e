// Patro: the MPEG-4 streams through its class IDs, and its alarm port as a camera speaks it: the login that
// follows every connection, alarms read from a stream that may carry stray bytes and arrive in pieces, and the
// connection made again no sooner than five seconds after a broken one. No factory offers the alarms, so the
// handle is made directly.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "LiveStreamCheck.h"
#include "adapters/brands/patro/Patro.h"
#include "base/HttpClient.h"
#include "base/Log.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Clock = std::chrono::steady_clock;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

TEST(PatroStream, PlaysMpeg4WithoutAPortInTheUrl) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xltest::LiveCamera camera("127.0.1.21", "/");
    auto client = createClient(ClassID("Patro"), xltest::cameraRecord("127.0.1.21", 80));
    ASSERT_FALSE(client.empty());
    xltest::playShared("Patro", Quelto::Stream::StreamType::kStreamExtra, camera);
    EXPECT_EQ(camera.asked(), (std::vector<std::string>{"rtsp://127.0.1.21/mpeg4cif"}));

    CHttpClient http(xltest::cameraRecord("127.0.1.21", 80));
    const auto url = [&](int type) {
        const auto session = RPC::makeClosed<RPC::HttpRtsp::CPatroMediaSession>(
            http, 0, Quelto::Media::kVideoGroupDefault, static_cast<Quelto::Media::StreamType>(type));
        return session->target(RPC::HttpRtsp::Kit::Camera(http), 554)->url;
    };
    EXPECT_EQ(url(0), "rtsp://127.0.1.21/mpeg4");
    EXPECT_EQ(url(2), "rtsp://127.0.1.21");
}

// The camera's alarm port: it takes connections one at a time, keeps what each sends, and writes what the test
// gives it. Written from the camera's wire format, without the library's code.
class AlarmPort {
public:
    explicit AlarmPort(const char* address) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(8091);
        ::inet_pton(AF_INET, address, &local.sin_addr);
        m_ok =
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && ::listen(m_listener, 4) == 0;
        m_thread = std::thread([this] { run(); });
    }
    ~AlarmPort() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        closePeer();
        m_thread.join();
        ::close(m_listener);
    }
    bool listening() const { return m_ok; }

    // The bytes of each connection so far, and when it was accepted.
    struct Peer {
        std::string received;
        Clock::time_point accepted;
    };
    std::vector<Peer> peers() const {
        std::lock_guard lock(m_mutex);
        return m_peers;
    }
    bool waitFor(size_t connections, size_t bytes, std::chrono::milliseconds timeout) const {
        return xltest::waitFor(
            [&] {
                const auto all = peers();
                return all.size() >= connections && all[connections - 1].received.size() >= bytes;
            },
            timeout);
    }
    void send(const std::string& bytes) {
        std::lock_guard lock(m_mutex);
        if (m_peer >= 0)
            ::send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void closePeer() {
        std::lock_guard lock(m_mutex);
        if (m_peer >= 0)
            ::shutdown(m_peer, SHUT_RDWR);
    }

    static std::string message(const std::string& body) {
        std::string out = "\x58\x91\x58\x51";
        for (int shift = 0; shift < 32; shift += 8)
            out += static_cast<char>((body.size() >> shift) & 0xFF);
        return out + body;
    }

private:
    void run() {
        while (!m_stop) {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0)
                return;
            {
                std::lock_guard lock(m_mutex);
                if (m_peer >= 0)
                    ::close(m_peer);
                m_peer = peer;
                m_peers.push_back({{}, Clock::now()});
            }
            char chunk[2048];
            for (;;) {
                const ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                std::lock_guard lock(m_mutex);
                m_peers.back().received.append(chunk, static_cast<size_t>(n));
            }
        }
    }

    int m_listener = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    int m_peer = -1;
    std::vector<Peer> m_peers;
    std::thread m_thread;
};

const std::string kLoginOfRoot =
    "<?xml version=\"1.0\" encoding=\"GB2312\" ?>                 <XML_TOPSEE>                 <MESSAGE_HEADER"
    "                  Msg_type=\"USER_AUTH_MESSAGE\"                  Msg_code=\" CMD_USER_AUTH\"    Msg_flag=\"0\""
    " />                  <MESSAGE_BODY>                 <USER_AUTH_PARAM Username=\"root\" Password=\"se&c<r\" />"
    "                 </MESSAGE_BODY>                 </XML_TOPSEE> ";

TEST(PatroEvents, LogsInAtOnceAndReportsEachAlarmAsAThreeSecondPulse) {
    XL_REQUIRE_OWN_NETWORK();
    AlarmPort port("127.0.1.22");
    ASSERT_TRUE(port.listening());
    CHttpClient http(xltest::cameraRecord("127.0.1.22", 80, "se&c<r"));
    const auto owned = RPC::makeClosed<RPC::HttpRtsp::CPatroEventHandle>(http);
    RPC::HttpRtsp::CPatroEventHandle& handle = *owned;

    // The connection comes with the handle, before any procedure.
    const std::string login = AlarmPort::message(kLoginOfRoot);
    ASSERT_TRUE(port.waitFor(1, login.size(), 5s));
    EXPECT_EQ(port.peers()[0].received, login);
    EXPECT_EQ(RPC::HttpRtsp::PatroWire::loginMessage("", "")->size(), 8u + 364u);

    xltest::EventHost host;
    ASSERT_TRUE(handle.attach(host.proc()));
    EXPECT_FALSE(handle.attach(host.proc()));

    // A stray byte, and a message that arrives in two pieces.
    const std::string alarm = AlarmPort::message("<ALARM Group=\"1\" Alarm_flag=\"1\" />");
    const auto sent = Clock::now();
    port.send("\x01" + alarm.substr(0, 6));
    std::this_thread::sleep_for(100ms);
    port.send(alarm.substr(6));
    ASSERT_TRUE(host.waitFor(1, 3s));
    EXPECT_LT(Clock::now() - sent, 2s);
    ASSERT_TRUE(host.waitFor(2, 5s));
    EXPECT_GE(Clock::now() - sent, 2900ms);
    EXPECT_EQ(host.events(), (std::vector<xltest::Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));

    // A group without the raised flag is no alarm, nor is a flag of another name, and the connection stays;
    // the raised flag alone is an alarm.
    port.send(AlarmPort::message("<ALARM Group=\"1\" Alarm_flag=\"0\" />") +
              AlarmPort::message("<ALARM Group=\"1\" Pre_Alarm_flag=\"1\" />"));
    xltest::waitToSeeNothingHappen(500ms);
    EXPECT_EQ(host.events().size(), 2u);
    port.send(AlarmPort::message("<ALARM Alarm_flag=\"1\" />"));
    ASSERT_TRUE(host.waitFor(4, 5s));
    EXPECT_EQ(host.events().size(), 4u);
    EXPECT_EQ(port.peers().size(), 1u);
    EXPECT_TRUE(handle.detach(host.proc(), true));
    EXPECT_FALSE(handle.detach(host.proc(), true));
}

TEST(PatroEvents, AMessageWithoutAGroupBreaksTheConnectionWhichComesBackAfterThePause) {
    XL_REQUIRE_OWN_NETWORK();
    AlarmPort port("127.0.1.23");
    ASSERT_TRUE(port.listening());
    CHttpClient http(xltest::cameraRecord("127.0.1.23", 80, "secret"));
    const auto handle = RPC::makeClosed<RPC::HttpRtsp::CPatroEventHandle>(http);
    ASSERT_TRUE(port.waitFor(1, 8, 5s));
    port.send(AlarmPort::message("<KEEPALIVE SubGroup=\"1\" />"));
    ASSERT_TRUE(port.waitFor(2, 8, 8s));
    const auto peers = port.peers();
    EXPECT_GE(peers[1].accepted - peers[0].accepted, 4900ms);
    EXPECT_EQ(peers[1].received.substr(8), peers[0].received.substr(8));

    // A camera that drops the connection is reached again too.
    port.closePeer();
    ASSERT_TRUE(port.waitFor(3, 8, 8s));
}

TEST(PatroEvents, CredentialsTheLoginCannotCarryAreNeverSent) {
    EXPECT_FALSE(RPC::HttpRtsp::PatroWire::loginMessage("ro\"ot", "x"));
    EXPECT_FALSE(RPC::HttpRtsp::PatroWire::loginMessage("root", "a\r\nb"));
    EXPECT_FALSE(RPC::HttpRtsp::PatroWire::loginMessage("root", std::string(700, 'p')));
    EXPECT_TRUE(RPC::HttpRtsp::PatroWire::loginMessage("root", std::string(600, 'p')));
}

}  // namespace
