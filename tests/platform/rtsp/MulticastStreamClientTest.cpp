// The SDP-less multicast client on loopback: a sender in the test casts RTP to a group.
#include "platform/rtsp/MulticastStreamClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/RuntimeLog.h"
#include "support/RuntimeLogCapture.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace Quelto::Rivosvr {
namespace {

constexpr const char* kGroup = "239.7.7.7";
constexpr uint16_t kPort = 41000;

struct Sink {
    std::mutex mutex;
    std::vector<Stream::CMediaFrame> frames;

    void onFrame(const Stream::CMediaFrame& frame) {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    Stream::CMediaFrame at(size_t i) {
        std::lock_guard lock(mutex);
        return frames.at(i);
    }
    // The sequence numbers that the caster wrote behind the head of each slice, in the order they came.
    std::vector<uint16_t> sequences() {
        static constexpr uint8_t kSlice[] = {0x65, 0x88, 0x84, 0x00};
        std::lock_guard lock(mutex);
        std::vector<uint16_t> out;
        for (const Stream::CMediaFrame& frame : frames) {
            const auto bytes = frame.bytes();
            const auto at = std::search(bytes.begin(), bytes.end(), std::begin(kSlice), std::end(kSlice));
            if (frame.valid() && bytes.end() - at >= 6)
                out.push_back(static_cast<uint16_t>(at[4] << 8 | at[5]));
        }
        return out;
    }
};

// Casts RTP to the group over loopback.
struct Caster {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    Caster() {
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        const unsigned char one = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &one, sizeof one);
    }
    ~Caster() { ::close(fd); }
    // An H.264 IDR slice in one packet of at least `size` bytes, with the marker set.
    void sendFrame(uint16_t sequence, uint8_t payloadType = 98, size_t size = 0) const {
        std::vector<uint8_t> packet = {0x80,
                                       static_cast<uint8_t>(0x80 | payloadType),
                                       static_cast<uint8_t>(sequence >> 8),
                                       static_cast<uint8_t>(sequence),
                                       0,
                                       0,
                                       0x0b,
                                       0xb8,
                                       0,
                                       0,
                                       0,
                                       9,
                                       0x65,
                                       0x88,
                                       0x84,
                                       0x00,
                                       static_cast<uint8_t>(sequence >> 8),
                                       static_cast<uint8_t>(sequence)};
        if (packet.size() < size)
            packet.resize(size, static_cast<uint8_t>(0x40 + sequence % 64));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        ::inet_pton(AF_INET, kGroup, &to.sin_addr);
        ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
};

TEST(MulticastStreamClient, GivesFramesAndOneEmptyFrameWhenTheGroupFallsSilent) {
    XL_REQUIRE_OWN_NETWORK();
    std::unique_ptr<IMulticastStreamClient> client(IMulticastStreamClient::Create(IMulticastStreamClient::kClientRtp));
    ASSERT_NE(client, nullptr);
    Sink sink;
    ASSERT_EQ(client->Start(kGroup, kPort, IMulticastStreamClient::FrameProc(&Sink::onFrame, &sink), {1, 0}), 0);
    EXPECT_EQ(client->Start(kGroup, kPort, IMulticastStreamClient::FrameProc(&Sink::onFrame, &sink), {1, 0}), -1);
    const Caster caster;
    // The group may take a moment to be joined: cast until a frame comes back.
    uint16_t sequence = 0;
    ASSERT_TRUE(xltest::waitFor([&] {
        caster.sendFrame(sequence++);
        return sink.count() > 0;
    }));
    EXPECT_TRUE(sink.at(0).valid());
    // Each packet is a picture of its own, though the time stamps stand still: the first, a key frame, leaves
    // as the next begins, and has shown that the marker ends a picture; each after it leaves at its marker.
    ASSERT_TRUE(xltest::waitFor([&] { return sink.count() == sequence; }));

    Bascor::Testing::advanceClock(IMulticastStreamClient::kSilenceMs);
    ASSERT_TRUE(xltest::waitFor([&] { return !sink.at(sink.count() - 1).valid(); }));
    const size_t frames = sink.count();
    EXPECT_EQ(frames, sequence + 1u);
    EXPECT_TRUE(sink.at(frames - 2).valid());
    client->Stop();
    caster.sendFrame(sequence++);
    Bascor::Testing::advanceClock(IMulticastStreamClient::kSilenceMs);
    EXPECT_EQ(sink.count(), frames);  // nothing after Stop, and only one empty frame
}

// A group's datagrams of any size up to the UDP maximum arrive whole, between small ones.
TEST(MulticastStreamClient, DatagramsOfAnySizeArriveWhole) {
    XL_REQUIRE_OWN_NETWORK();
    std::unique_ptr<IMulticastStreamClient> client(IMulticastStreamClient::Create(IMulticastStreamClient::kClientRtp));
    Sink sink;
    ASSERT_EQ(client->Start(kGroup, kPort, IMulticastStreamClient::FrameProc(&Sink::onFrame, &sink), {1, 0}), 0);
    const Caster caster;
    uint16_t sequence = 0;
    ASSERT_TRUE(xltest::waitFor([&] {
        caster.sendFrame(sequence++);
        return sink.count() > 0;
    }));
    ASSERT_TRUE(xltest::waitFor([&] { return sink.count() == sequence; }));
    const size_t before = sink.count();
    const std::vector<size_t> sizes = {4097, 200, 9000, 65000, 1400};
    for (const size_t size : sizes)
        caster.sendFrame(sequence++, 98, size);
    caster.sendFrame(sequence++);  // lets the last of them go
    ASSERT_TRUE(xltest::waitFor([&] { return sink.count() >= before + sizes.size(); }));
    // Each slice, behind its head and sequence number, holds the whole filler. Only the slice is looked at: a byte
    // of the frame's own head or tail may equal the filler.
    static constexpr uint8_t kSlice[] = {0x65, 0x88, 0x84, 0x00};
    for (size_t i = 0; i < sizes.size(); ++i) {
        const auto bytes = sink.at(before + i).bytes();
        const auto slice = std::search(bytes.begin(), bytes.end(), std::begin(kSlice), std::end(kSlice));
        const auto filled = static_cast<long>(sizes[i] - 18);
        ASSERT_GE(bytes.end() - slice, 6 + filled) << sizes[i];
        const auto filler = static_cast<uint8_t>(0x40 + (before + i) % 64);
        EXPECT_EQ(std::count(slice + 6, slice + 6 + filled, filler), filled) << sizes[i];
    }
    client->Stop();
}

// Receivers of a group share its port: a second recorder or viewer on the machine gets every frame as the first
// does, and a join that the system refuses says why.
TEST(MulticastStreamClient, ListenersShareTheGroupAndAFailedJoinSaysWhy) {
    XL_REQUIRE_OWN_NETWORK();
    std::unique_ptr<IMulticastStreamClient> first(IMulticastStreamClient::Create(IMulticastStreamClient::kClientRtp));
    std::unique_ptr<IMulticastStreamClient> second(IMulticastStreamClient::Create(IMulticastStreamClient::kClientRtp));
    Sink one, two;
    ASSERT_EQ(first->Start(kGroup, kPort, IMulticastStreamClient::FrameProc(&Sink::onFrame, &one), {1, 0}), 0);
    ASSERT_EQ(second->Start(kGroup, kPort, IMulticastStreamClient::FrameProc(&Sink::onFrame, &two), {1, 0}), 0);
    const Caster caster;
    uint16_t sequence = 0;
    ASSERT_TRUE(xltest::waitFor([&] {
        caster.sendFrame(sequence++);
        return one.count() > 0 && two.count() > 0;
    }));
    // From here on, every frame reaches both, once and in order (frames cast while both joined may still be on
    // their way: they are not counted).
    const uint16_t from = sequence;
    for (int i = 0; i < 50; ++i)
        caster.sendFrame(sequence++);
    std::vector<uint16_t> expected;
    for (uint16_t s = from; s != sequence; ++s)
        expected.push_back(s);
    auto tail = [&](Sink& sink) {
        std::vector<uint16_t> seen = sink.sequences();
        seen.erase(seen.begin(), std::find(seen.begin(), seen.end(), from));
        return seen;
    };
    EXPECT_TRUE(xltest::waitFor([&] { return tail(one) == expected && tail(two) == expected; }))
        << ::testing::PrintToString(tail(one)) << " and " << ::testing::PrintToString(tail(two));
    first->Stop();
    second->Stop();

    // A socket of some other program that holds a port of the group without sharing it. The system picks the
    // port, which no socket of this test may hold already (a fixed one could be a socket's ephemeral port).
    const xltest::RuntimeLogCapture log;
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, kGroup, &at.sin_addr);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const uint16_t held = ntohs(at.sin_port);
    std::unique_ptr<IMulticastStreamClient> refused(IMulticastStreamClient::Create(IMulticastStreamClient::kClientRtp));
    EXPECT_EQ(refused->Start(kGroup, held, IMulticastStreamClient::FrameProc(&Sink::onFrame, &one), {1, 0}), -1);
    ::close(holder);
    const std::vector<std::string> warnings = log.messages(4);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("239.7.7.7 port " + std::to_string(held)), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("Address already in use"), std::string::npos) << warnings[0];
}

TEST(MulticastStreamClient, RefusesWhatItCannotPlay) {
    EXPECT_FALSE(IMulticastStreamClient::Create(2));
    std::unique_ptr<IMulticastStreamClient> client(IMulticastStreamClient::Create(IMulticastStreamClient::kClientRtp));
    Sink sink;
    const IMulticastStreamClient::FrameProc proc(&Sink::onFrame, &sink);
    EXPECT_EQ(client->Start(kGroup, kPort, proc, {4, 0}), -1);      // no such codec
    EXPECT_EQ(client->Start("10.0.0.1", kPort, proc, {1, 0}), -1);  // no group
    EXPECT_EQ(client->Start(kGroup, kPort, IMulticastStreamClient::FrameProc(), {1, 0}), -1);
}

}  // namespace
}  // namespace Quelto::Rivosvr
