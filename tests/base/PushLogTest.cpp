// What strangers' connections make the two push servers (the event server on 8686, the web server on 8181) say:
// however many connect without a push, from one address or from many, the day's log and standard error grow
// by a bounded amount.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

// How far the tests have moved the library's clock beyond the steady clock's own time.
std::chrono::milliseconds g_advanced{0};

// Waits until the server has closed every connection in `open`, moving the clock by `step` at a time so that
// silent ones time out; what it closed is closed here too. The clock moves 150 s at most, past the time-outs of
// every place's connections and of those waiting behind them, each 30 s from its place on 8181: the limiter
// counts its minutes on that clock, and a busy machine, slow to close them, would otherwise move it on for as long
// as that takes.
bool allClosed(std::vector<std::unique_ptr<PushClient>>& open, std::chrono::milliseconds step) {
    constexpr std::chrono::milliseconds kPastEveryTimeOut = 150s;
    std::chrono::milliseconds moved{0};
    return xltest::waitFor(
        [&] {
            std::erase_if(open, [](const auto& client) { return client->closedNow(); });
            if (!open.empty() && step > 0ms && moved < kPastEveryTimeOut) {
                advanceClock(static_cast<uint64_t>(step.count()));
                moved += step;
                g_advanced += step;
            }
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
    const auto began = std::chrono::steady_clock::now() - g_advanced;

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

    // The limiter bounds its lines a minute of the library's clock, which the waits above moved on as well: a
    // slow build (ThreadSanitizer) or a busy machine takes longer than one over the 12,000 connections, and its
    // waits move the clock on more often, and each minute begun lets the same few through again.
    const auto minutes = static_cast<size_t>(
        1 + std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - began + g_advanced)
                .count());
    const size_t errors = xltest::countLines(err.text());
    std::printf("%zu lines on standard error, the log %zu bytes longer, over %zu minutes (%lld ms moved)\n", errors,
                log.text().size() - before, minutes, static_cast<long long>(g_advanced.count()));
    const size_t grown = log.text().size() - before;
    EXPECT_LT(errors, 100u * minutes);
    EXPECT_LT(grown, (size_t{32} << 10) * minutes);
    EXPECT_GT(grown, 0u) << "the first of them are told";
}

}  // namespace
