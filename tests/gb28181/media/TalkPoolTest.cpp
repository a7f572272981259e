// The talk pool: the device's return audio comes out in the private frame format, the pool takes at most
// 64 calls, and a TCP connection's interleaved RTP is cut on its framing.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include "MediaTestSupport.h"
#include "gb28181/media/GB28181RecvTalkThread.h"
#include "gb28181/media/GB28181SocketServer.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace {

using namespace gbtest;
using mediatest::cat;
using mediatest::hex;
using mediatest::rtp;
using RPC::GB28181::CGB28181TCPServer;
using RPC::GB28181::CGB28181UDPServer;
using RPC::GB28181::GB28181_RecvTalkThread;
using RPC::GB28181::GB28181SocketServer;
using xltest::waitFor;

GB28181_RecvTalkThread& talk() { return GB28181_RecvTalkThread::instance(); }

std::unique_ptr<CGB28181UDPServer> talkServer(uint16_t port, FrameSink* sink) {
    auto server = std::make_unique<CGB28181UDPServer>();
    server->SetTransportType(GB28181SocketServer::kTalkStreamKind);
    server->SetDeviceIP("127.0.0.1");
    EXPECT_GE(server->Listen(port), 0);
    if (sink != nullptr) {
        EXPECT_EQ(server->AttachTalkFrameProc(sink->proc()), 1);
    }
    return server;
}

// The payload of a private frame: behind its head (24 bytes and the extension area) and before its trailer.
Bytes qlavPayload(const CMediaFrame& frame) {
    const auto b = frame.bytes();
    if (b.size() < 32 || b[0] != 'Q' || b[1] != 'L' || b[2] != 'A' || b[3] != 'V')
        return {};
    return Bytes(b.begin() + 24 + b[22], b.end() - 8);
}

