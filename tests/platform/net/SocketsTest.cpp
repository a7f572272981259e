#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "platform/net/Sockets.h"
#include "support/TestSupport.h"

using namespace Quelto::Tramnet;
using nettest::Probe;
using nettest::ProbeHandler;

namespace {

CSockAddrIPv4 localAddressOf(const CSock& socket) {
    CSockAddrIPv4 address;
    EXPECT_EQ(socket.GetLocalAddr(address), 0);
    return address;
}

// A listening acceptor on a free loopback port, and a client connected to it with the server's end.
struct Connection {
    CSockAcceptor acceptor;
    CSockStream client;
    CSockStream server;
    CSockAddrIPv4 peer;

    Connection() {
        EXPECT_EQ(acceptor.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
        EXPECT_EQ(client.Connect(localAddressOf(acceptor), std::chrono::seconds(2)), 0);
        EXPECT_TRUE(xltest::waitFor([&] { return acceptor.Accept(server, &peer) == 0; }));
    }
};

}  // namespace

TEST(SockAddrIPv4, ReadsDottedAddressesOnly) {
    struct Case {
        const char* text;
        bool valid;
        const char* shown;
    };
    const Case cases[] = {
        {"192.168.1.10", true, "192.168.1.10"},
        {"", true, "0.0.0.0"},
        {nullptr, true, "0.0.0.0"},
        {"255.255.255.255", true, "255.255.255.255"},
        {"256.1.1.1", false, "0.0.0.0"},
        {"10.1", false, "0.0.0.0"},
        {"cam.local", false, "0.0.0.0"},
        {"1.2.3.4 ", false, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        const CSockAddrIPv4 address(c.text, 554);
        EXPECT_EQ(address.IsValid(), c.valid) << (c.text ? c.text : "null");
        EXPECT_EQ(address.GetIpStr(), c.shown) << (c.text ? c.text : "null");
        EXPECT_EQ(address.GetPort(), 554);
    }

    CSockAddrIPv4 address("10.20.30.40", 80);
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_STREQ(address.GetIpStr(buffer, sizeof buffer), "10.20.30.40");
    char tight[8];
    EXPECT_STREQ(address.GetIpStr(tight, sizeof tight), "");  // never cut, never overrun

    sockaddr_in raw{};
    address.ToSockAddr(raw);
    EXPECT_EQ(CSockAddrIPv4(raw), address);
    EXPECT_EQ(address.GetIp(), 0x0A141E28u);
}

TEST(SockStream, PeerCloseGivesTheRestThenANegativeReadThenOneException) {
    Connection connection;
    auto probe = std::make_shared<Probe>();
    auto* handler = new ProbeHandler(probe);
    std::string received;
    int negativeReads = 0;
    CSockStream& server = connection.server;
    handler->onInput = [&](ProbeHandler&, int handle) {
        EXPECT_EQ(handle, server.GetHandle());
        // A few bytes per call, as a reader with a small buffer takes them.
        char buffer[3];
        const int got = server.Recv(buffer, sizeof buffer);
        if (got > 0)
            received.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == 0)  // an orderly close, not an error
            ++negativeReads;
        return 0;
    };
    handler->onException = [](ProbeHandler&, int) { return 0; };  // even 0: the watch ends
    ASSERT_EQ(handler->RegisterSock(server.GetHandle(), CNetHandler::kEventRead), 0);

    char nothing[4];
    EXPECT_EQ(server.Recv(nothing, sizeof nothing), 0);  // nothing waits yet
    ASSERT_EQ(connection.client.Send("hello, camera", 13), 13);
    connection.client.Close();
    ASSERT_TRUE(xltest::waitFor([&] { return probe->exceptions.load() == 1; }));
    nettest::flushLoopOf(handler->GetID());

    EXPECT_EQ(received, "hello, camera");
    EXPECT_GE(negativeReads, 1);
    EXPECT_EQ(probe->exceptions.load(), 1);
    const auto events = probe->snapshot();
    EXPECT_EQ(events.back(), "exception");
    handler->Close();
    ASSERT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));
}

