// The receive pool of playback and download: who may send, how many servers it takes, what silence does,
// and that an owner may delete its server the moment the pool lets go of it.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "MediaTestSupport.h"
#include "gb28181/media/GB28181SocketServer.h"
#include "gb28181/media/GB28181StreamProcessManager.h"
#include "gb28181/media/MediaSocketWatch.h"
#include "platform/net/NetHandler.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace {

using namespace gbtest;
using mediatest::rtp;
using RPC::GB28181::CGB28181TCPServer;
using RPC::GB28181::CGB28181UDPServer;
using RPC::GB28181::GB28181SocketServer;
using RPC::GB28181::GB28181StreamProcessManager;
using xltest::waitFor;

GB28181StreamProcessManager& pool() { return GB28181StreamProcessManager::instance(); }

std::unique_ptr<CGB28181UDPServer> listening(uint16_t port, FrameSink* sink = nullptr) {
    auto server = std::make_unique<CGB28181UDPServer>();
    server->SetDeviceIP("127.0.0.1");
    EXPECT_GE(server->Listen(port), 0);
    if (sink != nullptr) {
        EXPECT_EQ(server->AttachFrameProc(sink->proc()), 1);
    }
    return server;
}

void sendUnit(const Device& from, uint16_t port, uint16_t sequence, uint32_t timestamp, const Bytes& picture) {
    from.send(rtp(96, sequence, timestamp, true, accessUnit(picture, timestamp)), port);
}

