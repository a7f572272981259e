// The session over real sockets on loopback, against a scripted server: what it asks for, what its owner is
// told, and what reaches the media buffer's receivers.
#include "platform/rtsp/RtspClientSession.h"

#include "platform/rtsp/RtspClientCore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

#include "RtspCamera.h"
#include "ScriptedRtspServer.h"
#include "TestContent.h"
#include "platform/runtime/Digest.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace Quelto::Rivosvr {
namespace {

using xltest::RtspRequestSeen;
using xltest::ScriptedRtspServer;
using xltest::waitFor;

// OpenSSL keeps the state of its start per thread. Started here, on the main thread, it stays off the leak
// report, which it would reach from a reactor thread that lasts until the process ends.
[[maybe_unused]] const bool kCryptoStarted = !Utils::CMd5::hexOf("").empty();

constexpr const char* kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=test\r\nt=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";

std::string rtp(uint16_t sequence, uint8_t marker = 0x80) {
    std::string packet = {
        char(0x80), char(marker | 96), char(sequence >> 8), char(sequence), 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78};
    packet += std::string(100, 'x');
    return packet;
}

// RTP of `size` bytes under `ssrc`.
std::string rtpOf(uint16_t sequence, size_t size, uint32_t ssrc = 0x12345678) {
    std::string packet = rtp(sequence);
    for (int i = 0; i < 4; ++i)
        packet[8 + i] = static_cast<char>(ssrc >> (24 - 8 * i));
    packet.resize(size, static_cast<char>(sequence));
    return packet;
}

std::string interleaved(uint8_t channel, const std::string& packet) {
    return std::string{'$', char(channel), char(packet.size() >> 8), char(packet.size())} + packet;
}

// A sender report (RFC 3550, 6.4.1) with no report blocks.
std::string senderReport() {
    std::string sr = {char(0x80), char(200), 0, 6, 0x12, 0x34, 0x56, 0x78};
    sr += std::string(20, '\1');
    return sr;
}

// The names of the process's threads.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// The owner: a reactor handler that keeps every message the session posts.
class Owner : public Tramnet::CNetHandler {
public:
    std::function<void(long)> onMessage;

