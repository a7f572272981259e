#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <vector>

#include "NetTestSupport.h"
#include "platform/net/StreamSender.h"
#include "support/TestSupport.h"

using namespace Quelto::Tramnet;
using nettest::Probe;
using nettest::ProbeHandler;

namespace {

struct Connection {
    CSockAcceptor acceptor;
    CSockStream client;
    CSockStream server;

    Connection() {
        EXPECT_EQ(acceptor.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
        CSockAddrIPv4 address;
        EXPECT_EQ(acceptor.GetLocalAddr(address), 0);
        EXPECT_EQ(client.Connect(address, std::chrono::seconds(2)), 0);
        EXPECT_TRUE(xltest::waitFor([&] { return acceptor.Accept(server) == 0; }));
    }
};

// A handler that keeps the reports it gets, with their senders.
struct Reports {
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    ProbeHandler* handler = new ProbeHandler(probe);
    std::vector<std::pair<long, long>> got;  // (sender, kind), written on the handler's thread

    Reports() {
        handler->onMessage = [this](ProbeHandler&, long id, long message, long) {
            got.emplace_back(id, message);
            return 0;
        };
    }
    void close() {
        handler->Close();
        EXPECT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));
    }
};

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

}  // namespace

TEST(StreamSender, QueuesWhatTheSocketCannotTakeAndReportsWhenItIsOut) {
    Connection connection;
    // Small socket buffers, so that most of the data has to wait in the sender's queue.
    const int small = 65536;
    ::setsockopt(connection.server.GetHandle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(connection.client.GetHandle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    Reports reports;
    auto sender = CStreamSender::Create();
    ASSERT_EQ(sender->Put("x", 1), -1);  // nowhere to write yet
    ASSERT_EQ(sender->Attach(*reports.handler, connection.server), 0);
    EXPECT_EQ(sender->GetBufferSize(), 1u);

    const std::vector<uint8_t> data = pattern(1'000'000);
    EXPECT_EQ(sender->Put(data.data(), CStreamSender::kBufferUnit + 1), -1);  // more than one unit
    ASSERT_EQ(sender->SetBufferSize(data.size() / CStreamSender::kBufferUnit + 1), 0);
    EXPECT_EQ(sender->GetBufferSize(), 31u);
    ASSERT_EQ(sender->Put(data.data(), data.size() / 2), 0);
    ASSERT_EQ(sender->Put(data.data() + data.size() / 2, data.size() - data.size() / 2), 0);
    // Far more than the room left beside what still waits: refused, and nothing of it is taken.
    EXPECT_EQ(sender->Put(data.data(), sender->GetBufferSize() * CStreamSender::kBufferUnit - 100), -1);
    EXPECT_EQ(sender->SetBufferSize(1), -1);  // would not hold what waits
    EXPECT_EQ(sender->SetBufferSize(0), -1);
    EXPECT_EQ(sender->SetBufferSize(CStreamSender::kMaxBufferUnits + 1), -1);
    sender->WaitBufferSize();
    sender->WaitException();

    std::vector<uint8_t> received;
    ASSERT_TRUE(xltest::waitFor(
        [&] {
            uint8_t buffer[65536];
            int got = 0;
            while ((got = connection.client.Recv(buffer, sizeof buffer)) > 0)
                received.insert(received.end(), buffer, buffer + got);
            return received.size() >= data.size();
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(received == data);
    ASSERT_TRUE(xltest::waitFor([&] { return reports.probe->messages.load() == 1; }));
    nettest::flushLoopOf(reports.handler->GetID());
    EXPECT_EQ(reports.got, (std::vector<std::pair<long, long>>{{sender->GetID(), CStreamSender::kReportDrained}}));

    // Asked again with nothing queued, the report comes at once.
    sender->WaitBufferSize();
    ASSERT_TRUE(xltest::waitFor([&] { return reports.probe->messages.load() == 2; }));
    sender->Detach();
    reports.close();
}

TEST(StreamSender, ReportsAFailedSocketOnce) {
    Connection connection;
    Reports reports;
    // The handler watches the connection too, as a session does; the sender writes beside it.
    reports.handler->onInput = [&](ProbeHandler&, int) {
        char buffer[64];
        while (connection.server.Recv(buffer, sizeof buffer) > 0) {
        }
        return 0;
    };
    ASSERT_EQ(reports.handler->RegisterSock(connection.server.GetHandle(), CNetHandler::kEventRead), 0);
    auto sender = CStreamSender::Create();
    ASSERT_EQ(sender->Attach(*reports.handler, connection.server), 0);
    sender->WaitException();
    ASSERT_EQ(sender->Put("first", 5), 0);

    const linger abort{1, 0};
    ::setsockopt(connection.client.GetHandle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    connection.client.Close();
    ASSERT_TRUE(xltest::waitFor([&] { return reports.probe->exceptions.load() == 1; }));
    EXPECT_EQ(sender->Put("second", 6), -1);
    ASSERT_TRUE(xltest::waitFor([&] { return reports.probe->messages.load() >= 1; }));
    nettest::flushLoopOf(reports.handler->GetID());
    EXPECT_EQ(reports.got, (std::vector<std::pair<long, long>>{{sender->GetID(), CStreamSender::kReportFailed}}));

    // Asked after the failure, it is reported at once; a detached sender reports nothing.
    sender->WaitException();
    ASSERT_TRUE(xltest::waitFor([&] { return reports.probe->messages.load() == 2; }));
    sender->Detach();
    sender->WaitException();
    sender->WaitBufferSize();
    nettest::flushLoopOf(reports.handler->GetID());
    EXPECT_EQ(reports.probe->messages.load(), 2);
    reports.close();
}

TEST(StreamSender, ReportsToAClosedHandlerAreDropped) {
    Connection connection;
    Reports reports;
    auto sender = CStreamSender::Create();
    ASSERT_EQ(sender->Attach(*reports.handler, connection.server), 0);
    const long id = reports.handler->GetID();
    reports.close();
    sender->WaitBufferSize();  // reported to a handler that has gone
    ASSERT_EQ(sender->Put("late", 4), 0);
    nettest::flushLoopOf(id);
    EXPECT_FALSE(reports.probe->calledAfterClose.load());
    char buffer[8];
    ASSERT_TRUE(xltest::waitFor([&] { return connection.client.Recv(buffer, sizeof buffer) == 4; }));
}
