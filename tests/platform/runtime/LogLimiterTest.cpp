// The bounds of the lines that peers can cause: a few per address and some more for all in each interval, and
// one line in a later interval that counts those held back.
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

}  // namespace
