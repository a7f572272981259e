/*
 * Runs the library's threads and semaphores through starting, ending and waiting. A thread's
 * procedure loops while looping() holds; destroyThread makes that false and waits for the
 * procedure to return, except when called from the thread itself or under CUnwaitedCloses. An
 * owner can call it again later to wait for what is still running. Sleeps and timed waits also
 * follow the test clock, so long times pass without being waited out.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/runtime/DeliveryGate.h"
#include "support/TestSupport.h"
#include "xenolink/Semaphore.h"
#include "xenolink/Thread.h"
#include "xenolink/Time.h"

using namespace Quelto::Bascor;
using xltest::waitFor;

namespace {

std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A thread that counts its passes, as the library's listener threads loop.
class Looper : public CThread {
public:
    explicit Looper(const char* name = "Looper") : CThread(name, 64, 0, 0) {}
    // The thread must end here, while the members it uses and this threadProc still exist; in the
    // base's destructor they would already be gone.
    ~Looper() override { destroyThread(); }

    std::atomic<int> passes{0};
    std::atomic<bool> endItself{false};
    std::string seenName;
    std::atomic<unsigned long> seenId{0};

protected:
    void threadProc() override {
        seenName = currentThreadName();
        // Stored after seenName, which is a plain string: whoever sees an id other than 0 can read
        // the name without a race.
        seenId = getCurrentThreadID();
        while (looping()) {
            ++passes;
            if (endItself) {
                destroyThread();  // from inside: must not wait for itself
                // Goes back to looping(), which is false by now, so the pass count stays at 1.
                continue;
            }
            sleep(1);
        }
    }
};

}  // namespace

TEST(Thread, RunsUntilDestroyedAndStartsAgain) {
    Looper thread;
    EXPECT_TRUE(thread.isThreadOver());
    EXPECT_FALSE(thread.looping());
    EXPECT_TRUE(thread.destroyThread());  // nothing to end

    for (int round = 0; round < 3; ++round) {
        // The count runs on over the rounds, so each round measures from where it began.
        const int before = thread.passes;
        ASSERT_TRUE(thread.createThread());
        EXPECT_FALSE(thread.createThread());  // one thread at a time
        ASSERT_TRUE(waitFor([&] { return thread.passes > before + 2; }));
        EXPECT_FALSE(thread.isThreadOver());
        EXPECT_TRUE(thread.destroyThread());
        EXPECT_TRUE(thread.isThreadOver());
        EXPECT_FALSE(thread.looping());
    }
}

TEST(Thread, DestroyedFromItselfEndsWithoutWaitingAndStartsAgain) {
    Looper thread;
    thread.endItself = true;
    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(waitFor([&] { return thread.isThreadOver(); }));
    EXPECT_EQ(thread.passes, 1);

    // Cleared before the restart, or the new thread would end itself on its first pass too.
    thread.endItself = false;
    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(waitFor([&] { return thread.passes > 2; }));
    EXPECT_TRUE(thread.destroyThread());
}

// A thread that releases itself and then goes on working for a while, as a listener does that ends on an error
// and closes its socket on the way out: its owner must still be able to wait for it before freeing what it uses.
TEST(Thread, DestroyedByItsOwnerAfterReleasingItselfWaitsUntilItReturns) {
    struct Lingerer : CThread {
        Lingerer() : CThread("Lingerer") {}
        ~Lingerer() override { destroyThread(); }
        std::atomic<bool> released{false};
        std::atomic<bool> returned{false};

    protected:
        void threadProc() override {
            destroyThread();
            // From here the owner calls destroyThread while 50 ms of work remain; if that call did
            // not wait, returned would still be false when it is checked.
            released = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the work on the way out
            returned = true;
        }
    } thread;
    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(waitFor([&] { return thread.released.load(); }));
    EXPECT_TRUE(thread.destroyThread());
    EXPECT_TRUE(thread.returned);
    EXPECT_TRUE(thread.isThreadOver());
}

TEST(Thread, TwoThreadsThatEndEachOtherFromADetachInsideACallbackWaitForNeitherAndTheOwnerWaitsForBoth) {
    // Two brands' alarm threads, each in a callback that lets go of the other camera, whose close ends its
    // thread: were either to wait for the other's end, both would wait for good.
    struct Crossing {
        std::atomic<int> met{0};
        std::atomic<int> ended{0};
        std::atomic<int> returned{0};
        CThreadLite* threads[2] = {};
        void run(CThreadLite& thread) {
            ++met;
            // Neither goes on until both are inside their callbacks, so the two ends really cross.
            waitFor([&] { return met.load() == 2; });
            {
                const CUnwaitedCloses unwaited;
                // Picks the other thread: the first, at index 0, ends index 1, and the second ends
                // index 0.
                threads[&thread == threads[0] ? 1 : 0]->destroyThread();
            }
            ++ended;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the rest of the callback
            ++returned;
        }
    } crossing;
    CThreadLite first({&Crossing::run, &crossing}, "first"), second({&Crossing::run, &crossing}, "second");
    // Filled in before either thread starts, because run reads both entries.
    crossing.threads[0] = &first;
    crossing.threads[1] = &second;
    ASSERT_TRUE(first.createThread());
    ASSERT_TRUE(second.createThread());
    if (!waitFor([&] { return crossing.ended.load() == 2; }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "deadlock: two threads that end each other from inside a callback\n");
        // Leaves without running destructors, so nothing here waits again for two threads that are
        // stuck.
        std::_Exit(1);
    }
    EXPECT_TRUE(first.destroyThread());
    EXPECT_TRUE(second.destroyThread());
    EXPECT_EQ(crossing.returned, 2) << "the owner's end waits for each thread's";
}

TEST(Thread, IsNamedWithinTheSystemsLimit) {
    Looper thread("RpcEventServer_port8686");
    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(waitFor([&] { return thread.seenId != 0; }));
    thread.destroyThread();
    // Linux keeps 15 characters and a closing zero for a thread's name, so the system's copy is
    // cut while getName still gives the whole.
    EXPECT_EQ(thread.seenName, "RpcEventServer_");
    EXPECT_EQ(thread.getName(), "RpcEventServer_port8686");
    EXPECT_NE(thread.seenId, CThread::getCurrentThreadID());
}

TEST(Thread, LiteRunsItsProcedureWithTheThread) {
    struct Worker {
        std::atomic<int> passes{0};
        void run(CThreadLite& thread) {
            while (thread.looping()) {
                ++passes;
                CThread::sleep(1);
            }
        }
    } worker;
    CThreadLite thread({&Worker::run, &worker}, "worker_0");
    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(waitFor([&] { return worker.passes > 2; }));
    EXPECT_TRUE(thread.destroyThread());
    // Read after destroyThread has returned; an equal count below shows that no pass came later.
    const int passes = worker.passes;
    EXPECT_TRUE(thread.isThreadOver());
    EXPECT_EQ(worker.passes, passes);
}

TEST(Thread, SleepFollowsTheAdvancedClock) {
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        CThread::sleep(3600000);  // an hour
        woke = true;
    });
    EXPECT_TRUE(waitFor([&] {
        // Ten minutes for each poll: six of them after the sleep has begun make up the hour, and
        // polls that come before it do no harm.
        Testing::advanceClock(600000);
        return woke.load();
    }));
    sleeper.join();
}

TEST(Semaphore, CountsPostsAndTimesOut) {
    CSemaphore semaphore(2);
    EXPECT_TRUE(semaphore.pend(0));
    EXPECT_TRUE(semaphore.pend(0));
    EXPECT_FALSE(semaphore.pend(0));
    EXPECT_FALSE(semaphore.pend(5));  // real time runs out too

    semaphore.post();
    semaphore.post();
    EXPECT_TRUE(semaphore.pend(1000));
    // Takes the second post. Without a time limit this would hang if the two posts had been
    // counted as one.
    semaphore.pend();
    EXPECT_FALSE(semaphore.pend(0));
}

TEST(Semaphore, PostWakesAWaiter) {
    CSemaphore semaphore;
    std::atomic<int> got{-1};
    std::thread waiter([&] { got = semaphore.pend(60 * 1000) ? 1 : 0; });
    // May come before the waiter pends or while it waits; the post is counted, so both orders give
    // 1.
    semaphore.post();
    waiter.join();
    EXPECT_EQ(got, 1);
}

TEST(Semaphore, WaitEndsWhenTheAdvancedClockReachesIt) {
    CSemaphore semaphore;
    // -1 means that pend has not returned yet, which keeps a time-out, 0, apart from still
    // waiting.
    std::atomic<int> got{-1};
    std::thread waiter([&] { got = semaphore.pend(2000) ? 1 : 0; });
    EXPECT_TRUE(waitFor([&] {
        Testing::advanceClock(1000);
        return got != -1;
    }));
    waiter.join();
    EXPECT_EQ(got, 0);
}
