// The receivers' worker pool: where tasks go, that a silent task holds up no other, that data wakes an idle
// worker at once, and what removing a task waits for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "kzpl/KZPLWorkerThreadPool.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using RPC::KZPL::CWorkerTask;
using RPC::KZPL::CWorkerThreadPool;

std::shared_ptr<CWorkerTask> idleTask(const std::string& name) {
    return std::make_shared<CWorkerTask>(name, [] { return false; });
}

std::vector<int> counts(const CWorkerThreadPool& pool) {
    // By worker name, whatever the order of the load list.
    std::vector<int> byIndex(4, -1);
    for (const auto& [name, count] : pool.load())
        byIndex[static_cast<size_t>(name.back() - '0')] = count;
    return byIndex;
}

TEST(KzplWorkerPool, NewTasksGoToTheLeastLoadedWorker) {
    CWorkerThreadPool pool(4);
    std::vector<std::shared_ptr<CWorkerTask>> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(idleTask("t" + std::to_string(i)));
        ASSERT_TRUE(pool.addTask(tasks.back()));
    }
    EXPECT_EQ(counts(pool), (std::vector<int>{1, 1, 1, 0}));
    tasks.push_back(idleTask("t3"));
    pool.addTask(tasks.back());
    EXPECT_EQ(counts(pool), (std::vector<int>{1, 1, 1, 1}));

    ASSERT_TRUE(pool.removeTask(tasks[1]));
    tasks.push_back(idleTask("t4"));
    pool.addTask(tasks.back());
    EXPECT_EQ(counts(pool), (std::vector<int>{1, 1, 1, 1})) << "the freed worker took it";

    EXPECT_FALSE(pool.removeTask(idleTask("never added")));
    EXPECT_EQ(counts(pool), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_FALSE(CWorkerThreadPool(0).addTask(idleTask("x")));
}

// A busy task and a silent one on the same worker: the busy one is not held up by its neighbour's empty queue,
// and a worker that has gone to sleep wakes as soon as its task has data.
TEST(KzplWorkerPool, SilentTasksDoNotDelayBusyOnesAndDataWakesTheWorker) {
    CWorkerThreadPool pool(1);
    auto silent = idleTask("silent");
    pool.addTask(silent);
    std::atomic<int> pending{0};
    std::atomic<int> done{0};
    auto busy = std::make_shared<CWorkerTask>("busy", [&] {
        if (pending.load() == 0)
            return false;
        --pending;
        ++done;
        return true;
    });
    pool.addTask(busy);

    pending = 500;
    busy->notify();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(xltest::waitFor([&] { return done.load() == 500; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s) << "one step a pass, and no pass waits on the silent task";

    // Idle now; one more item must not wait for the idle wait of two seconds to end.
    std::this_thread::sleep_for(100ms);
    const auto woken = std::chrono::steady_clock::now();
    ++pending;
    busy->notify();
    ASSERT_TRUE(xltest::waitFor([&] { return done.load() == 501; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - woken, 1s);
    pool.removeTask(busy);
    pool.removeTask(silent);
}

TEST(KzplWorkerPool, RemovingWaitsForTheStepUnderWayExceptFromInsideIt) {
    CWorkerThreadPool pool(1);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stepping{false};
    std::atomic<int> steps{0};
    auto slow = std::make_shared<CWorkerTask>("slow", [&] {
        if (steps++ == 0) {
            stepping = true;
            entered.set_value();
            released.wait();
            stepping = false;
        }
        return false;
    });
    pool.addTask(slow);
    entered.get_future().wait();
    auto removal = std::async(std::launch::async, [&] { return pool.removeTask(slow); });
    EXPECT_EQ(removal.wait_for(200ms), std::future_status::timeout) << "the step still runs";
    release.set_value();
    EXPECT_TRUE(removal.get());
    EXPECT_FALSE(stepping.load());
    const int after = steps.load();
    xltest::waitToSeeNothingHappen(100ms);
    EXPECT_EQ(steps.load(), after) << "not run again";

    // A task that removes itself (a stream stopped from its frame callback) cannot wait for itself.
    std::shared_ptr<CWorkerTask> self;
    std::atomic<int> selfSteps{0};
    std::atomic<bool> removed{false};
    self = std::make_shared<CWorkerTask>("self", [&] {
        ++selfSteps;
        if (!removed.exchange(true))
            pool.removeTask(self);
        return true;
    });
    pool.addTask(self);
    ASSERT_TRUE(xltest::waitFor([&] { return removed.load(); }));
    xltest::waitToSeeNothingHappen(100ms);
    EXPECT_EQ(selfSteps.load(), 1);
    EXPECT_EQ(pool.load().front().second, 0);
}

}  // namespace
