// Frame callbacks that stop streams, for any kind of stream: two cameras whose callbacks meet and stop each other's
// stream, or restart it (a host that stops or restarts one camera on what another shows), and a stream whose callback
// is held while another stream's callback stops it, then deleted or stopped from a host thread. Each test says only how
// its streams start, stop and go.
//
//     xltest::Watchdog watchdog;
//     EXPECT_EQ(xltest::stopEachOtherFromCallbacks(watchdog, {first, second}), 10);
//     EXPECT_EQ(xltest::crossFromCallbacks(watchdog, {first, second}, xltest::Crossing::restart), 10);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "support/TestSupport.h"
#include "support/Watchdog.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"

namespace xltest {

using StreamProc = Quelto::Bascor::TFunction1<void, const Quelto::Stream::CMediaFrame&>;

// One camera's stream as a host drives it.
struct StreamUnderTest {
    std::function<bool(const StreamProc&)> start;
    std::function<bool(const StreamProc&)> stop;
    // Deletes what the host holds of the stream, waiting for its callbacks under way; the stream is not started again
    // afterwards.
    std::function<void()> destroy{};
    // How long a start waits for the device's answer, if it does (a GB/T 28181 INVITE's): a device that answers
    // later, as one may on a busy machine, fails the start once that time has passed.
    std::chrono::milliseconds answerWait{0};
};

// A host callback that runs `hook` on each valid frame, from the moment it is set.
struct HookedHost {
    std::function<void()> hook;
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (frame.valid() && hook)
            hook();
    }
    StreamProc proc() { return StreamProc(&HookedHost::onFrame, this); }
};

// What each of two crossing callbacks does to the other camera's stream: stops it, or restarts it (a stop, then a
// start with the same callback), as a host that restarts one camera on what another shows does.
enum class Crossing { stop, restart };

// Rounds in which both streams start and, on the first frame of each, the callbacks meet and each stops (or
// restarts) the other camera's stream, until `crossings` rounds have had both callbacks inside at once (the streams
// delivered on two threads), at most `rounds` of them. Every stop from a callback must return within a second and
// every start within two; one that hangs ends the process through the watchdog. A restarted stream must deliver
// again before the round ends. Answers the rounds that crossed. The streams are deleted at the end: a frame that was
// under way when a callback stopped its stream may still be in its callback after the host's own stop, which finds
// nothing attached, and only the deletion waits for it, before the callbacks' state goes.
inline int crossFromCallbacks(Watchdog& watchdog, const std::array<StreamUnderTest, 2>& streams, Crossing crossing,
                              int crossings = 10, int rounds = 30) {
    using namespace std::chrono_literals;
    constexpr int kFramesAfterRestart = 3;
    std::array<HookedHost, 2> hosts;
    std::mutex mutex;
    std::condition_variable changed;
    std::array<bool, 2> armed{}, restarted{};
    std::array<int, 2> framesAfterRestart{};
    int inside = 0, done = 0, crossed = 0;
    for (const StreamUnderTest& stream : streams)
        if (!stream.destroy)
            throw std::invalid_argument("the streams of crossFromCallbacks need a destroy");
    // Declared after what the callbacks use, so that it goes first, whichever way this returns.
    struct DeletedAtEnd {
        Watchdog& watchdog;
        const std::array<StreamUnderTest, 2>& streams;
        ~DeletedAtEnd() {
            for (size_t i = 0; i < 2; ++i)
                watchdog.time("the deletion of camera " + std::to_string(i + 1), streams[i].destroy);
        }
    } deletedAtEnd{watchdog, streams};
    for (size_t i = 0; i < 2; ++i) {
        hosts[i].hook = [&, i] {
            const size_t other = 1 - i;
            const std::string names =
                " of camera " + std::to_string(other + 1) + " by camera " + std::to_string(i + 1) + "'s frame callback";
            std::unique_lock lock(mutex);
            if (restarted[i]) {
                // A frame of the stream that the other callback started again: the old one's frames end with
                // the stop, and the call that was under way then is past this.
                ++framesAfterRestart[i];
                changed.notify_all();
                return;
            }
            if (!std::exchange(armed[i], false))
                return;
            ++inside;
            changed.notify_all();
            const bool met = changed.wait_for(lock, 2s, [&] { return inside == 2; });
            lock.unlock();
            const auto stopTook = watchdog.time("a stop" + names, [&] { streams[other].stop(hosts[other].proc()); });
            EXPECT_LT(stopTook, 1s);
            if (crossing == Crossing::restart) {
                {
                    std::lock_guard counted(mutex);
                    restarted[other] = true;
                }
                bool started = false;
                const std::chrono::milliseconds answerWait = streams[other].answerWait;
                const auto startTook =
                    watchdog.time("a start" + names, [&] { started = streams[other].start(hosts[other].proc()); });
                // A start that waits for its device may fail, once it has waited its time, when the answer is late.
                EXPECT_TRUE(started || (answerWait > 0s && startTook >= answerWait))
                    << "camera " << other + 1 << "'s stream did not start again";
                EXPECT_LT(startTook, std::max<std::chrono::milliseconds>(2s, answerWait + 1s));
                if (!started) {
                    std::lock_guard counted(mutex);
                    restarted[other] = false;  // nothing of it to wait for
                }
            }
            lock.lock();
            ++done;
            crossed += met && i == 0 ? 1 : 0;
            changed.notify_all();
        };
    }
    for (int round = 0; round < rounds && crossed < crossings; ++round) {
        SCOPED_TRACE(round);
        {
            std::lock_guard lock(mutex);
            armed = {true, true};
            restarted = {false, false};
            framesAfterRestart = {0, 0};
            inside = done = 0;
        }
        for (size_t i = 0; i < 2; ++i)
            if (!streams[i].start(hosts[i].proc())) {
                ADD_FAILURE() << "camera " << i + 1 << "'s stream did not start";
                return crossed;
            }
        {
            std::unique_lock lock(mutex);
            const auto over = [&] {
                for (size_t i = 0; i < 2; ++i)
                    if (restarted[i] && framesAfterRestart[i] < kFramesAfterRestart)
                        return false;
                return done > 0 && done == inside;
            };
            if (!changed.wait_for(lock, 15s, over)) {
                ADD_FAILURE() << (done == 0 ? "no frame callback came" : "a restarted stream delivered nothing");
                return crossed;
            }
            armed = {false, false};
        }
        // A stream that its callback never stopped, since the other's stop came first, is the host's to stop.
        for (size_t i = 0; i < 2; ++i)
            streams[i].stop(hosts[i].proc());
    }
    return crossed;
}

