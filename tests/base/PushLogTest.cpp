// What strangers' connections make the two push servers (the event server on 8686, the web server on 8181) say:
// however many connect without a push, from one address or from many, the day's log and standard error grow
// by a bounded amount.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PushTestClient.h"
#include "base/EventServer.h"
#include "base/HttpServer.h"
#include "support/CapturedOutput.h"
#include "support/OwnLogFolder.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using Quelto::Bascor::Testing::advanceClock;
using xltest::PushClient;

namespace {

// A stranger's address, of a hundred, one in four connections from the first.
std::string strangerAddress(int i) { return "127.0.9." + std::to_string(i % 4 == 0 ? 1 : i % 100 + 1); }

// Waits until the server has closed every connection in `open`, moving the clock by `step` at a time so that
// silent ones time out; what it closed is closed here too.
bool allClosed(std::vector<std::unique_ptr<PushClient>>& open, std::chrono::milliseconds step) {
    return xltest::waitFor(
        [&] {
            std::erase_if(open, [](const auto& client) { return client->closedNow(); });
            if (!open.empty())
                advanceClock(static_cast<uint64_t>(step.count()));
            return open.empty();
        },
        120s);
}

TEST(PushServers, StrangersConnectionsGrowTheLogAndStandardErrorByABoundedAmount) {
    XL_REQUIRE_OWN_NETWORK();
    const xltest::OwnLogFolder log;
    ASSERT_EQ(RPC::CEventServer::instance()->serve(8686, 1), 0);
    ASSERT_TRUE(CHttpServer::instance(nullptr)->isListening());
    const size_t before = log.text().size();
    xltest::CapturedOutput err(STDERR_FILENO);
    const auto began = std::chrono::steady_clock::now();

    constexpr int kEach = 2000;  // connections of each kind, to each port
    const std::string notHttp = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
    const std::string halfRequest = "POST /cgi-bin/alarm.cgi HTTP/1.1\r\nContent-Length: 100\r\n\r\n<Ala";
    int connections = 0;
    for (const uint16_t port : {uint16_t{8686}, uint16_t{8181}}) {
        SCOPED_TRACE(port);
        // Lines that are no request, answered or refused at once.
        std::vector<std::unique_ptr<PushClient>> open;
        for (int i = 0; i < kEach; ++i) {
            open.push_back(std::make_unique<PushClient>(port, "127.0.0.1", strangerAddress(i).c_str()));
            ASSERT_TRUE(open.back()->connected());
            open.back()->send(notHttp);
            if (open.size() == 100) {
                ASSERT_TRUE(allClosed(open, 0ms));
            }
            ++connections;
        }
        ASSERT_TRUE(allClosed(open, 0ms));
        // Connections that send nothing, and half requests, held until the server gives up on them or closes
        // them for room.
        for (int i = 0; i < 2 * kEach; ++i) {
            open.push_back(std::make_unique<PushClient>(port, "127.0.0.1", strangerAddress(i).c_str()));
            ASSERT_TRUE(open.back()->connected());
            if (i % 2 == 1)
                open.back()->send(halfRequest);
            if (i % 100 == 99)
                std::erase_if(open, [](const auto& client) { return client->closedNow(); });
            ++connections;
        }
        ASSERT_TRUE(allClosed(open, 1000ms));
    }
    EXPECT_EQ(connections, 2 * 3 * kEach);

    // The limiter bounds its lines a minute: a slow build (ThreadSanitizer) takes longer than one over the 12,000
    // connections, and each minute begun lets the same few through again.
    const auto minutes = static_cast<size_t>(
        1 + std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - began).count());
    const size_t errors = xltest::countLines(err.text());
    const size_t grown = log.text().size() - before;
    EXPECT_LT(errors, 100u * minutes);
    EXPECT_LT(grown, (size_t{32} << 10) * minutes);
    EXPECT_GT(grown, 0u) << "the first of them are told";
}

}  // namespace
