#include "base/FanOut.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "xenolink/MediaFrame.h"

namespace {

using Quelto::Stream::CMediaFrame;
using Frames = RPC::TFanOut<const CMediaFrame&>;

// A receiver that counts what it got; valid frames and empty ones apart.
struct Receiver {
    void onFrame(const CMediaFrame& frame) { (frame.valid() ? frames : marks)++; }
    Frames::Proc proc() { return Frames::Proc(&Receiver::onFrame, this); }
    std::atomic<int> frames{0};
    std::atomic<int> marks{0};
};

CMediaFrame someFrame() {
    CMediaFrame frame(16);
    frame.resize(16);
    return frame;
}

struct Feed {
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    bool openResult = true;
    bool closeResult = true;
    Frames::Hooks hooks() {
        return {.open = [this] { return ++opens, openResult; }, .close = [this] { return ++closes, closeResult; }};
    }
};

TEST(FanOut, FirstStartOpensAndLastStopCloses) {
    Feed feed;
    Frames fanOut(feed.hooks());
    Receiver a, b;
    EXPECT_EQ(fanOut.start(a.proc()), 1);
    EXPECT_EQ(fanOut.start(b.proc()), 2);
    EXPECT_EQ(fanOut.start(a.proc()), Quelto::Bascor::kSignalAlreadyAttached);
    EXPECT_EQ(feed.opens, 1);
    fanOut(someFrame());
    EXPECT_EQ(a.frames, 1);
    EXPECT_EQ(b.frames, 1);

    EXPECT_EQ(fanOut.stop(a.proc()), 1);
    EXPECT_EQ(fanOut.stop(a.proc()), Quelto::Bascor::kSignalNotAttached);
    EXPECT_EQ(feed.closes, 0);
    EXPECT_EQ(fanOut.stop(b.proc()), 0);
    EXPECT_EQ(feed.closes, 1);
    EXPECT_FALSE(fanOut.isOpen());

    EXPECT_EQ(fanOut.start(b.proc()), 1);  // opens again
    EXPECT_EQ(feed.opens, 2);
    EXPECT_TRUE(fanOut.close());  // the owner's destructor, or the end of what feeds it
    EXPECT_EQ(feed.closes, 2);
    EXPECT_TRUE(fanOut.isAttached(b.proc()));
    EXPECT_EQ(fanOut.start(b.proc()), Quelto::Bascor::kSignalAlreadyAttached);  // and it opens again
    EXPECT_EQ(feed.opens, 3);
}

TEST(FanOut, FailuresOfOpenAndCloseAreReported) {
    Feed feed;
    feed.openResult = false;
    Frames fanOut(feed.hooks());
    Receiver a;
    EXPECT_EQ(fanOut.start(a.proc()), RPC::kFanOutOpenFailed);
    EXPECT_FALSE(fanOut.isAttached(a.proc()));
    EXPECT_EQ(fanOut.count(), 0);
    EXPECT_EQ(feed.closes, 0);

    feed.openResult = true;
    feed.closeResult = false;
    EXPECT_EQ(fanOut.start(a.proc()), 1);
    EXPECT_EQ(fanOut.stop(a.proc()), RPC::kFanOutCloseFailed);
    EXPECT_FALSE(fanOut.isOpen());
}

TEST(FanOut, EndMarkGoesOutOnceAndLastUntilTheFeedOpensAgain) {
    Feed feed;
    Frames fanOut(feed.hooks());
    Receiver a;
    fanOut.start(a.proc());
    fanOut(someFrame());
    fanOut.end();
    fanOut.end();
    fanOut(someFrame());
    EXPECT_EQ(a.frames, 1);
    EXPECT_EQ(a.marks, 1);

    fanOut.stop(a.proc());
    fanOut.start(a.proc());
    fanOut(someFrame());
    EXPECT_EQ(a.frames, 2);
}

// The open runs outside the fan-out's lock: frames flow while it waits for the device, a receiver may stop
// itself from inside one, a second start waits for the open instead of opening again, and when everybody
// left meanwhile the opener closes what it opened.
TEST(FanOut, OpenRunsUnlockedAndLateStartsWaitForIt) {
    std::promise<void> opening, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> opens{0}, closes{0};
    Frames* fanOutOf = nullptr;
    struct Quitter : Receiver {
        Frames* fanOut = nullptr;
        void onFrame(const CMediaFrame& frame) {
            Receiver::onFrame(frame);
            fanOut->stop(Frames::Proc(&Quitter::onFrame, this));
        }
        Frames::Proc proc() { return Frames::Proc(&Quitter::onFrame, this); }
    } quitter;
    Frames fanOut({.open =
                       [&] {
                           ++opens;
                           (*fanOutOf)(someFrame());  // the first packet comes before the answer
                           opening.set_value();
                           released.wait();
                           return true;
                       },
                   .close = [&] { return ++closes, true; }});
    fanOutOf = &fanOut;
    quitter.fanOut = &fanOut;

    auto first = std::async(std::launch::async, [&] { return fanOut.start(quitter.proc()); });
    opening.get_future().wait();
    EXPECT_EQ(quitter.frames, 1);
    EXPECT_FALSE(fanOut.isAttached(quitter.proc()));  // it stopped itself during the open

    Receiver late;
    auto second = std::async(std::launch::async, [&] { return fanOut.start(late.proc()); });
    while (fanOut.count() == 0)  // attached: it waits for the open now
        std::this_thread::yield();
    EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(second.get(), 1);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(fanOut.stop(late.proc()), 0);
    EXPECT_EQ(closes, 1);
}

TEST(FanOut, LastStopDuringTheOpenLeavesTheCloseToTheOpener) {
    std::promise<void> opening, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> closes{0};
    Frames fanOut({.open =
                       [&] {
                           opening.set_value();
                           released.wait();
                           return true;
                       },
                   .close = [&] { return ++closes, true; }});
    Receiver a;
    auto first = std::async(std::launch::async, [&] { return fanOut.start(a.proc()); });
    opening.get_future().wait();
    EXPECT_EQ(fanOut.stop(a.proc()), 0);  // does not wait for the open
    EXPECT_EQ(closes, 0);
    release.set_value();
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(fanOut.isOpen());
}

// A feed that the device ended stays with its receivers until the next start, which closes what is left
// and opens it again, for a new receiver or one attached already; the last stop still closes it.
TEST(FanOut, AFeedLostOnItsOwnOpensAgainAtTheNextStart) {
    Feed feed;
    Frames fanOut(feed.hooks());
    Receiver a, b;
    ASSERT_EQ(fanOut.start(a.proc()), 1);
    fanOut.end();
    fanOut.lost();
    EXPECT_TRUE(fanOut.isOpen());
    EXPECT_EQ(feed.closes, 0);

    EXPECT_EQ(fanOut.start(a.proc()), Quelto::Bascor::kSignalAlreadyAttached);
    EXPECT_EQ(feed.closes, 1);
    EXPECT_EQ(feed.opens, 2);
    fanOut(someFrame());  // the new feed delivers, past the old one's end mark
    EXPECT_EQ(a.frames, 1);
    EXPECT_EQ(fanOut.start(b.proc()), 2);  // the feed is whole again: nothing reopens
    EXPECT_EQ(feed.opens, 2);

    fanOut.lost();
    EXPECT_EQ(fanOut.stop(a.proc()), 1);
    EXPECT_EQ(fanOut.stop(b.proc()), 0);
    EXPECT_EQ(feed.closes, 2);
    EXPECT_EQ(fanOut.start(b.proc()), 1);  // closed for good: only an open, no close before it
    EXPECT_EQ(feed.closes, 2);
    EXPECT_EQ(feed.opens, 3);
}

// A reopen that fails ends the feed as the device would: each receiver gets the empty frame once and stays
// attached, its next start opens the feed again and the last stop leaves it closed.
TEST(FanOut, ReopenClosesAndOpensForEveryReceiverAndEndsTheFeedWhenItFails) {
    Feed feed;
    Frames fanOut(feed.hooks());
    Receiver a, b;
    EXPECT_FALSE(fanOut.reopen());  // nothing open
    EXPECT_EQ(feed.closes, 0);
    fanOut.start(a.proc());
    fanOut.start(b.proc());
    fanOut.end();
    EXPECT_TRUE(fanOut.reopen());
    EXPECT_EQ(feed.opens, 2);
    EXPECT_EQ(feed.closes, 1);
    fanOut(someFrame());
    EXPECT_EQ(a.frames + b.frames, 2);
    EXPECT_EQ(a.marks + b.marks, 2);

    feed.openResult = false;
    EXPECT_FALSE(fanOut.reopen());
    EXPECT_EQ(feed.closes, 2);
    EXPECT_FALSE(fanOut.isOpen());
    EXPECT_EQ(a.marks, 2);
    EXPECT_EQ(b.marks, 2);
    EXPECT_EQ(fanOut.count(), 2);
    fanOut.end();  // the mark went out already
    EXPECT_EQ(a.marks + b.marks, 4);
    EXPECT_FALSE(fanOut.reopen());  // closed: nothing to open again

    feed.openResult = true;
    EXPECT_EQ(fanOut.start(a.proc()), Quelto::Bascor::kSignalAlreadyAttached);
    EXPECT_EQ(feed.opens, 4);
    fanOut(someFrame());
    EXPECT_EQ(a.frames, 2);
    EXPECT_EQ(b.frames, 2);
    EXPECT_EQ(fanOut.stop(a.proc()), 1);
    EXPECT_EQ(fanOut.stop(b.proc()), 0);
    EXPECT_EQ(feed.closes, 3);
}

// A receiver that starts again from inside the end mark of a failed reopen gets the new feed's frames: the
// mark belongs to the feed that failed.
TEST(FanOut, AReceiverRestartedByTheEndOfAFailedReopenReceivesTheNewFeed) {
    Feed feed;
    Frames fanOut(feed.hooks());
    struct Restarter : Receiver {
        Frames* fanOut = nullptr;
        Feed* feed = nullptr;
        void onFrame(const CMediaFrame& frame) {
            Receiver::onFrame(frame);
            if (!frame.valid()) {
                feed->openResult = true;
                restarted = fanOut->start(proc());
            }
        }
        Frames::Proc proc() { return Frames::Proc(&Restarter::onFrame, this); }
        int restarted = 0;
    } restarter;
    restarter.fanOut = &fanOut;
    restarter.feed = &feed;
    ASSERT_EQ(fanOut.start(restarter.proc()), 1);
    feed.openResult = false;
    EXPECT_FALSE(fanOut.reopen());
    EXPECT_EQ(restarter.marks, 1);
    EXPECT_EQ(restarter.restarted, Quelto::Bascor::kSignalAlreadyAttached);
    EXPECT_TRUE(fanOut.isOpen());
    fanOut(someFrame());
    EXPECT_EQ(restarter.frames, 1);
    EXPECT_EQ(fanOut.stop(restarter.proc()), 0);
    EXPECT_EQ(feed.opens, 3);
    EXPECT_EQ(feed.closes, 2);
}

// A start whose open failed lets its receiver go, and waits for the frame that the receiver is still taking;
// meanwhile another receiver opens the feed and leaves. Whoever leaves it last closes it, also the failed
// start: the feed is not left open for nobody.
TEST(FanOut, AFailedStartLeavingLastClosesTheFeedThatAnotherOpenedMeanwhile) {
    std::promise<void> inside, release;
    std::shared_future<void> released = release.get_future().share();
    struct Holder : Receiver {
        std::promise<void>* inside = nullptr;
        std::shared_future<void> released;
        void onFrame(const CMediaFrame& frame) {
            Receiver::onFrame(frame);
            inside->set_value();
            released.wait();
        }
        Frames::Proc proc() { return Frames::Proc(&Holder::onFrame, this); }
    } held;
    held.inside = &inside;
    held.released = released;
    Receiver other;
    std::atomic<int> opens{0}, closes{0};
    std::thread device;
    Frames* self = nullptr;
    Frames fanOut({.open =
                       [&] {
                           if (++opens > 1)
                               return true;
                           // The device's first packet is on its way to the receiver when it refuses.
                           device = std::thread([&] { (*self)(someFrame()); });
                           inside.get_future().wait();
                           return false;
                       },
                   .close = [&] { return ++closes, true; }});
    self = &fanOut;

    auto failing = std::async(std::launch::async, [&] { return fanOut.start(held.proc()); });
    while (opens.load() == 0 || fanOut.count() != 0)  // the failed start is letting its receiver go
        std::this_thread::yield();
    EXPECT_EQ(fanOut.start(other.proc()), 1);
    EXPECT_GE(fanOut.stop(other.proc()), 0);
    release.set_value();
    EXPECT_EQ(failing.get(), RPC::kFanOutOpenFailed);
    device.join();
    EXPECT_EQ(held.frames, 1);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(closes, 1) << "the feed stayed open for nobody";
    EXPECT_FALSE(fanOut.isOpen());
}

// Hosts on several threads start and stop receivers, some of which stop themselves from inside a delivery,
// while the device loses the feed, the owner reopens or closes it and a feed thread delivers throughout: the
// hooks never run at once, an open always follows a close and a close an open, and once every receiver has
// stopped the feed is closed.
TEST(FanOut, HooksNeitherOverlapNorRepeatUnderConcurrentUse) {
    std::atomic<int> inHook{0}, overlaps{0}, repeats{0}, opens{0}, closes{0};
    std::atomic<bool> feedOpen{false}, failNextOpen{false};
    auto hook = [&](bool opening) {
        if (inHook.fetch_add(1) != 0)
            ++overlaps;
        if (feedOpen.load() == opening)
            ++repeats;
        std::this_thread::yield();  // a wider window for another hook to come in
        const bool done = !opening || !failNextOpen.exchange(false);
        if (done) {
            feedOpen = opening;
            ++(opening ? opens : closes);
        }
        inHook.fetch_sub(1);
        return done;
    };
    Frames fanOut({.open = [&] { return hook(true); }, .close = [&] { return hook(false); }});

    struct Quitter : Receiver {
        Frames* fanOut = nullptr;
        std::atomic<bool> quits{false};
        void onFrame(const CMediaFrame& frame) {
            Receiver::onFrame(frame);
            if (quits)
                fanOut->stop(proc());
        }
        Frames::Proc proc() { return Frames::Proc(&Quitter::onFrame, this); }
    };
    // Few receivers, so that the last one leaves often.
    std::array<Quitter, 3> receivers;
    for (Quitter& r : receivers)
        r.fanOut = &fanOut;

    std::atomic<bool> hostsDone{false};
    std::thread feed([&] {
        const CMediaFrame frame = someFrame();
        while (!hostsDone)
            fanOut(frame);
    });
    std::vector<std::thread> hosts;
    for (unsigned seed = 1; seed <= 4; ++seed)
        hosts.emplace_back([&, seed] {
            std::mt19937 random(seed);
            for (int i = 0; i < 20000; ++i) {
                Quitter& r = receivers[random() % receivers.size()];
                switch (random() % 8) {
                    case 0:
                    case 1:
                        fanOut.start(r.proc());
                        break;
                    case 2:
                    case 3:
                        fanOut.stop(r.proc());
                        break;
                    case 4:
                        r.quits = !r.quits;
                        if (random() % 50 == 0)
                            failNextOpen = true;
                        break;
                    case 5:
                        fanOut.lost();
                        break;
                    case 6:
                        fanOut.reopen();
                        break;
                    default:
                        if (random() % 10 == 0)
                            fanOut.close();
                }
            }
        });
    for (std::thread& host : hosts)
        host.join();
    for (Quitter& r : receivers) {
        r.quits = false;
        fanOut.stop(r.proc());
    }
    hostsDone = true;
    feed.join();

    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(repeats, 0);
    EXPECT_GT(opens, 100);  // the feed did go round
    EXPECT_EQ(opens, closes);
    EXPECT_FALSE(feedOpen);
    EXPECT_FALSE(fanOut.isOpen());
    EXPECT_EQ(fanOut.count(), 0);
}

}  // namespace
