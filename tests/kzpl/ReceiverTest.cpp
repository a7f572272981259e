// The live-stream receivers: FFmpeg's transport stream in over UDP and TCP, frames out that decode to the
// source's pictures; strangers' datagrams, a stream cut out of step and the device's close; the queue's bound,
// the receivers' keys and the ports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KzplTestSupport.h"
#include "base/Log.h"
#include "base/MediaPortPool.h"
#include "kzpl/KZPLLiveStreamService.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace {

using namespace std::chrono_literals;
using namespace kzpltest;
using RPC::KZPL::CLiveStreamService;
using RPC::KZPL::CPacketQueue;
using RPC::KZPL::IFrameSink;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

class Sink final : public IFrameSink, public FrameSink {
public:
    void onFrame(const CMediaFrame& frame) override { add(frame); }
};

sockaddr_in address(const std::string& ip, uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &out.sin_addr);
    return out;
}

// A UDP socket of a device on `ip`, sending as a KZPL device does: a 12-byte header, then whole packets.
class UdpDevice {
public:
    explicit UdpDevice(const std::string& ip) : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        const sockaddr_in local = address(ip, 0);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    ~UdpDevice() { ::close(m_fd); }
    void send(const Bytes& payload, uint16_t port) const {
        Bytes datagram{0x80, 33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        datagram.insert(datagram.end(), payload.begin(), payload.end());
        const sockaddr_in to = address("127.0.0.1", port);
        ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // The stream in datagrams of `chunk` bytes, at a camera's pace.
    void sendStream(const Bytes& stream, uint16_t port, size_t chunk = 7 * 188) const {
        for (size_t at = 0, n = 0; at < stream.size(); at += chunk, ++n) {
            send(Bytes(stream.begin() + static_cast<ptrdiff_t>(at),
                       stream.begin() + static_cast<ptrdiff_t>(std::min(stream.size(), at + chunk))),
                 port);
            if (n % 16 == 15)
                std::this_thread::sleep_for(1ms);
        }
    }

private:
    int m_fd;
};

Json::Value request(const std::string& ip, const char* mode, int port) {
    Json::Value table;
    table["deviceIP"] = ip;
    table["streamType"] = 0;
    table["channelID"] = 3;
    table["translateMode"] = mode;
    table["port"] = port;
    return table;
}

class KzplReceiver : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = RPC::KZPL::getFreePort(RPC::KZPL::kMediaPortLow, RPC::KZPL::kMediaPortHigh);
        ASSERT_GT(m_port, 0);
    }
    void TearDown() override { RPC::KZPL::releasePort(m_port); }

    xlsim::TemporaryFolder m_folder;
    CLiveStreamService m_service{4};
    int m_port = 0;
};

TEST_F(KzplReceiver, UdpStreamDecodesToTheSourcesPicturesAndStrangersAreIgnored) {
    const Content content = makeContent(m_folder.path());
    auto sink = std::make_shared<Sink>();
    ASSERT_EQ(m_service.startMonitor(request("127.0.0.1", "UDP", m_port), sink), 0);

    // Someone else's stream to the same port first: nothing of it may reach the host.
    UdpDevice stranger("127.0.0.9");
    stranger.sendStream(content.transportStream, static_cast<uint16_t>(m_port));
    UdpDevice device("127.0.0.1");
    device.sendStream(content.transportStream, static_cast<uint16_t>(m_port));
    ASSERT_TRUE(xltest::waitFor([&] { return sink->count() >= content.pictures.size(); }, 10s))
        << sink->count() << " of " << content.pictures.size();
    xltest::waitToSeeNothingHappen(200ms);
    const auto frames = sink->frames();
    EXPECT_EQ(frames.size(), content.pictures.size());
    int keys = 0;
    for (const auto& frame : frames) {
        EXPECT_TRUE(frame.getType() == 'I' || frame.getType() == 'P') << int(frame.getType());
        EXPECT_EQ(frame.getChannel(), 3);
        EXPECT_EQ(frame.getStreamType(), 0);
        keys += frame.getType() == 'I';
        ASSERT_GE(frame.size(), 4u);
        EXPECT_TRUE(frame.getBuffer()[0] == 0 && frame.getBuffer()[1] == 0) << "bare Annex B, no private header";
    }
    EXPECT_EQ(keys, 2);
    EXPECT_EQ(decodeFrames(frames, m_folder.path()), content.pictures);
    EXPECT_EQ(m_service.stopMonitor(request("127.0.0.1", "UDP", m_port), sink), 0);
    EXPECT_EQ(m_service.receiverCount(), 0u);
}

