/*
 * Exercises CTimer through a Client whose procedure counts its calls, and drives time mainly by
 * advancing the clock instead of sleeping. A test starts a timer, moves the clock, then waits for
 * the expected count; settle() comes before a check that no further call was made. A Gate holds a
 * call in progress, so overlap, stopping and restarting can be examined while it runs. Clients and
 * gates are declared before their timers, so that a timer is destroyed before what its calls use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "support/TestSupport.h"
#include "xenolink/Time.h"
#include "xenolink/Timer.h"

using namespace Quelto::Bascor;
using xltest::waitFor;

// Real time passes too while a test runs; the delays leave it a second of slack.

namespace {

// Lets the timer service hand out every call due by now: a probe due now is handed out after them.
void settle() {
    struct Probe {
        std::atomic<bool> ran{false};
        void onTick(unsigned long) { ran = true; }
    } probe;
    CTimer timer("probe");
    // A period of 0 makes it a one-shot. A failed ASSERT here leaves only settle(), and the
    // calling test goes on.
    ASSERT_TRUE(timer.start({&Probe::onTick, &probe}, 0, 0));
    ASSERT_TRUE(waitFor([&] { return probe.ran.load(); }));
}

// A gate that a timer's procedure waits at until the test opens it.
class Gate {
public:
    // The predicate covers a gate opened before the wait, and the gate never closes again, so
    // later calls pass straight through.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open() {
        {
            std::lock_guard guard(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The host side of a timer: counts calls, and can hold them at a gate or act on the timer from inside.
struct Client {
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<unsigned long> parameter{0};
    std::atomic<bool> onTimerThread{false};
    // Taken when the Client is made, so it must be made on the test's own thread.
    std::thread::id testThread = std::this_thread::get_id();
    Gate* gate = nullptr;
    std::function<void()> then;

    void onTick(unsigned long value) {
        const int now = ++inside;
        mostInside = std::max(mostInside.load(), now);
        parameter = value;
        onTimerThread = std::this_thread::get_id() != testThread;
        if (gate != nullptr)
            gate->wait();
        --inside;
        // Counted after leaving inside but before then runs: a test that sees the new count cannot
        // assume that then, or the timer's call, has ended.
        ++calls;
        if (then)
            then();
    }
    CTimer::Procedure procedure() { return {&Client::onTick, this}; }
};

}  // namespace

TEST(Timer, OneShotRunsOnceAfterItsDelayOnTheTimerThread) {
    Client client;
    CTimer timer("oneShot");
    ASSERT_TRUE(timer.start(client.procedure(), 10000, 0, 7, 5000));
    EXPECT_TRUE(timer.isStarted());
    EXPECT_STREQ(timer.getName(), "oneShot");

    // Leaves 1000 ms of the 10000, the slack for real time that passes meanwhile.
    Testing::advanceClock(9000);
    settle();
    EXPECT_EQ(client.calls, 0);
    EXPECT_TRUE(timer.isStarted());
    EXPECT_TRUE(timer.isRunning());

    Testing::advanceClock(1000);
    ASSERT_TRUE(waitFor([&] { return client.calls == 1; }));
    EXPECT_EQ(client.parameter, 7u);
    EXPECT_TRUE(client.onTimerThread);
    // Polled, as the count rises inside the call and the timer is done only once the call has
    // returned.
    ASSERT_TRUE(waitFor([&] { return !timer.isStarted() && !timer.isRunning(); }));

    Testing::advanceClock(10000);
    settle();
    EXPECT_EQ(client.calls, 1);
}

TEST(Timer, PeriodicRunsOncePerPeriodAndDoesNotMakeUpPassedCalls) {
    Client client;
    CTimer timer("periodic");
    ASSERT_TRUE(timer.start(client.procedure(), 1000, 1000));
    for (int i = 1; i <= 5; ++i) {
        Testing::advanceClock(1000);
        ASSERT_TRUE(waitFor([&] { return client.calls == i; })) << "call " << i;
    }
    // Ten periods pass in one step and bring one call, the sixth, not ten.
    Testing::advanceClock(10000);
    ASSERT_TRUE(waitFor([&] { return client.calls == 6; }));
    settle();
    EXPECT_EQ(client.calls, 6);
    EXPECT_TRUE(timer.isStarted());

    // The next boundary after the jump is at most a period on.
    Testing::advanceClock(1000);
    ASSERT_TRUE(waitFor([&] { return client.calls == 7; }));
}

TEST(Timer, PeriodsGoDownToOneMillisecond) {
    Client client;
    CTimer timer("fast");
    ASSERT_TRUE(timer.start(client.procedure(), 1, 1));
    for (int i = 1; i <= 3; ++i) {
        Testing::advanceClock(1);
        // At least, not exactly: with a 1 ms period, real time adds calls of its own.
        ASSERT_TRUE(waitFor([&] { return client.calls >= i; }));
    }
    // Left alone, it runs on real time too.
    const int before = client.calls;
    EXPECT_TRUE(waitFor([&] { return client.calls >= before + 20; }));
}

TEST(Timer, CallsOfOneTimerNeverOverlap) {
    Gate gate;
    Client client;
    client.gate = &gate;
    CTimer timer("overlap");
    ASSERT_TRUE(timer.start(client.procedure(), 0, 10));
    ASSERT_TRUE(waitFor([&] { return client.inside == 1; }));
    // Five boundaries pass while the first call is held at the gate; none may start a second call.
    for (int i = 0; i < 5; ++i) {
        Testing::advanceClock(10);
        settle();
    }
    EXPECT_EQ(client.inside, 1);
    gate.open();
    Testing::advanceClock(10);
    ASSERT_TRUE(waitFor([&] { return client.calls >= 2; }));
    timer.stopAndWait();
    EXPECT_EQ(client.mostInside, 1);
}

TEST(Timer, ABlockedCallDelaysNoOtherTimer) {
    Gate gate;
    Client blocked;
    blocked.gate = &gate;
    Client other;
    CTimer stuck("stuck");
    CTimer ticking("ticking");
    ASSERT_TRUE(stuck.start(blocked.procedure(), 0, 0));
    ASSERT_TRUE(waitFor([&] { return blocked.inside == 1; }));

    // However a failed check leaves the test, the blocked call must end, or the timer's destruction waits for it.
    struct OpenAtExit {
        Gate& gate;
        ~OpenAtExit() { gate.open(); }
    } openAtExit{gate};

    // Periods far longer than the test's real run, so that only the advanced clock makes them due.
    // A call still finishing when the clock moves on loses that boundary, as it would in real time: the
    // clock moves a period more then, and the next boundary brings the call.
    ASSERT_TRUE(ticking.start(other.procedure(), 10000, 10000));
    // Waits for a total of at least the given number of calls, moving the clock up to three
    // periods with up to two seconds of waiting after each.
    const auto tickedAgain = [&](int calls) {
        for (int period = 0; period < 3; ++period) {
            Testing::advanceClock(10000);
            if (waitFor([&] { return other.calls >= calls; }, std::chrono::seconds(2)))
                return true;
        }
        return false;
    };
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(tickedAgain(i)) << i;
    EXPECT_EQ(blocked.calls, 0);
    gate.open();
    ASSERT_TRUE(waitFor([&] { return blocked.calls == 1; }));
}

TEST(Timer, StartingAgainRestartsTheSchedule) {
    Client client;
    CTimer timer("restart");
    ASSERT_TRUE(timer.start(client.procedure(), 10000, 0));
    Testing::advanceClock(6000);
    // The first schedule was due at 10000, the new one is due at 6000 + 10000 = 16000. The check
    // at 12000 finds no call, and 16000 brings the one with parameter 2.
    ASSERT_TRUE(timer.start(client.procedure(), 10000, 0, 2));
    Testing::advanceClock(6000);  // the first schedule's call would be due now
    settle();
    EXPECT_EQ(client.calls, 0);
    Testing::advanceClock(4000);
    ASSERT_TRUE(waitFor([&] { return client.calls == 1; }));
    EXPECT_EQ(client.parameter, 2u);
}

TEST(Timer, StartingDuringACallWaitsForItsEnd) {
    Gate gate;
    Client client;
    client.gate = &gate;
    CTimer timer("busy");
    ASSERT_TRUE(timer.start(client.procedure(), 0, 0));
    ASSERT_TRUE(waitFor([&] { return client.inside == 1; }));
    // Accepted while the first call is held: the new call is kept until that one ends, so both run
    // but mostInside stays 1.
    ASSERT_TRUE(timer.start(client.procedure(), 0, 0));
    settle();
    EXPECT_EQ(client.inside, 1);
    gate.open();
    ASSERT_TRUE(waitFor([&] { return client.calls == 2; }));
    EXPECT_EQ(client.mostInside, 1);
}

TEST(Timer, StopsAndStartsFromItsOwnCall) {
    enum Action { kStop, kStopAndWait, kRestart };
    for (const Action action : {kStop, kStopAndWait, kRestart}) {
        SCOPED_TRACE(action);
        Client client;
        CTimer timer("self");
        // Runs inside the timer's own call, after the count went up. With kRestart, calls 1 and 2
        // each start a one-shot 50000 ms on, the first of them replacing the 10 ms schedule, and
        // call 3 starts nothing, so the total is 3.
        client.then = [&] {
            if (action == kStop)
                timer.stop();
            else if (action == kStopAndWait)
                timer.stopAndWait();
            else if (client.calls < 3)
                timer.start(client.procedure(), 50000, 0);
        };
        ASSERT_TRUE(timer.start(client.procedure(), 0, 10));
        ASSERT_TRUE(waitFor([&] { return client.calls == 1; }));
        if (action == kRestart) {
            for (int i = 2; i <= 3; ++i) {
                Testing::advanceClock(50000);
                ASSERT_TRUE(waitFor([&] { return client.calls == i; }));
            }
        }
        Testing::advanceClock(100);
        settle();
        // Polled because then may still be running when the count is seen.
        ASSERT_TRUE(waitFor([&] { return !timer.isStarted(); }));
        EXPECT_EQ(client.calls, action == kRestart ? 3 : 1);
    }
}

TEST(Timer, StopAndWaitReturnsOnlyAfterTheCallInProgress) {
    Gate gate;
    Client client;
    client.gate = &gate;
    CTimer timer("waited");
    ASSERT_TRUE(timer.start(client.procedure(), 0, 10));
    ASSERT_TRUE(waitFor([&] { return client.inside == 1; }));

    std::atomic<bool> returned{false};
    std::thread stopper([&] {
        timer.stopAndWait();
        returned = true;
    });
    // The wait is meant to time out: the stopper must still be held by the call at the gate,
    // though isStarted is already false.
    EXPECT_FALSE(waitFor([&] { return returned.load(); }, std::chrono::milliseconds(100)));
    EXPECT_FALSE(timer.isStarted());
    gate.open();
    stopper.join();
    EXPECT_EQ(client.calls, 1);
    Testing::advanceClock(100);
    settle();
    EXPECT_EQ(client.calls, 1);
}

TEST(Timer, StopReturnsAtOnceAndNoFurtherCallBegins) {
    Gate gate;
    Client client;
    client.gate = &gate;
    CTimer timer("unwaited");
    ASSERT_TRUE(timer.start(client.procedure(), 0, 10));
    ASSERT_TRUE(waitFor([&] { return client.inside == 1; }));
    // The gate opens only afterwards, so a stop that waited for the call would hang here.
    timer.stop();
    EXPECT_FALSE(timer.isStarted());
    gate.open();
    ASSERT_TRUE(waitFor([&] { return client.calls == 1; }));
    Testing::advanceClock(100);
    settle();
    EXPECT_EQ(client.calls, 1);
}

TEST(Timer, MayBeDestroyedFromItsOwnCall) {
    Client client;
    auto* timer = new CTimer("doomed");
    // The function belongs to the client, so deleting the timer inside it leaves the running
    // function intact.
    client.then = [&] { delete timer; };
    ASSERT_TRUE(timer->start(client.procedure(), 0, 10));
    ASSERT_TRUE(waitFor([&] { return client.calls == 1; }));
    Testing::advanceClock(100);
    settle();
    EXPECT_EQ(client.calls, 1);
}

TEST(Timer, RefusesAnEmptyProcedure) {
    CTimer timer("empty");
    EXPECT_FALSE(timer.start(CTimer::Procedure(), 0, 10));
    EXPECT_FALSE(timer.isStarted());
}