TEST(TalkPool, ReturnAudioComesInThePrivateFrameFormatFromTheDeviceOnly) {
    FrameSink sink;
    auto server = talkServer(24000, &sink);
    ASSERT_EQ(talk().Push(server.get()), 0);
    Device device("127.0.0.1"), stranger("127.0.0.2");
    const Bytes tone(160, 0xD5), noise(160, 0x11);
    stranger.send(rtp(8, 1, 0, true, noise), 24000);
    device.send(rtp(8, 1, 160, true, tone), 24000);
    stranger.send(rtp(8, 2, 320, true, noise), 24000);
    device.send(rtp(8, 2, 480, true, tone), 24000);
    ASSERT_TRUE(waitFor([&] { return sink.count() == 1; }));
    const CMediaFrame frame = sink.frames()[0];
    EXPECT_EQ(frame.getType(), 'A');
    EXPECT_EQ(qlavPayload(frame), tone) << "the private head around the device's audio";

    EXPECT_EQ(talk().Pop(server.get()), 0);
    server.reset();
    device.send(rtp(8, 3, 640, true, tone), 24000);
    device.send(rtp(8, 4, 800, true, tone), 24000);
    EXPECT_FALSE(waitFor([&] { return sink.count() > 1; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(talk().Push(nullptr), -1);
    EXPECT_EQ(talk().Pop(nullptr), -1);
}

TEST(TalkPool, TakesSixtyFourCallsAndCutsASilentOneWithoutEndingIt) {
    std::vector<std::unique_ptr<CGB28181UDPServer>> servers;
    std::vector<std::unique_ptr<FrameSink>> sinks;
    for (uint16_t i = 0; i < GB28181_RecvTalkThread::kMaxServers; ++i) {
        sinks.push_back(std::make_unique<FrameSink>());
        servers.push_back(talkServer(static_cast<uint16_t>(24100 + i), sinks.back().get()));
        ASSERT_EQ(talk().Push(servers.back().get()), 0);
    }
    auto oneMore = talkServer(24200, nullptr);
    EXPECT_EQ(talk().Push(oneMore.get()), -1) << "the 65th call cannot receive";

    for (const auto& server : servers)
        ASSERT_TRUE(waitFor([&] { return server->IsReceiving(); }));
    Quelto::Bascor::Testing::advanceClock(31'000);
    ASSERT_TRUE(waitFor([&] { return talk().TaskCount() == 0; }));
    for (const auto& sink : sinks)
        EXPECT_TRUE(waitFor([&] { return sink->emptyCount() == 1; }));
    EXPECT_EQ(talk().Push(oneMore.get()), 0) << "room again";
    EXPECT_GE(servers.front()->GetSocket(), 0) << "the call's socket stays open";
    talk().Pop(oneMore.get());
}

TEST(InterleavedFrames, AreCutOnTheirChannelAndLength) {
    const Bytes packet = rtp(8, 1, 0, true, Bytes(20, 0xAA));  // 32 bytes
    const auto frame = [](uint8_t channel, const Bytes& body) {
        Bytes head{'$', static_cast<uint8_t>('0' + channel), static_cast<uint8_t>(body.size() % 256),
                   static_cast<uint8_t>(body.size() / 256)};
        return cat({head, body});
    };
    struct Case {
        const char* what;
        Bytes buffer;
        size_t frames;
        size_t kept;  // bytes left for the next read
    };
    const Bytes whole = frame(2, packet);
    const Case cases[] = {
        {"one frame", whole, 1, 0},
        {"a frame and half the next", cat({whole, Bytes(whole.begin(), whole.begin() + 20)}), 1, 20},
        {"rubbish before a frame is skipped", cat({hex("0102 24"), whole}), 1, 0},
        {"another channel is rubbish", cat({frame(3, packet), whole}), 1, 0},
        {"a '$' at the very end waits", cat({whole, Bytes{'$'}}), 1, 1},
        {"a head without enough behind it waits", Bytes(whole.begin(), whole.begin() + 12), 0, 12},
        {"a length of 12 or less is damage", cat({frame(2, Bytes(8, 0)), Bytes(8, 0)}), 0, 0},
        {"a length over 1600 is damage", cat({frame(2, Bytes(1700, 0))}), 0, 0},
    };
    for (const Case& c : cases) {
        size_t count = 0;
        const size_t used = RPC::GB28181::splitInterleavedFrames(c.buffer, 2, [&](std::span<const uint8_t> f) {
            ++count;
            EXPECT_EQ(Bytes(f.begin(), f.end()), whole) << c.what;
        });
        EXPECT_EQ(count, c.frames) << c.what;
        EXPECT_EQ(c.buffer.size() - used, c.kept) << c.what;
    }
}

TEST(TalkPool, ATcpDevicesInterleavedRtpIsCutAndDelivered) {
    FrameSink sink;
    CGB28181TCPServer server;
    server.SetTransportType(GB28181SocketServer::kTalkStreamKind);
    server.SetStreamMode(1);
    server.SetDeviceIP("127.0.0.1");
    ASSERT_GE(server.Listen(24300), 0);
    ASSERT_EQ(server.AttachFrameProc(sink.proc()), 1);
    ASSERT_EQ(talk().Push(&server), 0);

    const int device = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(24300);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(device, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const Bytes tone(160, 0xD5);
    Bytes stream;
    for (uint16_t i = 0; i < 3; ++i) {
        const Bytes packet = rtp(8, i, 160u * i, true, tone);
        stream = cat({stream, Bytes{'$', '1', static_cast<uint8_t>(packet.size()), 0}, packet});
    }
    // In two pieces, the cut inside the second frame.
    ASSERT_EQ(::send(device, stream.data(), 200, MSG_NOSIGNAL), 200);
    ASSERT_EQ(::send(device, stream.data() + 200, stream.size() - 200, MSG_NOSIGNAL),
              static_cast<ssize_t>(stream.size() - 200));
    ASSERT_TRUE(waitFor([&] { return sink.count() == 2; }));
    for (const auto& f : sink.frames())
        EXPECT_EQ(qlavPayload(f), tone);
    ::close(device);
    EXPECT_EQ(talk().Pop(&server), 0);
}

}  // namespace