// Reads that do not end on a packet boundary, and rubbish where bytes were lost: the packet boundary is found
// again and the stream goes on. Only the picture that the damage cut short is missing.
TEST_F(KzplReceiver, StreamOutOfStepFindsThePacketBoundaryAgain) {
    const Content content = makeContent(m_folder.path());
    auto sink = std::make_shared<Sink>();
    ASSERT_EQ(m_service.startMonitor(request("127.0.0.1", "UDP", m_port), sink), 0);
    UdpDevice device("127.0.0.1");
    const Bytes& ts = content.transportStream;
    // Up to the second key frame in pieces of 200 bytes: each leaves a part of a packet for the next datagram.
    const size_t cut = pictureStart(ts, 25);
    device.sendStream(Bytes(ts.begin(), ts.begin() + static_cast<ptrdiff_t>(cut)), static_cast<uint16_t>(m_port), 200);
    // Rubbish full of sync bytes, then the stream again from a packet boundary, in odd pieces.
    device.send(Bytes(100, 0x47), static_cast<uint16_t>(m_port));
    device.send(Bytes{1, 2, 3}, static_cast<uint16_t>(m_port));
    device.sendStream(Bytes(ts.begin() + static_cast<ptrdiff_t>(cut), ts.end()), static_cast<uint16_t>(m_port), 1000);
    std::vector<std::string> expected = content.pictures;
    expected.erase(expected.begin() + 24);  // whole, but not known to be whole when the damage came
    ASSERT_TRUE(xltest::waitFor([&] { return sink->count() >= expected.size(); }, 10s))
        << sink->count() << " of " << expected.size();
    EXPECT_EQ(decodeFrames(sink->frames(), m_folder.path()), expected);
    m_service.stopMonitor(request("127.0.0.1", "UDP", m_port), sink);
}

TEST_F(KzplReceiver, SecondSinkJoinsAndStopsNeedTheFullKey) {
    auto first = std::make_shared<Sink>();
    auto second = std::make_shared<Sink>();
    const Json::Value table = request("127.0.0.1", "UDP", m_port);
    ASSERT_EQ(m_service.startMonitor(table, first), 0);
    ASSERT_EQ(m_service.startMonitor(table, second), 0);
    EXPECT_EQ(m_service.receiverCount(), 1u);

    Json::Value stop = table;
    stop["streamType"] = "0";  // the stop table carries it as text
    Json::Value noMode = stop;
    noMode.removeMember("translateMode");
    EXPECT_EQ(m_service.stopMonitor(noMode, first), -1);
    EXPECT_EQ(m_service.stopMonitor(stop, first), 0);
    EXPECT_EQ(m_service.receiverCount(), 1u) << "the second still receives";
    EXPECT_TRUE(m_service.isReceiving("127.0.0.1_0_UDP"));
    EXPECT_EQ(m_service.stopMonitor(stop, second), 0);
    EXPECT_EQ(m_service.receiverCount(), 0u);
    EXPECT_EQ(m_service.stopMonitor(stop, second), -1);
}

TEST(KzplReceiverKey, PartsArePresentOnlyWithTheirMembers) {
    Json::Value table;
    EXPECT_EQ(RPC::KZPL::receiverKey(table), "");
    table["deviceIP"] = "10.1.2.3";
    EXPECT_EQ(RPC::KZPL::receiverKey(table), "10.1.2.3");
    table["streamType"] = 0;
    table["translateMode"] = "UDP";
    EXPECT_EQ(RPC::KZPL::receiverKey(table), "10.1.2.3_0_UDP");
    table["streamType"] = "0";
    EXPECT_EQ(RPC::KZPL::receiverKey(table), "10.1.2.3_0_UDP");
}

