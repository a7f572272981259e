/*
 * Checks what the runtime log hands to its hook: the formatted message with its place and level,
 * and a warning when a timer's call outlasts its limit. The hook, collect, may run on the timer's
 * thread, so the kept lines are guarded by a mutex, and each test takes the hook away before it
 * reads them.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/RuntimeLog.h"
#include "support/RuntimeLogCapture.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"
#include "xenolink/Timer.h"

using namespace Quelto::Bascor;

namespace {

// What the hook is given, as the capture of the other tests keeps it.
using Line = xltest::RuntimeLogCapture::Line;

std::mutex g_mutex;
std::vector<Line> g_lines;

void collect(const char* file, int line, const char* function, int level, const char* message) {
    std::lock_guard guard(g_mutex);
    g_lines.push_back({file, line, function, level, message});
}

// Hooks the log, to collect from now on what it is given.
void startCollecting() {
    {
        // Released before the hook is set, since collect takes the same mutex and it is not
        // recursive.
        std::lock_guard guard(g_mutex);
        g_lines.clear();
    }
    setLogHook(&collect);
}

// Returns a copy, so the checks run without holding the lock.
std::vector<Line> lines() {
    std::lock_guard guard(g_mutex);
    return g_lines;
}

}  // namespace

TEST(RuntimeLog, ReachesTheHookAtItsLevels) {
    logWarn("a.cpp", 1, "f", "dropped without a hook\n");
    startCollecting();
    logDebug("Rtcp.cpp", 10, "parse", "%s:%d:%s \n", "Rtcp.cpp", 10, "parse");
    logInfo("Rtcp.cpp", 11, "parse", "invalid rtcp packet %u\n", 5u);
    logWarn("Rtcp.cpp", 12, "parse", "compound packet is beyond max number:%d! \n", 32);
    setLogHook(nullptr);
    logWarn("a.cpp", 1, "f", "dropped again\n");

    const auto got = lines();
    // Three of the five lines: those before and after the hook was in place are not kept for
    // later.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].level, 7);
    EXPECT_EQ(got[0].message, "Rtcp.cpp:10:parse \n");
    EXPECT_EQ(got[1].level, 6);
    EXPECT_EQ(got[1].message, "invalid rtcp packet 5\n");
    EXPECT_EQ(got[2].level, 4);
    EXPECT_EQ(got[2].file, "Rtcp.cpp");
    EXPECT_EQ(got[2].line, 12);
    EXPECT_EQ(got[2].function, "parse");
    EXPECT_EQ(got[2].message, "compound packet is beyond max number:32! \n");
}

TEST(RuntimeLog, ATimerCallLongerThanItsTimeOutIsReported) {
    startCollecting();
    struct Slow {
        std::atomic<bool> done{false};
        void onTick(unsigned long) {
            Testing::advanceClock(3000);  // the call "takes" three seconds
            done = true;
        }
    } slow;
    // Declared after slow, so it is destroyed before the object its callback uses.
    CTimer timer("AXIS_IPCAlarmTime");
    ASSERT_TRUE(timer.start({&Slow::onTick, &slow}, 0, 0, 0, 2000));
    // The hook has to stay until the call has ended and the timer has stopped, as the length of a
    // call is known only once it is over.
    ASSERT_TRUE(xltest::waitFor([&] { return slow.done && !timer.isStarted(); }));
    setLogHook(nullptr);
    const auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].level, 4);
    EXPECT_NE(got[0].message.find("AXIS_IPCAlarmTime"), std::string::npos) << got[0].message;
}