TEST(ReceivePool, DeliversTheDevicesProgramStreamAndNothingAfterDecTask) {
    FrameSink sink;
    auto server = listening(21000, &sink);
    EXPECT_EQ(pool().AddTask(nullptr), -1);
    ASSERT_EQ(pool().AddTask(server.get()), 0);
    EXPECT_EQ(pool().AddTask(server.get()), 0) << "listed once";
    EXPECT_EQ(pool().TaskCount(), 1u);

    Device device("127.0.0.1"), stranger("127.0.0.2");
    sendUnit(stranger, 21000, 1, 3600, nextPicture());
    sendUnit(device, 21000, 1, 7200, keyPicture());
    sendUnit(stranger, 21000, 2, 10800, nextPicture());
    sendUnit(device, 21000, 2, 14400, nextPicture());
    ASSERT_TRUE(waitFor([&] { return sink.count() == 2; }));
    EXPECT_EQ(bytesOf(sink.frames()[0]), keyPicture()) << "bare frames, only the device's";
    EXPECT_EQ(bytesOf(sink.frames()[1]), nextPicture());
    // Nor a sender on the device's own address under another SSRC.
    Device neighbour("127.0.0.1");
    neighbour.send(rtp(96, 40, 16000, true, accessUnit(nextPicture(), 16000), {.ssrc = 0xBAD}), 21000);

    // A playback answer may name a media server of its own.
    server->SetAnswerIP("127.0.0.2");
    sendUnit(stranger, 21000, 3, 18000, keyPicture());
    ASSERT_TRUE(waitFor([&] { return sink.count() == 3; }));
    EXPECT_EQ(bytesOf(sink.frames()[2]), keyPicture()) << "the media server's, not the neighbour's";

    EXPECT_EQ(pool().DecTask(server.get()), 0);
    EXPECT_EQ(server->GetSocket(), -1) << "DecTask closes the socket";
    EXPECT_EQ(pool().TaskCount(), 0u);
    server.reset();  // at once: the pool no longer touches it
    sendUnit(device, 21000, 4, 21600, nextPicture());
    sendUnit(device, 21000, 5, 25200, nextPicture());
    EXPECT_FALSE(waitFor([&] { return sink.count() > 3; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(pool().DecTask(nullptr), -1);
}

// Returns once the reactor loop of the handler `id` has gone round twice (its messages run before the socket
// events of one round): what was readable before has been read.
void flushLoopOf(long id) {
    struct Witness : Quelto::Tramnet::CNetHandler {
        explicit Witness(long neighbour) : CNetHandler(neighbour) {}
        std::atomic<long> seen{0};
        int handle_message(long, long message, long) override {
            seen = message;
            return 0;
        }
    };
    auto* witness = new Witness(id);
    for (long round = 1; round <= 2; ++round) {
        Quelto::Tramnet::CNetHandler::PostMessage(witness->GetID(), round);
        ASSERT_TRUE(waitFor([&] { return witness->seen.load() >= round; }));
    }
    witness->Close();
}

// A pool of its own reading a server on `port`, which has handed on the device's first two units.
struct ReadingServer {
    using Pool = RPC::GB28181::detail::MediaSocketPool;

    explicit ReadingServer(uint16_t port) : server(listening(port, &sink)) {
        EXPECT_EQ(readers.add(server.get()), 0);
        sendUnit(device, port, 1, 3600, keyPicture());
        sendUnit(device, port, 2, 7200, nextPicture());
        EXPECT_TRUE(waitFor([&] { return sink.count() == 2; }));
    }
    // Takes the next datagram that waits in the server's socket: its length, 0 for none.
    int waiting() {
        std::vector<uint8_t> datagram(65536);
        return server->datagramSocket()->Recv(datagram.data(), datagram.size());
    }

    FrameSink sink;
    std::unique_ptr<CGB28181UDPServer> server;
    Pool readers{Pool::Target::frames, 4, 30'000};
    Device device{"127.0.0.1"};
};

// The end of a recording, step by step: once the reading thread has handed on what waited, it reads no more, so
// that a datagram that comes next (the device's last, which its end notice overtook) is left to the end's own
// read and never read into a gate whose receiver is about to leave. FinishTask then hands it on.
TEST(ReceivePool, OnceTheEndHasBegunOnlyItsOwnReadTakesTheSocket) {
    ReadingServer reading(21100);
    reading.readers.drain(reading.server.get(), std::chrono::seconds(5));
    sendUnit(reading.device, 21100, 3, 10800, keyPicture());
    flushLoopOf(reading.server->state()->watcher.load());
    EXPECT_GT(reading.waiting(), 0) << "the reading thread took it after the end began";
    reading.readers.remove(reading.server.get());
    EXPECT_EQ(reading.sink.count(), 2u);

    // Through the pool: the last unit reaches the procedures before the end.
    auto download = listening(21102, &reading.sink);
    ASSERT_EQ(pool().AddTask(download.get()), 0);
    sendUnit(reading.device, 21102, 1, 3600, keyPicture());
    ASSERT_TRUE(waitFor([&] { return pool().TaskCount() == 1; }));
    ASSERT_EQ(pool().FinishTask(download.get()), 0);
    ASSERT_EQ(reading.sink.count(), 3u) << "before FinishTask returned";
    EXPECT_EQ(bytesOf(reading.sink.frames()[2]), keyPicture());
}

// Holds the reactor loop of the handler `id` in a message of its own, as another stream's frame procedure may,
// until released.
class LoopHold {
public:
    explicit LoopHold(long id) : m_holder(new Holder(id, m_released)) {
        Quelto::Tramnet::CNetHandler::PostMessage(m_holder->GetID(), 1);
        EXPECT_TRUE(waitFor([&] { return m_holder->holding.load(); }));
    }
    ~LoopHold() {
        release();
        m_holder->Close();
    }
    void release() { m_released = true; }

private:
    struct Holder : Quelto::Tramnet::CNetHandler {
        Holder(long neighbour, const std::atomic<bool>& released) : CNetHandler(neighbour), released(released) {}
        const std::atomic<bool>& released;
        std::atomic<bool> holding{false};
        int handle_message(long, long, long) override {
            holding = true;
            waitFor([&] { return released.load(); }, std::chrono::seconds(10));
            return 0;
        }
    };
    std::atomic<bool> m_released{false};
    Holder* m_holder;
};

// The end cannot always wait for the reading thread: busy in another stream's frame procedure, it may not come
// back for longer than the end waits. Once the pool has let go, that thread reads nothing when it comes back,
// and the device's last unit is still in the socket for the end's own read.
TEST(ReceivePool, AnEndThatCouldNotWaitForTheReadingThreadStillFindsTheLastUnit) {
    ReadingServer reading(21106);
    const long watcher = reading.server->state()->watcher.load();
    LoopHold hold(watcher);
    sendUnit(reading.device, 21106, 3, 10800, nextPicture());
    reading.readers.drain(reading.server.get(), std::chrono::milliseconds(50));  // runs out
    reading.readers.remove(reading.server.get());
    hold.release();
    flushLoopOf(watcher);
    EXPECT_GT(reading.waiting(), 0) << "the reading thread took it once the pool had let go";
    EXPECT_EQ(reading.sink.count(), 2u);
}

// A device's RTP/AVP/TCP connection to a server on `port`: each RTP packet behind its 16-bit length.
class TcpDevice {
public:
    explicit TcpDevice(uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~TcpDevice() { ::close(m_fd); }
    TcpDevice(const TcpDevice&) = delete;
    TcpDevice& operator=(const TcpDevice&) = delete;

    // A unit's packet as it goes on the connection.
    static Bytes framed(uint16_t sequence, const Bytes& picture) {
        const uint32_t timestamp = 3600u * sequence;
        const Bytes packet = rtp(96, sequence, timestamp, true, accessUnit(picture, timestamp));
        return mediatest::cat(
            {Bytes{static_cast<uint8_t>(packet.size() >> 8), static_cast<uint8_t>(packet.size())}, packet});
    }
    void send(std::span<const uint8_t> bytes) const {
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

private:
    int m_fd;
};

// The same over TCP: the device's connection belongs to the reading thread, which the end could not wait for, so
// the end's own read takes what it still holds, the rest of a packet that thread had begun to read included, and
// every unit the device sent before its notice is handed on before FinishTask returns.
TEST(ReceivePool, AnEndThatCouldNotWaitForTheReadingThreadTakesWhatTheTcpConnectionHolds) {
    FrameSink sink;
    CGB28181TCPServer server;
    server.SetDeviceIP("127.0.0.1");
    ASSERT_GE(server.Listen(21112), 0);
    ASSERT_EQ(server.AttachFrameProc(sink.proc()), 1);
    ASSERT_EQ(pool().AddTask(&server), 0);
    ASSERT_TRUE(waitFor([&] { return server.IsReceiving(); }));
    const long watcher = server.state()->watcher.load();

    const std::vector<Bytes> sent = {keyPicture(), nextPicture(), keyPicture(), nextPicture()};
    TcpDevice device(21112);
    device.send(TcpDevice::framed(1, sent[0]));
    device.send(TcpDevice::framed(2, sent[1]));
    const Bytes third = TcpDevice::framed(3, sent[2]);
    const std::span<const uint8_t> head(third.data(), third.size() / 2);
    device.send(head);
    ASSERT_TRUE(waitFor([&] { return sink.count() == 2; }));
    flushLoopOf(watcher);  // the head of the third is read, and waits for its rest

    LoopHold hold(watcher);
    device.send(std::span(third).subspan(head.size()));
    device.send(TcpDevice::framed(4, sent[3]));
    ASSERT_EQ(pool().FinishTask(&server), 0);
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), sent.size()) << "before FinishTask returned";
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(bytesOf(frames[i]), sent[i]) << i;
}

// A device that sends each picture in one datagram, however large, up to the UDP maximum: each arrives whole.
TEST(ReceivePool, DatagramsOfAnySizeArriveWhole) {
    FrameSink sink;
    auto server = listening(21104, &sink);
    ASSERT_EQ(pool().AddTask(server.get()), 0);
    Device device("127.0.0.1");
    std::vector<Bytes> pictures;
    for (const size_t size : {size_t{1000}, size_t{4097}, size_t{9000}, size_t{60000}, size_t{200}}) {
        Bytes picture = keyPicture();
        picture.resize(size, static_cast<uint8_t>(0x50 + pictures.size()));
        pictures.push_back(picture);
    }
    for (size_t i = 0; i < pictures.size(); ++i)
        sendUnit(device, 21104, static_cast<uint16_t>(i + 1), static_cast<uint32_t>(3600 * (i + 1)), pictures[i]);
    ASSERT_TRUE(waitFor([&] { return sink.count() == pictures.size(); })) << sink.count();
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(bytesOf(sink.frames()[i]), pictures[i]) << pictures[i].size();
    EXPECT_EQ(pool().DecTask(server.get()), 0);
}

// A packet of the last picture before the stream pauses is lost: the picture leaves once the wait for the
// packet is over (at most kMaxWaitMs), with the slice that came whole, not at the pause.
TEST(ReceivePool, APictureThatLostAPacketRightBeforeAPauseLeavesAfterTheWaitForIt) {
    FrameSink sink;
    auto server = listening(21114, &sink);
    ASSERT_EQ(pool().AddTask(server.get()), 0);
    Device device("127.0.0.1");
    const Bytes slice = mediatest::cat({mediatest::hex("00000001 41 9A"), Bytes(900, 0x33)});
    const Bytes secondSlice = mediatest::cat({mediatest::hex("00000001 41 40"), Bytes(900, 0x44)});
    const std::vector<Bytes> sent = {keyPicture(), nextPicture(), nextPicture(), mediatest::cat({slice, secondSlice})};
    uint16_t sequence = 0;
    std::chrono::steady_clock::time_point lastSent;
    for (size_t i = 0; i < sent.size(); ++i) {
        const uint32_t timestamp = static_cast<uint32_t>(3600 * (i + 1));
        const Bytes unit = accessUnit(sent[i], timestamp);
        for (size_t from = 0; from < unit.size(); from += 500, ++sequence) {
            const size_t to = std::min(unit.size(), from + 500);
            if (i == sent.size() - 1 && from == 1000)
                continue;  // inside the second slice
            device.send(
                rtp(96, sequence, timestamp, to == unit.size(),
                    Bytes(unit.begin() + static_cast<ptrdiff_t>(from), unit.begin() + static_cast<ptrdiff_t>(to))),
                21114);
            lastSent = std::chrono::steady_clock::now();
        }
    }
    ASSERT_TRUE(waitFor([&] { return sink.count() == sent.size(); }, std::chrono::seconds(2)));
    // The stream's pause is 500 ms at the least; the wait is 100 ms at the most.
    EXPECT_LT(std::chrono::steady_clock::now() - lastSent, std::chrono::milliseconds(350));
    EXPECT_EQ(bytesOf(sink.frames().back()), slice);
    EXPECT_EQ(sink.frames().back().getTimeStamp(), 40u * sent.size());
    EXPECT_EQ(pool().DecTask(server.get()), 0);
}

// A device whose markers do not end its units, over UDP and over TCP (each RTP packet behind its length): the
// last unit before a pause of the stream leaves once the stream has been quiet far longer than a network stall
// and a few unit intervals, without waiting for the next time stamp or the end, also when the device hangs up
// after it; the stream goes on after the pause.
TEST(ReceivePool, TheLastUnitBeforeAPauseLeavesWithoutTheNextTimeStamp) {
    struct Case {
        const char* what;
        bool tcp;
        bool hangUp;  // the device closes its connection at the pause and connects again after it
        uint16_t port;
    };
    for (const Case& c : {Case{"UDP", false, false, 21106}, Case{"TCP", true, false, 21108},
                          Case{"TCP, hung up at the pause", true, true, 21110}}) {
        SCOPED_TRACE(c.what);
        FrameSink sink;
        std::unique_ptr<GB28181SocketServer> server;
        if (c.tcp)
            server = std::make_unique<CGB28181TCPServer>();
        else
            server = std::make_unique<CGB28181UDPServer>();
        server->SetDeviceIP("127.0.0.1");
        ASSERT_GE(server->Listen(c.port), 0);
        ASSERT_EQ(server->AttachFrameProc(sink.proc()), 1);
        ASSERT_EQ(pool().AddTask(server.get()), 0);

        Device datagrams("127.0.0.1");
        int connection = -1;
        const auto connect = [&] {
            connection = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(c.port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        };
        const auto send = [&](uint16_t sequence, const Bytes& picture) {
            const uint32_t timestamp = 3600u * sequence;
            const Bytes packet = rtp(96, sequence, timestamp, false, accessUnit(picture, timestamp));
            if (!c.tcp)
                return datagrams.send(packet, c.port);
            const Bytes framed = mediatest::cat(
                {Bytes{static_cast<uint8_t>(packet.size() >> 8), static_cast<uint8_t>(packet.size())}, packet});
            ASSERT_EQ(::send(connection, framed.data(), framed.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(framed.size()));
        };
        if (c.tcp)
            connect();
        const std::vector<Bytes> sent = {keyPicture(), nextPicture(), nextPicture(), nextPicture(), nextPicture()};
        for (uint16_t i = 0; i < 3; ++i)
            send(static_cast<uint16_t>(i + 1), sent[i]);
        const auto pausedAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitFor([&] { return sink.count() == 2; }));
        if (c.hangUp)
            ::close(std::exchange(connection, -1));
        EXPECT_FALSE(waitFor([&] { return sink.count() == 3; }, std::chrono::milliseconds(300)))
            << "a stall is no pause";
        ASSERT_TRUE(waitFor([&] { return sink.count() == 3; }, std::chrono::seconds(3)));
        EXPECT_LT(std::chrono::steady_clock::now() - pausedAt, std::chrono::milliseconds(1500));

        if (c.hangUp)
            connect();
        send(4, sent[3]);
        send(5, sent[4]);
        ASSERT_TRUE(waitFor([&] { return sink.count() == 5; }, std::chrono::seconds(3)));
        const auto frames = sink.frames();
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(bytesOf(frames[i]), sent[i]) << i;
            EXPECT_EQ(frames[i].getTimeStamp(), 40u * (i + 1)) << i;
        }
        EXPECT_EQ(sink.emptyCount(), 0u);
        if (connection >= 0)
            ::close(connection);
        EXPECT_EQ(pool().DecTask(server.get()), 0);
    }
}

TEST(ReceivePool, ServesAtMostOneHundredTwentyEightServers) {
    std::vector<std::unique_ptr<CGB28181UDPServer>> servers;
    for (uint16_t i = 0; i < GB28181StreamProcessManager::kMaxServers; ++i) {
        servers.push_back(listening(static_cast<uint16_t>(22000 + i)));
        ASSERT_EQ(pool().AddTask(servers.back().get()), 0) << i;
    }
    auto oneMore = listening(23000);
    EXPECT_EQ(pool().AddTask(oneMore.get()), -1) << "the next start must fail";
    EXPECT_EQ(pool().DecTask(servers.front().get()), 0);
    EXPECT_EQ(pool().AddTask(oneMore.get()), 0);
    CGB28181UDPServer closed;
    closed.SetDeviceIP("127.0.0.1");
    EXPECT_EQ(pool().AddTask(&closed), -1) << "a server whose socket could not be opened";
    for (auto& server : servers)
        pool().DecTask(server.get());
    pool().DecTask(oneMore.get());
}

TEST(ReceivePool, ThirtySilentSecondsCutAServerUnlessItIsPaused) {
    FrameSink quietSink, pausedSink;
    auto quiet = listening(21010, &quietSink);
    auto paused = listening(21011, &pausedSink);
    paused->SetAlwaysActive(true);
    ASSERT_EQ(pool().AddTask(quiet.get()), 0);
    ASSERT_EQ(pool().AddTask(paused.get()), 0);
    ASSERT_TRUE(waitFor([&] { return quiet->IsReceiving() && paused->IsReceiving(); }));

    Quelto::Bascor::Testing::advanceClock(31'000);
    ASSERT_TRUE(waitFor([&] { return quietSink.emptyCount() == 1; }));
    EXPECT_TRUE(waitFor([&] { return pool().TaskCount() == 1; }));
    EXPECT_FALSE(quiet->IsReceiving());
    EXPECT_EQ(pausedSink.count(), 0u);
    Quelto::Bascor::Testing::advanceClock(31'000);
    EXPECT_FALSE(
        waitFor([&] { return pool().TaskCount() == 0 || pausedSink.count() > 0; }, std::chrono::milliseconds(200)))
        << "a paused server stays";
    EXPECT_TRUE(paused->IsReceiving());
    EXPECT_EQ(quietSink.count(), 1u) << "one empty frame, once";

    // Resumed, its silence counts from the resume.
    paused->SetAlwaysActive(false);
    Quelto::Bascor::Testing::advanceClock(20'000);
    EXPECT_FALSE(waitFor([&] { return pausedSink.count() > 0; }, std::chrono::milliseconds(200)));
    Quelto::Bascor::Testing::advanceClock(11'000);
    EXPECT_TRUE(waitFor([&] { return pausedSink.emptyCount() == 1; }));
    EXPECT_EQ(pool().DecTask(quiet.get()), 0) << "a server already cut is no failure";
    EXPECT_EQ(pool().DecTask(paused.get()), 0);
}

TEST(ReceivePool, AFrameProcedureMayStopItsOwnServer) {
    struct Stopper {
        CGB28181UDPServer* server = nullptr;
        std::atomic<int> frames{0};
        void onFrame(const CMediaFrame&) {
            if (frames.fetch_add(1) == 0)
                pool().DecTask(server);
        }
    } stopper;
    auto server = listening(21020);
    stopper.server = server.get();
    server->AttachFrameProc(FrameSink::Proc(&Stopper::onFrame, &stopper));
    ASSERT_EQ(pool().AddTask(server.get()), 0);
    Device device("127.0.0.1");
    for (uint16_t i = 0; i < 6; ++i)
        sendUnit(device, 21020, i, 3600u * (i + 1), i == 0 ? keyPicture() : nextPicture());
    ASSERT_TRUE(waitFor([&] { return stopper.frames.load() >= 1; }));
    EXPECT_TRUE(waitFor([&] { return pool().TaskCount() == 0; }));
    // The datagram in hand ended the key unit, the first, and may end its own at its marker: no other comes.
    EXPECT_FALSE(waitFor([&] { return stopper.frames.load() > 2; }, std::chrono::milliseconds(300)));
}

}  // namespace