// The device listens on its port 6688; the receiver connects from the reserved port, reads the bare stream in
// pieces of any size, and ends reception when the device closes. The stream as FFmpeg wrote it: its last
// picture is known to be whole only because the stream ends, and reaches the host all the same.
TEST_F(KzplReceiver, TcpStreamFromTheReservedPortAndTheDevicesCloseEndsIt) {
    XL_REQUIRE_OWN_NETWORK();
    const Content content = makeContent(m_folder.path(), false);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in local = address("127.0.0.4", 6688);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    auto sink = std::make_shared<Sink>();
    const Json::Value table = request("127.0.0.4", "TCP", m_port);
    ASSERT_EQ(m_service.startMonitor(table, sink), 0);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int connection = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(ntohs(peer.sin_port), m_port) << "from the port the INVITE announced";
    ASSERT_TRUE(xltest::waitFor([&] { return m_service.isReceiving("127.0.0.4_0_TCP"); }));

    // 100 bytes, then 88: one packet of both.
    const Bytes& ts = content.transportStream;
    ::send(connection, ts.data(), 100, MSG_NOSIGNAL);
    std::this_thread::sleep_for(20ms);
    for (size_t at = 100; at < ts.size(); at += 777) {
        ::send(connection, ts.data() + at, std::min<size_t>(777, ts.size() - at), MSG_NOSIGNAL);
        if (at % (777 * 16) == 100)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(xltest::waitFor([&] { return sink->count() >= content.pictures.size() - 1; }, 10s))
        << sink->count() << " of " << content.pictures.size();

    ::close(connection);
    EXPECT_TRUE(xltest::waitFor([&] { return !m_service.isReceiving("127.0.0.4_0_TCP"); }))
        << "the device's close ends reception";
    ASSERT_TRUE(xltest::waitFor([&] { return sink->count() >= content.pictures.size(); }, 5s))
        << "the last picture, at the stream's end: " << sink->count() << " of " << content.pictures.size();
    EXPECT_EQ(decodeFrames(sink->frames(), m_folder.path()), content.pictures);
    EXPECT_EQ(m_service.receiverCount(), 1u) << "until the stop";
    EXPECT_EQ(m_service.stopMonitor(table, sink), 0);
    ::close(listener);
}

// A connection that breaks inside a transport-stream packet has cut the picture that packet carried: the
// pictures before it arrive, and it does not arrive short.
TEST_F(KzplReceiver, TcpStreamCutInsideAPacketLosesOnlyTheCutPicture) {
    XL_REQUIRE_OWN_NETWORK();
    const Content content = makeContent(m_folder.path(), false);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in local = address("127.0.0.6", 6688);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    auto sink = std::make_shared<Sink>();
    const Json::Value table = request("127.0.0.6", "TCP", m_port);
    ASSERT_EQ(m_service.startMonitor(table, sink), 0);
    const int connection = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);

    const Bytes& ts = content.transportStream;
    const size_t cut = ts.size() - 100;
    for (size_t at = 0; at < cut; at += 777)
        ::send(connection, ts.data() + at, std::min<size_t>(777, cut - at), MSG_NOSIGNAL);
    ::close(connection);
    ASSERT_TRUE(xltest::waitFor([&] { return !m_service.isReceiving("127.0.0.6_0_TCP"); }));
    ASSERT_TRUE(xltest::waitFor([&] { return sink->count() >= content.pictures.size() - 1; }, 10s))
        << sink->count() << " of " << content.pictures.size() - 1;
    EXPECT_EQ(sink->count(), content.pictures.size() - 1);
    EXPECT_EQ(decodeFrames(sink->frames(), m_folder.path()),
              std::vector<std::string>(content.pictures.begin(), content.pictures.end() - 1));
    EXPECT_EQ(m_service.stopMonitor(table, sink), 0);
    ::close(listener);
}

// Over UDP the stream ends when nothing has come for a minute: its last picture then goes out, once.
TEST_F(KzplReceiver, UdpStreamThatFallsSilentDeliversItsLastPicture) {
    const Content content = makeContent(m_folder.path(), false);
    auto sink = std::make_shared<Sink>();
    ASSERT_EQ(m_service.startMonitor(request("127.0.0.1", "UDP", m_port), sink), 0);
    ASSERT_TRUE(xltest::waitFor([&] { return m_service.isReceiving("127.0.0.1_0_UDP"); }));
    UdpDevice("127.0.0.1").sendStream(content.transportStream, static_cast<uint16_t>(m_port));
    ASSERT_TRUE(xltest::waitFor([&] { return sink->count() >= content.pictures.size() - 1; }, 10s))
        << sink->count() << " of " << content.pictures.size();

    Quelto::Bascor::Testing::advanceClock(61000);
    EXPECT_TRUE(xltest::waitFor([&] { return !m_service.isReceiving("127.0.0.1_0_UDP"); }));
    ASSERT_TRUE(xltest::waitFor([&] { return sink->count() >= content.pictures.size(); }, 5s))
        << sink->count() << " of " << content.pictures.size();
    EXPECT_EQ(sink->count(), content.pictures.size());
    EXPECT_EQ(decodeFrames(sink->frames(), m_folder.path()), content.pictures);
    EXPECT_EQ(m_service.stopMonitor(request("127.0.0.1", "UDP", m_port), sink), 0);
}

