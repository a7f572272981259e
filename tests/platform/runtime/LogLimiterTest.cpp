// The bounds of the lines that peers can cause: a few per address and some more for all strangers in each
// interval, a known address held to its own few alone, and one line in a later interval that counts those held
// back.
#include "platform/runtime/LogLimiter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/RuntimeLog.h"
#include "xenolink/Time.h"

using namespace Quelto::Bascor;

namespace {

std::mutex g_mutex;
std::vector<std::string> g_told;

void collect(const char*, int, const char*, int, const char* message) {
    std::lock_guard guard(g_mutex);
    g_told.emplace_back(message);
}

TEST(LogLimiter, WritesAFewPerAddressAndSomeForAllThenCountsTheRestOnce) {
    setLogHook(&collect);
    CLogLimiter limiter("test lines", {.perAddress = 2, .inAll = 5, .interval = std::chrono::milliseconds(1000)});
    struct Step {
        const char* address;
        uint64_t advanceMs;  // before the line
        bool written;
        const char* told;  // the count that follows it
    } steps[] = {
        {"10.0.0.1", 0, true, ""},
        {"10.0.0.1", 0, true, ""},
        {"10.0.0.1", 0, false, ""},  // its own two are out
        {"10.0.0.2", 0, true, ""},
        {"10.0.0.3", 0, true, ""},
        {"10.0.0.4", 0, true, ""},
        {"10.0.0.5", 0, false, ""},  // five in all
        {"10.0.0.1", 0, false, ""},
        {"10.0.0.1", 1000, true, "test lines: 3 lines like this suppressed\n"},
        {"10.0.0.1", 0, true, ""},  // told once
        {"10.0.0.1", 0, false, ""},
        {"10.0.0.6", 3000, true, "test lines: 1 lines like this suppressed\n"},  // quiet intervals between
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.address) + " after " + std::to_string(step.advanceMs) + " ms");
        Testing::advanceClock(step.advanceMs);
        {
            std::lock_guard guard(g_mutex);
            g_told.clear();
        }
        const auto verdict = limiter.admit(step.address);
        EXPECT_EQ(static_cast<bool>(verdict), step.written);
        verdict.tell("a.cpp", 1, "f");
        std::lock_guard guard(g_mutex);
        EXPECT_EQ(g_told.empty() ? std::string() : g_told.front(), step.told);
    }
    setLogHook(nullptr);
}

// Lines come in bursts: `lines` from each of `addresses` addresses (one, or that many under the prefix `address`), all
// at `atMs`. The table holds how many of each burst are written, with the time passed in.
TEST(LogLimiter, NoFloodOfStrangersHidesTheLinesOfAnAddressThatSpeaksForItself) {
    using Speaker = CLogLimiter::Speaker;
    constexpr auto known = Speaker::known;
    constexpr auto stranger = Speaker::stranger;
    struct Burst {
        const char* address;
        int addresses;
        Speaker speaker;
        int lines;
        uint64_t atMs;
        int written;
    };
    struct Case {
        const char* name;
        std::vector<Burst> bursts;
        CLogLimiter::Limits limits{};
    } cases[] = {
        {"a device alone, retrying its wrong password every 15 s",
         {{"10.0.1.5", 1, known, 1, 0, 1},
          {"10.0.1.5", 1, known, 1, 15000, 1},
          {"10.0.1.5", 1, known, 1, 30000, 1},
          {"10.0.1.5", 1, known, 1, 45000, 0},
          {"10.0.1.5", 1, known, 1, 60000, 1}}},
        {"a device beside wrong digests from 200 stranger addresses",
         {{"10.2.", 200, stranger, 1, 0, 30},
          {"10.0.1.5", 1, known, 3, 1000, 3},
          {"10.2.", 200, stranger, 1, 2000, 0},
          {"10.0.1.5", 1, known, 1, 3000, 0},
          {"10.2.", 200, stranger, 1, 60000, 30}}},
        {"a device that never registered is one stranger among them",
         {{"10.2.", 200, stranger, 1, 0, 30}, {"10.0.1.6", 1, stranger, 3, 1000, 0}}},
        {"devices behind their own NAT beside strangers: the address's few lines",
         {{"10.2.", 200, stranger, 1, 0, 30},
          {"10.0.1.7", 1, known, 2, 1000, 2},
          {"10.0.1.7", 1, known, 2, 1000, 1},
          {"10.0.1.7", 1, known, 2, 1000, 0}}},
        {"a fleet of registered devices, each on its own address, beside strangers",
         {{"10.2.", 200, stranger, 1, 0, 30}, {"10.3.", 2000, known, 1, 1000, 2000}}},
        {"a stranger flood from one address",
         {{"10.4.0.1", 1, stranger, 10000, 0, 3},
          {"10.4.0.1", 1, stranger, 10000, 59999, 0},
          {"10.4.0.1", 1, stranger, 10000, 60000, 3}}},
        {"a stranger flood from many addresses",
         {{"10.5.", 10000, stranger, 1, 0, 30}, {"10.5.", 10000, stranger, 1, 60000, 30}}},
        {"a stranger forging a known address has that address's lines alone", {{"10.0.1.5", 1, known, 10000, 0, 3}}},
        {"known addresses beyond those counted go with the strangers",
         {{"10.6.", 2, known, 3, 0, 6}, {"10.7.", 2, known, 3, 0, 2}, {"10.2.", 200, stranger, 1, 0, 0}},
         {.perAddress = 3, .inAll = 2, .knownAddresses = 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogLimiter limiter("test lines", c.limits);
        const uint64_t startUs = uint64_t{1} << 40;  // far from zero, as the monotonic clock is
        for (const Burst& burst : c.bursts) {
            int written = 0;
            for (int a = 0; a < burst.addresses; ++a) {
                const std::string address =
                    burst.addresses == 1 ? burst.address
                                         : burst.address + std::to_string(a / 250) + "." + std::to_string(a % 250);
                for (int i = 0; i < burst.lines; ++i)
                    written += limiter.admit(address, burst.speaker, startUs + burst.atMs * 1000) ? 1 : 0;
            }
            EXPECT_EQ(written, burst.written) << burst.address << " at " << burst.atMs << " ms";
        }
    }
}

}  // namespace