    std::vector<long> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    bool got(long message) const {
        const auto all = messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

protected:
    int handle_message(long, long message, long) override {
        {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
        }
        if (onMessage)
            onMessage(message);
        return 0;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<long> m_messages;
};

class Receiver : public Tramnet::CLevel2Buffer_IF {
public:
    int Put(const Tramnet::CMediaPacket& packet) override {
        std::lock_guard lock(m_mutex);
        m_packets.emplace_back(reinterpret_cast<const char*>(packet.data()), packet.length());
        return 0;
    }
    std::vector<std::string> packets() const {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_packets;
};

// Plays as the library's wrapper does: the receiver and PLAY go in on MSG_RTSP_SETUP_READY.
struct Client {
    Owner* owner = new Owner;
    Quelto::Tramnet::THandlerPtr<CRtspClientSession> session = CRtspClientSession::Create();
    Receiver receiver;

    Client() {
        owner->onMessage = [this](long message) {
            if (message == MSG_RTSP_SETUP_READY) {
                session->GetMediaBuffer()->AddLevel2Buffer(&receiver);
                session->Play(0.0f, 0.0f, 1.0f, false);
            }
        };
    }
    ~Client() {
        session->GetMediaBuffer()->DelLevel2Buffer(&receiver);
        session.reset();
        owner->Close();
    }
};

// Answers as a plain camera would; PLAY over TCP is followed by three RTP packets and a sender report.
void camera(ScriptedRtspServer& server, const RtspRequestSeen& r) {
    if (r.method == "DESCRIBE") {
        server.reply(r, "200 OK", "Content-Type: application/sdp\r\n", kSdp);
    } else if (r.method == "SETUP") {
        server.reply(r, "200 OK", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4242;timeout=60\r\n");
    } else if (r.method == "PLAY") {
        server.reply(r, "200 OK", "Session: 4242\r\nRange: npt=0.000-\r\n");
        server.send(interleaved(0, rtp(1)) + interleaved(1, senderReport()) + interleaved(0, rtp(2)) +
                    interleaved(0, rtp(3)));
    } else {
        server.reply(r, "200 OK", "Session: 4242\r\n");
    }
}

TEST(RtspClientSession, PlaysInterleavedOverTcp) {
    ScriptedRtspServer server(camera);
    Client client;
    client.session->SetStreamIdleTimeout(0);
    ASSERT_EQ(client.session->Start(server.url().c_str(), client.owner->GetID(), RTP_OVER_TCP), 0);
    ASSERT_TRUE(waitFor([&] { return client.receiver.packets().size() == 3; }));
    const auto packets = client.receiver.packets();
    EXPECT_EQ(packets[0], rtp(1));  // out of its record; the sender report does not come
    EXPECT_EQ(packets[2], rtp(3));
    ASSERT_TRUE(waitFor([&] { return client.owner->got(MSG_RTSP_PLAY_READY); }));
    EXPECT_EQ(client.owner->messages().front(), MSG_RTSP_SETUP_READY);
    EXPECT_EQ(server.last("SETUP").url, server.url() + "/trackID=1");
    EXPECT_EQ(server.last("PLAY").header("Range"), "npt=0.000-");
    EXPECT_EQ(server.last("PLAY").header("Session"), "4242");
    ASSERT_NE(client.session->GetSdpInfo()->GetSdpBuffer(), nullptr);
    EXPECT_STREQ(client.session->GetSdpInfo()->GetSdpBuffer(), kSdp);

    // Keep-alive at half of the 60 s the server gave.
    Bascor::Testing::advanceClock(30000);
    ASSERT_TRUE(waitFor([&] { return server.count("OPTIONS") == 1; }));
    EXPECT_EQ(server.last("OPTIONS").header("Session"), "4242");
    // Then a receiver report for the video track, on its RTCP channel.
    Bascor::Testing::advanceClock(5000);
    ASSERT_TRUE(waitFor([&] { return server.interleaved().find("$\x01") == 0; }));
    EXPECT_EQ(static_cast<uint8_t>(server.interleaved()[5]), 201);
    // The session's clock runs on its reactor thread: a thousand sessions take no thread of a timer pool.
    for (const std::string& name : threadNames())
        EXPECT_TRUE(name != "TimerPool" && name != "RtspSession") << name;
}

// An encoder that restarts says BYE for its old SSRC first (RFC 3550, 6.6) and goes on under a new one on the
// same connection: the stream goes on, with every packet; no TEARDOWN goes out.
TEST(RtspClientSession, AnInterleavedByeBeforeARestartLeavesTheStream) {
    std::string bye = {char(0x81), char(203), 0, 1, 0x12, 0x34, 0x56, 0x78};
    ScriptedRtspServer server([&](ScriptedRtspServer& s, const RtspRequestSeen& r) {
        if (r.method != "PLAY") {
            camera(s, r);
            return;
        }
        s.reply(r, "200 OK", "Session: 4242\r\n");
        std::string media;
        for (uint16_t seq = 1; seq <= 5; ++seq)
            media += interleaved(0, rtpOf(seq, 100));
        media += interleaved(1, bye);
        for (uint16_t seq = 900; seq < 905; ++seq)
            media += interleaved(0, rtpOf(seq, 100, 0x5EC0D001));
        s.send(media);
    });
    Client client;
    client.session->SetStreamIdleTimeout(0);
    ASSERT_EQ(client.session->Start(server.url().c_str(), client.owner->GetID(), RTP_OVER_TCP), 0);
    ASSERT_TRUE(waitFor([&] { return client.receiver.packets().size() == 10; })) << client.receiver.packets().size();
    EXPECT_EQ(client.receiver.packets()[9], rtpOf(904, 100, 0x5EC0D001));
    Bascor::Testing::advanceClock(2000);
    EXPECT_FALSE(waitFor([&] { return server.count("TEARDOWN") > 0; }, std::chrono::milliseconds(300)));
}

TEST(RtspClientSession, TearsDownOnClose) {
    ScriptedRtspServer server(camera);
    auto* owner = new Owner;
    Quelto::Tramnet::THandlerPtr<CRtspClientSession> session = CRtspClientSession::Create();
    owner->onMessage = [&](long message) {
        if (message == MSG_RTSP_SETUP_READY)
            session->Play(0.0f, 0.0f, 1.0f, false);
    };
    ASSERT_EQ(session->Start(server.url().c_str(), owner->GetID(), RTP_OVER_TCP), 0);
    ASSERT_TRUE(waitFor([&] { return owner->got(MSG_RTSP_PLAY_READY); }));
    session.reset();
    ASSERT_TRUE(waitFor([&] { return server.count("TEARDOWN") == 1; }));
    EXPECT_EQ(server.last("TEARDOWN").header("Session"), "4242");
    EXPECT_EQ(server.last("TEARDOWN").url, server.url());
    EXPECT_FALSE(owner->got(MSG_RTSP_TEARDOWN));  // closing by the owner posts nothing
    owner->Close();
}

TEST(RtspClientSession, EndsWithTeardownMessage) {
    struct Case {
        const char* name;
        std::function<void(ScriptedRtspServer&, const RtspRequestSeen&)> script;
        bool hangUpAfterPlay;
    };
    const Case cases[] = {
        {"failed login",
         [](ScriptedRtspServer& s, const RtspRequestSeen& r) {
             s.reply(r, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"cam\", nonce=\"42\"\r\n");
         },
         false},
        {"peer close", camera, true},
        {"idle",
         [](ScriptedRtspServer& s, const RtspRequestSeen& r) {
             if (r.method == "PLAY")
                 s.reply(r, "200 OK", "Session: 4242\r\n");  // and no media
             else
                 camera(s, r);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRtspServer server(c.script);
        Client client;
        client.session->SetAuthInfo("admin", "wrong");
        client.session->SetStreamIdleTimeout(5000);
        ASSERT_EQ(client.session->Start(server.url().c_str(), client.owner->GetID(), RTP_OVER_TCP), 0);
        if (c.hangUpAfterPlay) {
            ASSERT_TRUE(waitFor([&] { return client.receiver.packets().size() == 3; }));
            server.hangUp();
        } else if (std::string(c.name) == "idle") {
            ASSERT_TRUE(waitFor([&] { return client.owner->got(MSG_RTSP_PLAY_READY); }));
            Bascor::Testing::advanceClock(5000);
        }
        ASSERT_TRUE(waitFor([&] { return client.owner->got(MSG_RTSP_TEARDOWN); }));
        if (std::string(c.name) == "failed login") {
            ASSERT_EQ(server.count("DESCRIBE"), 2u);
            EXPECT_EQ(server.requests()[1].header("Authorization").rfind("Digest username=\"admin\", realm=\"cam\"", 0),
                      0u);
        }
    }
}

TEST(RtspClientSession, UsesTheUrlsUserInformationWithoutCredentials) {
    ScriptedRtspServer server([](ScriptedRtspServer& s, const RtspRequestSeen& r) {
        if (r.header("Authorization").empty())
            s.reply(r, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"cam\"\r\n");
        else
            camera(s, r);
    });
    Client client;
    // The URL goes out as it stands, but for its user information, which never crosses the network in the clear.
    const std::string address = "127.0.0.1:" + std::to_string(server.port()) + "/a:b;c&d@e";
    const std::string url = "rtsp://user:pw@" + address;
    // What surrounds it, as a camera's XML text may, does not go out.
    ASSERT_EQ(client.session->Start((" " + url + "\r\n").c_str(), client.owner->GetID(), RTP_OVER_TCP), 0);
    ASSERT_TRUE(waitFor([&] { return client.owner->got(MSG_RTSP_PLAY_READY); }));
    for (const RtspRequestSeen& request : server.requests())
        EXPECT_EQ(request.url.rfind("rtsp://" + address, 0), 0u) << request.url;
    EXPECT_EQ(server.last("PLAY").header("Authorization"), "Basic dXNlcjpwdw==");
}

// Makes a fresh folder, whose /etc holds only the given files, the calling process's root: the machine's resolver
// files, or their absence in a minimal root, then play no part. A root of its own needs no mount, so that it
// works where "/" is no mount point (a chroot) and changes nothing that another process sees. What the look-up
// needs of the C library is loaded already: glibc keeps its "files" source of host names in libc itself.
class OwnRoot {
public:
    explicit OwnRoot(std::vector<std::pair<std::string, std::string>> etcFiles) : m_etcFiles(std::move(etcFiles)) {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::string folder = (base / "xl-root-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr)
            return;
        m_folder = folder;
        m_name = std::filesystem::path(folder).filename();
        m_outside = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::error_code error;
        std::filesystem::create_directory(folder + "/etc", error);
        for (const auto& [name, text] : m_etcFiles)
            std::ofstream(folder + "/etc/" + name) << text;
        m_entered = m_outside >= 0 && !error && ::chroot(folder.c_str()) == 0 && ::chdir("/") == 0;
    }
    OwnRoot(const OwnRoot&) = delete;
    OwnRoot& operator=(const OwnRoot&) = delete;

    bool entered() const { return m_entered; }

    // Removes the folder: from inside it once it is the root, and the folder itself through the descriptor of the
    // one that holds it.
    void remove() {
        if (m_folder.empty())
            return;
        const std::string inside = m_entered ? "" : m_folder;
        for (const auto& [name, text] : m_etcFiles)
            ::unlink((inside + "/etc/" + name).c_str());
        ::rmdir((inside + "/etc").c_str());
        if (m_outside >= 0)
            ::unlinkat(m_outside, m_name.c_str(), AT_REMOVEDIR);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_etcFiles;
    std::string m_folder;  // its path from the old root; empty when it could not be made
    std::string m_name;    // its name in the temporary folder
    int m_outside = -1;    // the temporary folder, open from before the root changed
    bool m_entered = false;
};

// The name comes from a hosts file of the test's own, so that no query leaves the machine and a root without
// resolver files runs it too. The look-up runs in a fresh process, whose root alone changes.
TEST(RtspClientSession, LooksUpHostNames) {
    XL_REQUIRE_OWN_NETWORK();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto lookUp = [] {
        OwnRoot root({{"nsswitch.conf", "hosts: files\n"}, {"hosts", "127.0.0.1 camera.test\n"}});
        if (!root.entered()) {
            root.remove();
            std::_Exit(2);
        }
        ScriptedRtspServer server(camera);
        Client client;
        const std::string url = "rtsp://camera.test:" + std::to_string(server.port()) + "/live";
        const bool played = client.session->Start(url.c_str(), client.owner->GetID(), RTP_OVER_TCP) == 0 &&
                            waitFor([&] { return client.owner->got(MSG_RTSP_PLAY_READY); }) &&
                            server.requests()[0].url == url;
        root.remove();
        std::_Exit(played ? 0 : 1);
    };
    EXPECT_EXIT(lookUp(), ::testing::ExitedWithCode(0), "");
}

TEST(RtspClientSession, RefusedConnection) {
    // A port that nobody listens on.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);

    Client client;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/live";
    ASSERT_EQ(client.session->Start(url.c_str(), client.owner->GetID(), RTP_OVER_TCP), 0);
    ASSERT_TRUE(waitFor([&] { return client.owner->got(MSG_RTSP_TEARDOWN); }));
    EXPECT_EQ(client.session->Start(url.c_str(), client.owner->GetID(), RTP_OVER_TCP), -1);  // once only

    // Not RTSP, or what would break the request line (and let a URL add requests of its own).
    for (const char* refused : {"http://127.0.0.1/live", "rtsp://127.0.0.1/live\r\nX-Injected: 1",
                                "rtsp://127.0.0.1/a b", "rtsp://127.0.0.1/a\tb"}) {
        Client bad;
        EXPECT_EQ(bad.session->Start(refused, bad.owner->GetID(), RTP_OVER_TCP), -1) << refused;
    }
}

// A UDP socket on loopback, for the server's side of the media.
struct Udp {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    Udp() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Udp() { ::close(fd); }
    void sendTo(uint16_t to, const std::string& bytes) const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(to);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::string receive() const {
        char buffer[2048];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
};

TEST(RtspClientSession, PlaysOverUdp) {
    Udp serverRtp, serverRtcp;
    uint16_t clientRtp = 0;
    ScriptedRtspServer server([&](ScriptedRtspServer& s, const RtspRequestSeen& r) {
        if (r.method == "SETUP") {
            const std::string transport = r.header("Transport");
            const size_t at = transport.find("client_port=");
            clientRtp = static_cast<uint16_t>(std::stoi(transport.substr(at + 12)));
            s.reply(r, "200 OK",
                    "Transport: " + transport + ";server_port=" + std::to_string(serverRtp.port) + "-" +
                        std::to_string(serverRtcp.port) + "\r\nSession: 77\r\n");
        } else if (r.method == "PLAY") {
            s.reply(r, "200 OK", "Session: 77\r\n");
            for (uint16_t seq = 10; seq < 13; ++seq)
                serverRtp.sendTo(clientRtp, rtp(seq));
            serverRtcp.sendTo(static_cast<uint16_t>(clientRtp + 1), senderReport());
        } else {
            camera(s, r);
        }
    });
    Client client;
    client.session->SetStreamIdleTimeout(0);
    ASSERT_EQ(client.session->Start(server.url().c_str(), client.owner->GetID(), RTP_OVER_UDP), 0);
    ASSERT_TRUE(waitFor([&] { return client.receiver.packets().size() == 3; }));
    EXPECT_EQ(clientRtp % 2, 0);
    const std::string transport = server.last("SETUP").header("Transport");
    EXPECT_EQ(transport.rfind("RTP/AVP;unicast;client_port=", 0), 0u);
    // UDP packets reach the receivers as they came, as interleaved ones do out of their records.
    EXPECT_EQ(client.receiver.packets()[0], rtp(10));

    Bascor::Testing::advanceClock(5000);
    const std::string report = serverRtcp.receive();
    ASSERT_GE(report.size(), 32u);
    EXPECT_EQ(static_cast<uint8_t>(report[1]), 201);
    EXPECT_EQ(client.receiver.packets().size(), 3u);  // RTCP never reaches them
}

// Plays over UDP from a server whose SETUP answer names the ports of `serverRtp`; on PLAY, `play` sends.
// Answers the packets that the receiver got once `count` came.
std::vector<std::string> playUdp(const Udp& serverRtp, size_t count,
                                 const std::function<void(uint16_t clientRtp)>& play) {
    ScriptedRtspServer server([&](ScriptedRtspServer& s, const RtspRequestSeen& r) {
        if (r.method == "SETUP") {
            const std::string transport = r.header("Transport");
            s.reply(r, "200 OK",
                    "Transport: " + transport + ";server_port=" + std::to_string(serverRtp.port) + "-" +
                        std::to_string(serverRtp.port + 1) + "\r\nSession: 77\r\n");
        } else if (r.method == "PLAY") {
            s.reply(r, "200 OK", "Session: 77\r\n");
            const std::string transport = s.last("SETUP").header("Transport");
            play(static_cast<uint16_t>(std::stoi(transport.substr(transport.find("client_port=") + 12))));
        } else {
            camera(s, r);
        }
    });
    Client client;
    client.session->SetStreamIdleTimeout(0);
    EXPECT_EQ(client.session->Start(server.url().c_str(), client.owner->GetID(), RTP_OVER_UDP), 0);
    EXPECT_TRUE(waitFor([&] { return client.receiver.packets().size() >= count; })) << client.receiver.packets().size();
    return client.receiver.packets();
}

// Datagrams up to the UDP maximum arrive whole, between the usual small ones (a server sending with an MTU of
// 8000 makes key frames of such packets).
TEST(RtspClientSession, UdpDatagramsOfAnySizeArriveWhole) {
    const std::vector<size_t> sizes = {1400, 4097, 200, 9000, 65000, 1400, 4096};
    Udp serverRtp;
    const auto packets = playUdp(serverRtp, sizes.size(), [&](uint16_t clientRtp) {
        for (size_t i = 0; i < sizes.size(); ++i)
            serverRtp.sendTo(clientRtp, rtpOf(static_cast<uint16_t>(i), sizes[i]));
    });
    ASSERT_EQ(packets.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(packets[i], rtpOf(static_cast<uint16_t>(i), sizes[i])) << sizes[i];
}

// A stranger on the camera's address sends from another port before the camera's first packet and while it
// streams: the first from the port that SETUP's answer names takes over, and nothing of the stranger's reaches
// the receivers.
TEST(RtspClientSession, AStrangerOnTheServersAddressBeforeItsFirstPacketIsNeverHandedOn) {
    Udp serverRtp, other;
    constexpr uint32_t kStranger = 0xBAD00001;
    const auto packets = playUdp(serverRtp, 30, [&](uint16_t clientRtp) {
        for (uint16_t i = 0; i < 50; ++i)
            other.sendTo(clientRtp, rtpOf(900 + i, 100, kStranger));
        for (uint16_t i = 0; i < 30; ++i) {
            serverRtp.sendTo(clientRtp, rtpOf(i, 100));
            other.sendTo(clientRtp, rtpOf(static_cast<uint16_t>(950 + i), 100, kStranger));
        }
    });
    ASSERT_EQ(packets.size(), 30u);
    for (uint16_t i = 0; i < 30; ++i)
        EXPECT_EQ(packets[i], rtpOf(i, 100)) << "every packet of the camera, none of the other port's";
}

// A camera behind a NAT sends from another port than SETUP's answer names, from its first packet on or once the
// NAT maps the flow anew in the middle of the stream; then the NAT maps it anew again. Each time the stream's
// port has been silent for a few seconds, the port that goes on under its SSRC is taken, with every packet that
// it sent meanwhile.
TEST(RtspClientSession, ACameraBehindANatIsFollowedToItsNewPort) {
    for (const bool namedFirst : {true, false}) {
        SCOPED_TRACE(namedFirst ? "from the named port, then another" : "from another port, then a third");
        Udp serverRtp, first, second;
        std::atomic<uint16_t> clientRtp{0};
        ScriptedRtspServer server([&](ScriptedRtspServer& s, const RtspRequestSeen& r) {
            if (r.method == "SETUP") {
                const std::string transport = r.header("Transport");
                clientRtp = static_cast<uint16_t>(std::stoi(transport.substr(transport.find("client_port=") + 12)));
                s.reply(r, "200 OK",
                        "Transport: " + transport + ";server_port=" + std::to_string(serverRtp.port) + "-" +
                            std::to_string(serverRtp.port + 1) + "\r\nSession: 77\r\n");
            } else if (r.method == "PLAY") {
                s.reply(r, "200 OK", "Session: 77\r\n");
            } else {
                camera(s, r);
            }
        });
        Client client;
        client.session->SetStreamIdleTimeout(0);
        ASSERT_EQ(client.session->Start(server.url().c_str(), client.owner->GetID(), RTP_OVER_UDP), 0);
        ASSERT_TRUE(waitFor([&] { return client.owner->got(MSG_RTSP_PLAY_READY); }));
        const Udp& before = namedFirst ? serverRtp : first;
        const Udp& after = namedFirst ? first : second;
        for (uint16_t i = 0; i < 30; ++i)
            before.sendTo(clientRtp, rtpOf(i, 1400));
        // Never heard, the named port's silence counts from the other port's first packet, in real time.
        ASSERT_TRUE(waitFor([&] { return client.receiver.packets().size() == 30; },
                            std::chrono::milliseconds(3 * Media::RtpSourceFilter::kPortGraceMs)))
            << client.receiver.packets().size();
        for (uint16_t i = 30; i < 60; ++i)
            after.sendTo(clientRtp, rtpOf(i, 1400));
        // The stream's port silent as long, counted from its last packet, whenever the new port's are read.
        Bascor::Testing::advanceClock(Media::RtpSourceFilter::kPortGraceMs);
        ASSERT_TRUE(waitFor([&] { return client.receiver.packets().size() == 60; }))
            << client.receiver.packets().size();
        const auto packets = client.receiver.packets();
        for (uint16_t i = 0; i < 60; ++i)
            EXPECT_EQ(packets[i], rtpOf(i, 1400)) << i;
    }
}

// An encoder that restarts 1.6 s after a 3 s stall: the stall is not how it pauses now, so its successor
// takes over after a short silence, with every packet of its key frame, however many.
TEST(RtspClientSession, ARestartSoonAfterAStallKeepsEveryPacket) {
    Udp serverRtp;
    std::atomic<uint16_t> clientRtp{0};
    ScriptedRtspServer server([&](ScriptedRtspServer& s, const RtspRequestSeen& r) {
        if (r.method == "SETUP") {
            const std::string transport = r.header("Transport");
            clientRtp = static_cast<uint16_t>(std::stoi(transport.substr(transport.find("client_port=") + 12)));
            s.reply(r, "200 OK",
                    "Transport: " + transport + ";server_port=" + std::to_string(serverRtp.port) + "-" +
                        std::to_string(serverRtp.port + 1) + "\r\nSession: 77\r\n");
        } else if (r.method == "PLAY") {
            s.reply(r, "200 OK", "Session: 77\r\n");
        } else {
            camera(s, r);
        }
    });
    Client client;
    client.session->SetStreamIdleTimeout(0);
    ASSERT_EQ(client.session->Start(server.url().c_str(), client.owner->GetID(), RTP_OVER_UDP), 0);
    ASSERT_TRUE(waitFor([&] { return client.owner->got(MSG_RTSP_PLAY_READY); }));
    constexpr uint32_t kRestarted = 0x5EC0D001;
    uint16_t sequence = 0;
    // 25 fps, five packets a picture, each picture taken before the clock moves on.
    const auto pictures = [&](int count) {
        for (int i = 0; i < count; ++i) {
            for (int packet = 0; packet < 5; ++packet)
                serverRtp.sendTo(clientRtp, rtpOf(sequence++, 1400));
            ASSERT_TRUE(waitFor([&] { return client.receiver.packets().size() == sequence; }))
                << client.receiver.packets().size() << " of " << sequence;
            Bascor::Testing::advanceClock(40);
        }
    };
    pictures(50);
    Bascor::Testing::advanceClock(3000);
    pictures(40);
    // The restart: a key frame of 600 packets, then pictures of five, one every 40 ms.
    uint16_t restarted = 0;
    for (; restarted < 600; ++restarted)
        serverRtp.sendTo(clientRtp, rtpOf(restarted, 1400, kRestarted));
    for (int picture = 0; picture < 10; ++picture) {
        Bascor::Testing::advanceClock(40);
        for (int packet = 0; packet < 5; ++packet)
            serverRtp.sendTo(clientRtp, rtpOf(restarted++, 1400, kRestarted));
    }
    ASSERT_TRUE(waitFor([&] { return client.receiver.packets().size() == size_t{sequence} + restarted; }))
        << client.receiver.packets().size() - sequence << " of the restart's " << restarted << " packets";
    const auto packets = client.receiver.packets();
    for (uint16_t i = 0; i < restarted; ++i)
        ASSERT_EQ(packets[sequence + i], rtpOf(i, 1400, kRestarted)) << i;
}

// The project's simulated camera: Digest with a password that holds ":" and a blank, H.264 and G.711.
TEST(RtspClientSession, PlaysTheSimulatedCamera) {
    xlsim::TemporaryFolder folder;
    const auto h264 = xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 1}));
    const auto alaw = xlsim::readFile(xlsim::makeG711(folder.path(), xlsim::Codec::pcma, 1));
    for (const rtp_protocol_t mode : {RTP_OVER_TCP, RTP_OVER_UDP}) {
        SCOPED_TRACE(mode == RTP_OVER_TCP ? "tcp" : "udp");
        xlsim::CameraOptions options;
        options.credentials = {xlsim::Auth::digest, "admin", "pa:ss w0rd"};
        xlsim::RtspCamera camera(options);
        camera.addStream(
            {.path = "/live", .tracks = {xlsim::h264Track(h264), xlsim::g711Track(xlsim::Codec::pcma, alaw)}});
        camera.start();
        {
            Client client;
            client.session->SetAuthInfo("admin", "pa:ss w0rd");
            client.session->SetStreamIdleTimeout(0);
            ASSERT_EQ(client.session->Start(camera.url("/live").c_str(), client.owner->GetID(), mode), 0);
            // Video (payload type 96) and audio (G.711 A-law, 8), over UDP as over TCP.
            ASSERT_TRUE(waitFor([&] {
                bool video = false, audio = false;
                for (const std::string& packet : client.receiver.packets()) {
                    video = video || (packet[1] & 0x7F) == 96;
                    audio = audio || (packet[1] & 0x7F) == 8;
                }
                return video && audio;
            }));
            Bascor::Testing::advanceClock(RtspClientCore::kReportIntervalMs);
            ASSERT_TRUE(waitFor([&] { return !camera.rtcp().empty(); }));
        }
        ASSERT_TRUE(waitFor([&] {
            for (const xlsim::RequestRecord& r : camera.requests())
                if (r.method == "TEARDOWN")
                    return r.status == 200;
            return false;
        }));
        camera.stop();
    }
}

// The camera's faults: bytes split one by one, a hang-up mid-stream, a password that the camera refuses.
TEST(RtspClientSession, BearsTheSimulatedCamerasFaults) {
    xlsim::TemporaryFolder folder;
    const auto h264 = xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 1}));
    struct Case {
        const char* name;
        xlsim::Faults faults;
        bool ends;
    };
    std::vector<Case> cases(3);
    cases[0] = {"split reads", {}, false};
    cases[0].faults.writeChunk = 1;
    cases[1] = {"hang-up", {}, true};
    cases[1].faults.hangUpAfter = 20;
    cases[2] = {"wrong password", {}, true};
    cases[2].faults.wrongPassword = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xlsim::CameraOptions options;
        options.credentials = {xlsim::Auth::digestOrBasic, "admin", "secret"};
        options.faults = c.faults;
        xlsim::RtspCamera camera(options);
        camera.addStream({.path = "/live", .tracks = {xlsim::h264Track(h264)}});
        camera.start();
        Client client;
        client.session->SetAuthInfo("admin", "secret");
        client.session->SetStreamIdleTimeout(0);
        ASSERT_EQ(client.session->Start(camera.url("/live").c_str(), client.owner->GetID(), RTP_OVER_TCP), 0);
        if (c.ends) {
            ASSERT_TRUE(waitFor([&] { return client.owner->got(MSG_RTSP_TEARDOWN); }));
        } else {
            ASSERT_TRUE(waitFor([&] { return client.receiver.packets().size() >= 20; }));
            EXPECT_FALSE(client.owner->got(MSG_RTSP_TEARDOWN));
        }
    }
}

// A network cuts records anywhere: one read may bring the end of a record and the start of the next, and the
// record completed there must reach the receivers as it was sent, not as the next one's bytes overwrote it.
TEST(RtspClientSession, RecordsTornAcrossReadsArriveWhole) {
    const std::string first = interleaved(0, rtp(1)), second = interleaved(0, rtp(2)), third = interleaved(0, rtp(3));
    Client client;
    ScriptedRtspServer server([&](ScriptedRtspServer& s, const RtspRequestSeen& r) {
        if (r.method != "PLAY")
            return camera(s, r);
        s.reply(r, "200 OK", "Session: 4242\r\nRange: npt=0.000-\r\n");
        // Each piece goes once the one before has been read: what was whole in it has arrived.
        s.send(first + second.substr(0, 50));
        waitFor([&] { return client.receiver.packets().size() == 1; });
        s.send(second.substr(50) + third.substr(0, 50));
        waitFor([&] { return client.receiver.packets().size() == 2; });
        s.send(third.substr(50));
    });
    client.session->SetStreamIdleTimeout(0);
    ASSERT_EQ(client.session->Start(server.url().c_str(), client.owner->GetID(), RTP_OVER_TCP), 0);
    ASSERT_TRUE(waitFor([&] { return client.receiver.packets().size() == 3; }));
    const auto packets = client.receiver.packets();
    EXPECT_EQ(packets[0], rtp(1));
    EXPECT_EQ(packets[1], rtp(2));
    EXPECT_EQ(packets[2], rtp(3));
}

}  // namespace
}  // namespace Quelto::Rivosvr