// A sender who is not the device, going on to the stream's port after the device falls silent, does not keep the
// stream from ending: any datagram restarts the socket's time-out, and a stranger's must not count as the stream.
TEST_F(KzplReceiver, AStrangerSendingToTheStreamsPortDoesNotKeepASilentStreamAlive) {
    const Content content = makeContent(m_folder.path(), false);
    auto sink = std::make_shared<Sink>();
    ASSERT_EQ(m_service.startMonitor(request("127.0.0.1", "UDP", m_port), sink), 0);
    ASSERT_TRUE(xltest::waitFor([&] { return m_service.isReceiving("127.0.0.1_0_UDP"); }));
    UdpDevice("127.0.0.1").sendStream(content.transportStream, static_cast<uint16_t>(m_port));
    ASSERT_TRUE(xltest::waitFor([&] { return sink->count() >= content.pictures.size() - 1; }, 10s));

    std::atomic<bool> over{false};
    std::thread stranger([&] {
        const UdpDevice sender("127.0.0.9");
        while (!over) {
            sender.send(Bytes(188, 0x47), static_cast<uint16_t>(m_port));
            std::this_thread::sleep_for(2ms);
        }
    });
    // A minute and more on the test clock, a second at a time, the stranger's datagrams coming between.
    for (int second = 0; second < 62 && m_service.isReceiving("127.0.0.1_0_UDP"); ++second) {
        Quelto::Bascor::Testing::advanceClock(1000);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(xltest::waitFor([&] { return !m_service.isReceiving("127.0.0.1_0_UDP"); }));
    over = true;
    stranger.join();
    EXPECT_EQ(sink->count(), content.pictures.size()) << "the last picture goes out at the end";
    EXPECT_EQ(m_service.stopMonitor(request("127.0.0.1", "UDP", m_port), sink), 0);
}

TEST_F(KzplReceiver, TcpConnectThatFailsEndsReceptionAndHoldsUpNoCaller) {
    XL_REQUIRE_OWN_NETWORK();
    auto sink = std::make_shared<Sink>();
    const Json::Value table = request("127.0.0.5", "TCP", m_port);  // nobody listens there
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(m_service.startMonitor(table, sink), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
    xltest::waitToSeeNothingHappen(200ms);
    EXPECT_FALSE(m_service.isReceiving("127.0.0.5_0_TCP"));
    EXPECT_EQ(m_service.stopMonitor(table, sink), 0);
}

TEST(KzplPacketQueue, HoldsAtMostItsBound) {
    CPacketQueue queue;
    const Bytes packet(188, 0x47);
    for (size_t i = 0; i < CPacketQueue::kBound; ++i)
        ASSERT_TRUE(queue.push(packet));
    EXPECT_FALSE(queue.push(packet)) << "the 4097th is dropped";
    std::vector<uint8_t> out;
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out, packet);
    EXPECT_TRUE(queue.push(packet));
    EXPECT_EQ(queue.size(), CPacketQueue::kBound);
}

TEST(KzplPorts, AHeldOrBusyPortIsSkippedNotFailed) {
    XL_REQUIRE_OWN_NETWORK();
    const int first = RPC::KZPL::getFreePort(20000, 30000);
    EXPECT_EQ(first, 20001) << "the first port after the lower bound";
    // Someone else binds the next one: the pool goes on to the one after.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in busy = address("0.0.0.0", 20002);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&busy), sizeof busy), 0);
    EXPECT_EQ(RPC::KZPL::getFreePort(20000, 30000), 20003);
    EXPECT_FALSE(RPC::KZPL::isFree(20002));
    ::close(fd);
    EXPECT_TRUE(RPC::MediaPortPool::instance().held(first));
    RPC::KZPL::releasePort(first);
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(first));
}

}  // namespace