inline int stopEachOtherFromCallbacks(Watchdog& watchdog, const std::array<StreamUnderTest, 2>& streams,
                                      int crossings = 10, int rounds = 30) {
    return crossFromCallbacks(watchdog, streams, Crossing::stop, crossings, rounds);
}

// Camera 2's callback is held inside its first frame; then its stream is stopped from a host thread, or (with
// `destroy`) camera 1's callback stops it, which returns at once, and it is deleted from a host thread. That stop or
// deletion must wait for the call still under way: the call ends before either returns.
inline void hostWaitsForTheCallbackUnderWay(const std::array<StreamUnderTest, 2>& streams, bool destroy) {
    using namespace std::chrono_literals;
    SCOPED_TRACE(destroy ? "deleted after a stop from another stream's callback" : "stopped from a host thread");
    Watchdog watchdog;
    const StreamUnderTest& stopper = streams[0];
    const StreamUnderTest& held = streams[1];
    HookedHost stopping, holding;
    std::atomic<bool> armed{true}, inside{false}, stoppedInside{false}, release{false}, over{false},
        overWhileInside{false}, ended{false};
    holding.hook = [&] {
        if (!armed.exchange(false))
            return;
        inside = true;
        waitFor([&] { return release.load(); }, 10s);
        // Were the stream let go meanwhile, the call would go on inside what is gone.
        overWhileInside = waitFor([&] { return over.load(); }, 300ms);
        ended = true;
    };
    stopping.hook = [&] {
        if (stoppedInside)
            return;
        const auto took = watchdog.time("a stop of the held stream from another stream's frame callback",
                                        [&] { held.stop(holding.proc()); });
        EXPECT_LT(took, 1s);
        stoppedInside = true;
    };
    ASSERT_TRUE(held.start(holding.proc()));
    ASSERT_TRUE(waitFor([&] { return inside.load(); }, 15s));
    if (destroy) {
        // Its frames come on another thread than the held one's, which is busy.
        ASSERT_TRUE(stopper.start(stopping.proc()));
        ASSERT_TRUE(waitFor([&] { return stoppedInside.load(); }, 15s)) << "both streams on one thread";
    }
    std::thread host([&] {
        watchdog.time(destroy ? "the deletion of the held stream" : "a host thread's stop of the held stream", [&] {
            if (destroy)
                held.destroy();
            else
                held.stop(holding.proc());
        });
        over = true;
    });
    release = true;
    host.join();
    ASSERT_TRUE(waitFor([&] { return ended.load(); }));
    EXPECT_FALSE(overWhileInside) << "returned while the callback was still under way";
    if (destroy)
        stopper.stop(stopping.proc());
}

// A callback that stops its own stream from inside its third frame: the stop returns, and no frame follows it.
inline void aCallbackStopsItsOwnStream(const StreamUnderTest& stream) {
    using namespace std::chrono_literals;
    Watchdog watchdog;
    HookedHost host;
    std::atomic<int> frames{0};
    std::atomic<bool> stopped{false};
    host.hook = [&] {
        if (frames.fetch_add(1) == 2)
            watchdog.time("a callback's stop of its own stream", [&] { stopped = stream.stop(host.proc()); });
    };
    ASSERT_TRUE(stream.start(host.proc()));
    ASSERT_TRUE(waitFor([&] { return stopped.load(); }, 15s));
    waitToSeeNothingHappen(300ms);
    EXPECT_EQ(frames.load(), 3) << "frames after the stop";
}

}  // namespace xltest