TEST(SockStream, SendingToAPeerThatWentAwayFailsWithoutSignal) {
    Connection connection;
    // A reset, not a close, so that the failure shows at once.
    const linger abort{1, 0};
    ::setsockopt(connection.client.GetHandle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    connection.client.Close();
    char buffer[16];
    ASSERT_TRUE(xltest::waitFor([&] { return connection.server.Recv(buffer, sizeof buffer) < 0; }));
    EXPECT_EQ(errno, ECONNRESET);
    // SIGPIPE would end the test program here.
    int result = 0;
    for (int i = 0; i < 3 && result >= 0; ++i)
        result = connection.server.Send("still there?", 12);
    EXPECT_LT(result, 0);
}

TEST(SockStream, ConnectIsBoundedAndCanLeaveFromAGivenPort) {
    CSockAcceptor acceptor;
    ASSERT_EQ(acceptor.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);

    // From a chosen local port: the acceptor sees it as the peer's port. UDP and TCP number their ports
    // apart, so the probe may draw the acceptor's own port, which no client can leave from.
    uint16_t chosen = 0;
    do {
        CSockDgram probePort;
        ASSERT_EQ(probePort.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
        chosen = localAddressOf(probePort).GetPort();  // free for TCP too, in all likelihood
    } while (chosen == localAddressOf(acceptor).GetPort());
    CSockStream client;
    ASSERT_EQ(client.Connect(localAddressOf(acceptor), std::chrono::seconds(2), CSockAddrIPv4("127.0.0.1", chosen)), 0);
    CSockStream server;
    CSockAddrIPv4 peer;
    ASSERT_TRUE(xltest::waitFor([&] { return acceptor.Accept(server, &peer) == 0; }));
    EXPECT_EQ(peer.GetPort(), chosen);
    EXPECT_EQ(localAddressOf(client).GetPort(), chosen);
    CSockAddrIPv4 seen;
    ASSERT_EQ(client.GetPeerAddr(seen), 0);
    EXPECT_EQ(seen, localAddressOf(acceptor));

    // A refused connect fails at once; an invalid address is not tried.
    const CSockAddrIPv4 closedPort = localAddressOf(acceptor);
    acceptor.Close();
    CSockStream refused;
    EXPECT_LT(refused.Connect(closedPort, std::chrono::seconds(2)), 0);
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_LT(refused.Connect(CSockAddrIPv4("not an address", 80), std::chrono::seconds(2)), 0);
}

TEST(SockStream, ConnectGivesUpWhenThePeerDoesNotAnswer) {
    // A listener whose queue is full lets further handshakes go unanswered.
    CSockAcceptor full;
    ASSERT_EQ(full.Open(CSockAddrIPv4("127.0.0.1", 0), 0), 0);
    std::vector<CSockStream> waiting(4);
    const auto start = std::chrono::steady_clock::now();
    int timedOut = 0;
    for (CSockStream& stream : waiting) {
        if (stream.Connect(localAddressOf(full), std::chrono::milliseconds(300)) != 0)
            ++timedOut;
    }
    EXPECT_GE(timedOut, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(SockAcceptor, ListensAgainRightAfterARestart) {
    CSockAddrIPv4 address;
    {
        Connection connection;
        address = localAddressOf(connection.acceptor);
        // The server ends the connection first, so its port is left in TIME_WAIT.
        connection.server.Close();
        char buffer[4];
        ASSERT_TRUE(xltest::waitFor([&] { return connection.client.Recv(buffer, sizeof buffer) < 0; }));
    }
    CSockAcceptor again;
    EXPECT_EQ(again.Open(address), 0);
    CSockStream client;
    EXPECT_EQ(client.Connect(address, std::chrono::seconds(2)), 0);

    CSockAcceptor taken;
    EXPECT_LT(taken.Open(address), 0);  // reuse does not let two listen on one port
    EXPECT_LT(taken.Open(CSockAddrIPv4("bad", 1)), 0);
}

TEST(SockDgram, BurstsArriveWholeInBatchesWithTheirSenders) {
    CSockDgram receiver, sender;
    ASSERT_EQ(receiver.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    ASSERT_EQ(sender.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    char empty[8];
    EXPECT_EQ(receiver.Recv(empty, sizeof empty), 0);

    // A key frame's burst, sent before anyone reads: about 1.4 MB in 1000 datagrams.
    constexpr int kDatagrams = 1000;
    std::vector<uint8_t> payload(1400);
    for (int i = 0; i < kDatagrams; ++i) {
        std::memcpy(payload.data(), &i, sizeof i);
        ASSERT_EQ(sender.SendTo(payload.data(), payload.size(), localAddressOf(receiver)), 1400);
    }

    auto probe = std::make_shared<Probe>();
    auto* handler = new ProbeHandler(probe);
    CDgramBatch batch(32, 2048, 4);
    int next = 0;
    size_t largestBatch = 0;
    bool inOrder = true;
    handler->onInput = [&](ProbeHandler&, int) {
        int got = 0;
        while ((got = receiver.RecvBatch(batch)) > 0) {
            largestBatch = std::max(largestBatch, batch.size());
            for (size_t i = 0; i < batch.size(); ++i) {
                int index = -1;
                std::memcpy(&index, batch.datagram(i).data(), sizeof index);
                inOrder = inOrder && index == next && batch.datagram(i).size() == 1400 && !batch.truncated(i) &&
                          batch.sender(i) == localAddressOf(sender) && batch.headroom(i).size() == 4 &&
                          batch.headroom(i).data() + 4 == batch.datagram(i).data();
                ++next;
            }
        }
        return got < 0 ? -1 : 0;
    };
    ASSERT_EQ(handler->RegisterSock(receiver.GetHandle(), CNetHandler::kEventRead), 0);
    ASSERT_TRUE(xltest::waitFor([&] { return probe->inputs.load() > 0; }));
    nettest::flushLoopOf(handler->GetID());
    EXPECT_EQ(next, kDatagrams);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(largestBatch, 32u);
    handler->Close();
    ASSERT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));
}

// The process's address space, in KiB.
long addressSpaceKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stol(line.substr(7));
    return -1;
}

// A datagram whose bytes tell its size and its sender apart from any other's.
std::vector<uint8_t> patterned(size_t size, uint8_t tag) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(tag + i * 7 + i / 251);
    return bytes;
}

TEST(SockDgram, ABatchReservesRoomForTheUsualDatagramsAndTakesAnyWhole) {
    // A thousand sessions hold two batches each: their room is what the usual datagrams need (16 slots of
    // 4,096 bytes), not 16 of the UDP maximum.
    constexpr size_t kBatches = 100;
    const long before = addressSpaceKiB();
    std::vector<std::unique_ptr<CDgramBatch>> batches;
    for (size_t i = 0; i < kBatches; ++i)
        batches.push_back(std::make_unique<CDgramBatch>(16, CSockDgram::kMaxDatagram));
    EXPECT_LT(addressSpaceKiB() - before, static_cast<long>(kBatches * 16 * 8)) << "KiB for " << kBatches;
    batches.clear();

    // Around the room a batch keeps, and up to the maximum: each whole, its headroom right in front.
    CSockDgram receiver, sender;
    ASSERT_EQ(receiver.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    ASSERT_EQ(sender.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    const std::vector<size_t> sizes = {1400, 4096, 4097, 9000, 65000, 200, 65507};
    CDgramBatch batch(8, CSockDgram::kMaxDatagram, 12);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const auto bytes = patterned(sizes[i], static_cast<uint8_t>(i));
        ASSERT_EQ(sender.SendTo(bytes.data(), bytes.size(), localAddressOf(receiver)), static_cast<int>(sizes[i]));
    }
    ASSERT_TRUE(xltest::waitFor([&] { return receiver.RecvBatch(batch) == static_cast<int>(sizes.size()); }));
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        ASSERT_FALSE(batch.truncated(i));
        const auto expected = patterned(sizes[i], static_cast<uint8_t>(i));
        EXPECT_TRUE(std::ranges::equal(batch.datagram(i), expected));
        EXPECT_EQ(batch.headroom(i).size(), 12u);
        EXPECT_EQ(batch.headroom(i).data() + 12, batch.datagram(i).data());
    }
}

TEST(SockDgram, ALongDatagramLastsUntilTheNextReadIntoItsThreadsRoom) {
    CSockDgram receiver, sender;
    ASSERT_EQ(receiver.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    ASSERT_EQ(sender.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    const auto readOne = [&](CDgramBatch& batch, uint8_t tag) {
        const auto bytes = patterned(65000, tag);
        ASSERT_EQ(sender.SendTo(bytes.data(), bytes.size(), localAddressOf(receiver)), 65000);
        ASSERT_TRUE(xltest::waitFor([&] { return receiver.RecvBatch(batch) == 1; }));
    };
    const auto holds = [](CDgramBatch& batch, uint8_t tag) {
        return !batch.truncated(0) && std::ranges::equal(batch.datagram(0), patterned(65000, tag));
    };
    // The reports that a session keeps while it reads the RTP behind them.
    CDgramBatch kept(4, CSockDgram::kMaxDatagram, 0, CDgramBatch::Room::kept);
    CDgramBatch first(4, CSockDgram::kMaxDatagram), second(4, CSockDgram::kMaxDatagram);
    readOne(kept, 1);
    readOne(first, 2);
    EXPECT_TRUE(holds(kept, 1));
    EXPECT_TRUE(holds(first, 2));
    // A read into the same room takes it: the earlier datagram counts as cut, and nobody reads the new one's
    // bytes in its place.
    readOne(second, 3);
    EXPECT_TRUE(holds(second, 3));
    EXPECT_TRUE(first.truncated(0));
    EXPECT_TRUE(first.datagram(0).empty());
    EXPECT_TRUE(holds(kept, 1));
}

TEST(SockDgram, SingleReadsReportTheSenderAndCutLongDatagrams) {
    CSockDgram receiver, sender;
    ASSERT_EQ(receiver.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    ASSERT_EQ(sender.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    ASSERT_EQ(sender.SendTo("0123456789", 10, localAddressOf(receiver)), 10);
    ASSERT_EQ(sender.SendTo("abcdefghij", 10, localAddressOf(receiver)), 10);
    EXPECT_LT(sender.SendTo("x", 1, CSockAddrIPv4("nowhere", 9)), 0);

    char buffer[16] = {};
    CSockAddrIPv4 from;
    ASSERT_TRUE(xltest::waitFor([&] { return receiver.Recv(buffer, sizeof buffer, &from) == 10; }));
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(from, localAddressOf(sender));

    CDgramBatch small(4, 4);
    ASSERT_EQ(receiver.RecvBatch(small), 1);
    EXPECT_TRUE(small.truncated(0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(small.datagram(0).data()), small.datagram(0).size()), "abcd");
    EXPECT_EQ(receiver.RecvBatch(small), 0);
    EXPECT_TRUE(small.datagram(0).empty());

    CSockDgram taken;
    EXPECT_LT(taken.Open(localAddressOf(receiver)), 0);  // the port is bound already
}
