#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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

// Pages of `bytes` that the system holds in memory.
size_t residentPages(std::span<const uint8_t> bytes) {
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<uintptr_t>(bytes.data()) / page * page;
    const auto to = reinterpret_cast<uintptr_t>(bytes.data() + bytes.size());
    std::vector<unsigned char> resident((to - from + page - 1) / page);
    EXPECT_EQ(::mincore(reinterpret_cast<void*>(from), to - from, resident.data()), 0);
    return static_cast<size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char p) { return p & 1; }));
}

TEST(SockDgram, RoomForTheLargestDatagramCostsTheUsualOnesNothing) {
    // Slots for any datagram: 1,400 bytes take one page of one; 65,000 arrive whole, and the pages they took
    // are given back once read, however many such datagrams anyone sends to the port.
    CSockDgram receiver, sender;
    ASSERT_EQ(receiver.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    ASSERT_EQ(sender.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    CDgramBatch batch(4, CSockDgram::kMaxDatagram);
    const auto readAll = [&](size_t size) {
        const std::vector<uint8_t> datagram(size, 0x5A);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(sender.SendTo(datagram.data(), datagram.size(), localAddressOf(receiver)),
                      static_cast<int>(size));
        ASSERT_TRUE(xltest::waitFor([&] { return receiver.RecvBatch(batch) == 4; }));
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_FALSE(batch.truncated(i));
            ASSERT_EQ(batch.datagram(i).size(), size);
            ASSERT_EQ(batch.datagram(i)[size - 1], 0x5A);
        }
    };
    readAll(65000);
    const std::span<const uint8_t> slot(batch.datagram(0).data(), CSockDgram::kMaxDatagram);
    EXPECT_GE(residentPages(slot), 65000 / 4096u);
    readAll(1400);
    EXPECT_LE(residentPages(slot), 4u) << "a slot keeps what a jumbo frame needs, no more";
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
