#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/DeliveryGate.h"
#include "support/TestSupport.h"
#include "xenolink/Signal.h"

using namespace Quelto::Bascor;
using namespace std::chrono_literals;

namespace {

using TextSignal = TSignal1<std::string>;
using TextProc = TextSignal::Proc;

// Receivers that write their name into one log, so that a test reads the order of the calls.
struct Named {
    std::vector<std::string>* log;
    std::string name;
    void onText(std::string text) { log->push_back(name + text); }
    TextProc proc() { return TextProc(&Named::onText, this); }
};

// Runs work that a wrong wait would block for ever; a deadlock fails the test program instead of hanging it.
void finishesOrDies(const std::function<void()>& work, const char* what) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    if (!xltest::waitFor([&] { return done.load(); }, 20s)) {
        std::fprintf(stderr, "deadlock: %s\n", what);
        std::_Exit(1);
    }
    worker.join();
}

std::vector<std::string> emit(TextSignal& signal, std::vector<std::string>& log) {
    log.clear();
    signal("");
    return log;
}

}  // namespace

TEST(Signal, AttachAnswersTheCountOrTheReason) {
    std::vector<std::string> log;
    Named a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
    TextSignal signal(2);

    EXPECT_EQ(signal.attach(a.proc()), 1);
    EXPECT_EQ(signal.attach(a.proc()), kSignalAlreadyAttached);
    EXPECT_EQ(signal.attach(TextProc()), kSignalEmptyProc);
    EXPECT_EQ(signal.attach(TextProc(&Named::onText, &c, kFunctionAnyReuse)), kSignalInvalidKind);
    EXPECT_EQ(signal.attach(TextProc(&Named::onText, &c, 5)), kSignalInvalidKind);
    EXPECT_EQ(signal.attach(b.proc(), 7), kSignalNoSlot) << "unknown position";
    EXPECT_EQ(signal.attach(b.proc()), 2);
    EXPECT_EQ(signal.attach(c.proc()), kSignalNoSlot) << "full";
    EXPECT_EQ(emit(signal, log), (std::vector<std::string>{"a", "b"})) << "a duplicate is called once";

    EXPECT_EQ(signal.detach(a.proc()), 1);
    EXPECT_EQ(signal.attach(c.proc()), 2) << "a freed slot takes a receiver again";
    EXPECT_TRUE(signal.isAttached(c.proc()));
    EXPECT_FALSE(signal.isAttached(a.proc()));
    EXPECT_FALSE(signal.isAttached(TextProc()));
}

TEST(Signal, DetachAnswersTheRemainingCountOrTheReason) {
    std::vector<std::string> log;
    Named a{&log, "a"}, b{&log, "b"}, never{&log, "never"};
    TextSignal signal(4);
    signal.attach(a.proc());
    signal.attach(b.proc());

    EXPECT_EQ(signal.detach(never.proc()), kSignalNotAttached);
    EXPECT_EQ(signal.detach(TextProc()), kSignalEmptyProc);
    EXPECT_EQ(signal.detach(a.proc(), true), 1);
    EXPECT_EQ(signal.detach(a.proc()), kSignalNotAttached);
    EXPECT_EQ(signal.detach(b.proc()), 0) << "0 receivers left is a success";
    EXPECT_TRUE(emit(signal, log).empty());
}

TEST(Signal, PositionsDecideTheOrderOfCalls) {
    std::vector<std::string> log;
    Named r1{&log, "1"}, r2{&log, "2"}, r3{&log, "3"}, r4{&log, "4"};
    TextSignal signal(8);
    signal.attach(r1.proc(), kSlotFirstFree);
    signal.attach(r2.proc(), kSlotFirstFree);
    signal.attach(r3.proc(), kSlotBack);
    EXPECT_EQ(emit(signal, log), (std::vector<std::string>{"1", "2", "3"}));
    signal.attach(r4.proc(), kSlotFront);
    EXPECT_EQ(emit(signal, log), (std::vector<std::string>{"4", "1", "2", "3"}));
}

TEST(Signal, PositionsMoveTheSlotsAroundAFreedOne) {
    std::vector<std::string> log;
    Named a{&log, "a"}, b{&log, "b"}, c{&log, "c"}, d{&log, "d"}, x{&log, "x"}, y{&log, "y"}, z{&log, "z"};

    TextSignal back(4);  // [a _ c d]: the back position moves c and d forward and takes the last slot
    for (Named* r : {&a, &b, &c, &d})
        back.attach(r->proc());
    back.detach(b.proc());
    EXPECT_EQ(back.attach(x.proc(), kSlotBack), 4);
    EXPECT_EQ(emit(back, log), (std::vector<std::string>{"a", "c", "d", "x"}));

    TextSignal front(4);  // [a _ c _]: the front position moves a back; the first free slot is then the last
    for (Named* r : {&a, &b, &c})
        front.attach(r->proc());
    front.detach(b.proc());
    front.attach(y.proc(), kSlotFront);
    front.attach(z.proc(), kSlotFirstFree);
    EXPECT_EQ(emit(front, log), (std::vector<std::string>{"y", "a", "c", "z"}));
}

TEST(Signal, AttachingDuringAnEmissionCallsNobodyTwiceAndSkipsNobody) {
    // Attaching at the front or the back moves the slots of receivers that the emission has still to call, or
    // has called already.
    std::vector<std::string> log;
    struct Mover {
        TextSignal* signal;
        std::vector<std::string>* log;
        std::string name;
        Named* newcomer;
        int position;
        void onText(std::string) {
            log->push_back(name);
            signal->attach(newcomer->proc(), position);
        }
    };
    Named b{&log, "b"}, c{&log, "c"}, gap{&log, "gap"}, x{&log, "x"};

    TextSignal front(4);  // [a b]: a puts x in front of itself
    Mover a{&front, &log, "a", &x, kSlotFront};
    front.attach(TextProc(&Mover::onText, &a));
    front.attach(b.proc());
    EXPECT_EQ(emit(front, log), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(emit(front, log), (std::vector<std::string>{"x", "a", "b"}));

    TextSignal back(4);  // [a _ m c]: m moves itself and c forward and puts x last
    Named first{&log, "a"};
    Mover m{&back, &log, "m", &x, kSlotBack};
    back.attach(first.proc());
    back.attach(gap.proc());
    back.attach(TextProc(&Mover::onText, &m));
    back.attach(c.proc());
    back.detach(gap.proc());
    EXPECT_EQ(emit(back, log), (std::vector<std::string>{"a", "m", "c"}));
    EXPECT_EQ(emit(back, log), (std::vector<std::string>{"a", "m", "c", "x"}));
}

TEST(Signal, AllOnesPatternDetachesEveryTaggedReceiverOfTheFunction) {
    struct Tagged {
        std::vector<unsigned> tags;
        void onText(std::string) { tags.push_back(Detail::currentFunctionReuse()); }
    } t;
    TextSignal signal(8);
    ASSERT_EQ(signal.attach(TextProc(&Tagged::onText, &t, 16)), 1);
    ASSERT_EQ(signal.attach(TextProc(&Tagged::onText, &t, 17)), 2);
    ASSERT_EQ(signal.attach(TextProc(&Tagged::onText, &t)), 3);
    signal("");
    EXPECT_EQ(t.tags.size(), 3u);
    EXPECT_EQ(t.tags[0], 16u);
    EXPECT_EQ(t.tags[1], 17u);

    EXPECT_EQ(signal.detach(TextProc(&Tagged::onText, &t, kFunctionAnyReuse)), 1);
    EXPECT_TRUE(signal.isAttached(TextProc(&Tagged::onText, &t)));
    EXPECT_FALSE(signal.isAttached(TextProc(&Tagged::onText, &t, 16)));
}

TEST(Signal, ReceiverDetachingItselfWithWaitReturnsAtOnce) {
    TextSignal signal(4);
    struct Self {
        TextSignal* signal;
        int calls = 0;
        int detached = 99;
        void onText(std::string) {
            ++calls;
            detached = signal->detach(TextProc(&Self::onText, this), true);
        }
    } self{&signal};
    std::vector<std::string> log;
    Named other{&log, "other"};
    signal.attach(TextProc(&Self::onText, &self));
    signal.attach(other.proc());

    finishesOrDies([&] { signal(""); }, "a receiver detaching itself waits for itself");
    EXPECT_EQ(self.detached, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"other"})) << "the rest of the emission goes on";
    signal("");
    EXPECT_EQ(self.calls, 1);
}

// A host's receiver that throws: the exception reaches the one who emitted, and neither the call nor the emission
// stays counted as running, so a later detach with wait from another thread returns.
TEST(Signal, AReceiverThatThrowsLeavesNoCallRunning) {
    struct Throwing {
        void onText(std::string) { throw std::runtime_error("the host's own"); }
        TextProc proc() { return TextProc(&Throwing::onText, this); }
    } throwing;
    std::vector<std::string> log;
    Named after{&log, "after"};
    TextSignal signal(4);
    signal.attach(throwing.proc());
    signal.attach(after.proc());

    EXPECT_THROW(signal(""), std::runtime_error);
    EXPECT_TRUE(log.empty()) << "the emission ends at the throw";
    finishesOrDies([&] { EXPECT_EQ(signal.detach(throwing.proc(), true), 1); }, "a detach waits for a call that threw");
    EXPECT_EQ(emit(signal, log), (std::vector<std::string>{"after"}));
}

namespace {

// A receiver whose call runs until the test releases it.
struct Blocking {
    std::atomic<bool> entered{false}, release{false}, finished{false};
    void onText(std::string) {
        entered = true;
        while (!release)
            std::this_thread::yield();
        finished = true;
    }
    TextProc proc() { return TextProc(&Blocking::onText, this); }
};

}  // namespace

TEST(Signal, DetachFromAnotherThreadWaitsForTheRunningCallOnlyWhenAsked) {
    for (bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "with wait" : "without wait");
        Blocking r;
        TextSignal signal(4);
        signal.attach(r.proc());
        std::thread emitter([&] { signal(""); });
        ASSERT_TRUE(xltest::waitFor([&] { return r.entered.load(); }));

        std::atomic<bool> returned{false};
        bool finishedWhenReturned = false;
        std::thread detacher([&] {
            EXPECT_EQ(signal.detach(r.proc(), wait), 0);
            finishedWhenReturned = r.finished;
            returned = true;
        });
        // The receiver is detached at once, running or not.
        ASSERT_TRUE(xltest::waitFor([&] { return !signal.isAttached(r.proc()); }));
        if (!wait)
            EXPECT_TRUE(xltest::waitFor([&] { return returned.load(); }));
        else
            EXPECT_FALSE(returned) << "returned while the call was still running";
        r.release = true;
        detacher.join();
        emitter.join();
        EXPECT_EQ(finishedWhenReturned, wait);
    }
}

// A procedure let go of without a wait (from inside another callback, say) may still be running on the thread
// that delivers it. A later detach that waits, from the host's own thread, finds it attached no more, and it used
// to answer so at once: the host then freed what the procedure still used (a crash in the alarm close stress).
// It waits for that call too, and still answers that nothing was attached.
TEST(Signal, DetachWithWaitOfAReceiverLetGoOfEarlierWaitsForItsCallUnderWay) {
    for (const bool attachedAgain : {false, true}) {
        SCOPED_TRACE(attachedAgain ? "attached again meanwhile" : "detached");
        Blocking r;
        TextSignal signal(4);
        signal.attach(r.proc());
        std::thread emitter([&] { signal(""); });
        ASSERT_TRUE(xltest::waitFor([&] { return r.entered.load(); }));
        EXPECT_EQ(signal.detach(r.proc(), false), 0);  // returns while the call runs
        if (attachedAgain) {
            EXPECT_EQ(signal.attach(r.proc()), 1);
        }

        std::atomic<bool> returned{false};
        int answer = 0;
        bool finishedWhenReturned = false;
        std::thread host([&] {
            answer = signal.detach(r.proc(), true);
            finishedWhenReturned = r.finished;
            returned = true;
        });
        xltest::waitToSeeNothingHappen(200ms);
        EXPECT_FALSE(returned) << "returned while the call was still running";
        r.release = true;
        host.join();
        emitter.join();
        EXPECT_TRUE(finishedWhenReturned);
        EXPECT_EQ(answer, attachedAgain ? 0 : Quelto::Bascor::kSignalNotAttached);
        EXPECT_EQ(signal.detach(r.proc(), true), Quelto::Bascor::kSignalNotAttached) << "nothing left to wait for";
    }
}

TEST(Signal, TwoEmittingThreadsDoNotWaitForEachOther) {
    // A receiver detaches itself with wait on the first emitting thread while a second thread is inside the same
    // receiver, waiting for that detach: waiting for the second thread's call would never end.
    TextSignal signal(4);
    struct Receiver {
        explicit Receiver(TextSignal* s) : signal(s) {}
        TextSignal* signal;
        std::atomic<int> inside{0};
        std::atomic<bool> detached{false};
        std::atomic<bool> secondSawDetach{false};
        std::thread::id first;
        void onText(std::string) {
            if (std::this_thread::get_id() == first) {
                ++inside;
                xltest::waitFor([&] { return inside.load() == 2; });
                signal->detach(TextProc(&Receiver::onText, this), true);
                detached = true;
            } else {
                ++inside;
                secondSawDetach = xltest::waitFor([&] { return detached.load(); });
            }
        }
    } r(&signal);
    signal.attach(TextProc(&Receiver::onText, &r));

    finishesOrDies(
        [&] {
            std::thread one([&] {
                r.first = std::this_thread::get_id();
                signal("");
            });
            EXPECT_TRUE(xltest::waitFor([&] { return r.inside.load() == 1; }));
            std::thread two([&] { signal(""); });
            one.join();
            two.join();
        },
        "a receiver detaching itself waits for its own call");
    EXPECT_TRUE(r.secondSawDetach);
}

TEST(Signal, ReceiversOfTwoSignalsThatDetachEachOtherWithWaitFromInsideACallbackReturnAtOnce) {
    // Two cameras' alarms on two threads, each callback letting go of the other camera's as a host's detach from
    // inside a callback does: were either detach to wait for the other's call under way, both would wait for good.
    struct Crossing {
        TextSignal signals[2]{TextSignal(1), TextSignal(1)};
        std::atomic<int> inside{0};
        std::atomic<int> detached{0};
        void onFirst(std::string) { meetAndDetach(1, TextProc(&Crossing::onSecond, this)); }
        void onSecond(std::string) { meetAndDetach(0, TextProc(&Crossing::onFirst, this)); }
        void meetAndDetach(int other, const TextProc& proc) {
            ++inside;
            xltest::waitFor([&] { return inside.load() == 2; });
            const CUnwaitedCloses unwaited(insideReceiver());
            if (signals[other].detach(proc, true) == 0)
                ++detached;
        }
    } crossing;
    crossing.signals[0].attach(TextProc(&Crossing::onFirst, &crossing));
    crossing.signals[1].attach(TextProc(&Crossing::onSecond, &crossing));

    finishesOrDies(
        [&] {
            std::thread first([&] { crossing.signals[0](""); });
            std::thread second([&] { crossing.signals[1](""); });
            first.join();
            second.join();
        },
        "receivers of two signals that detach each other with wait");
    EXPECT_EQ(crossing.detached, 2);
}

TEST(Signal, ReceiverMayDestroyTheSignalThatCallsIt) {
    std::vector<std::string> log;
    auto* signal = new TextSignal(4);
    struct Closer {
        TextSignal** signal;
        std::vector<std::string>* log;
        void onText(std::string text) {
            log->push_back("close" + text);
            delete *signal;
            *signal = nullptr;
        }
    } closer{&signal, &log};
    Named after{&log, "after"};
    signal->attach(TextProc(&Closer::onText, &closer));
    signal->attach(after.proc());

    (*signal)("!");
    EXPECT_EQ(signal, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"close!"})) << "nobody is called once the signal is gone";
}

TEST(Signal, ConcurrentEmitAttachAndDetachCallEachSteadyReceiverOncePerEmission) {
    TSignal2<int, int> signal(8);
    using Proc = TSignal2<int, int>::Proc;
    struct Counter {
        std::atomic<int> calls{0};
        void on(int, int) { ++calls; }
    };
    Counter steady, churn[4];
    ASSERT_EQ(signal.attach(Proc(&Counter::on, &steady)), 1);

    constexpr int kEmitters = 3, kEmissions = 2000;
    std::atomic<bool> done{false};
    std::thread mover([&] {
        // Attaching at the back and the front moves the steady receiver's slot while emissions run.
        for (int round = 0; !done; ++round) {
            Counter& c = churn[round % 4];
            signal.attach(Proc(&Counter::on, &c), round % 2 == 0 ? kSlotFront : kSlotBack);
            if (round % 3 == 0)
                signal.detach(Proc(&Counter::on, &churn[(round + 2) % 4]), true);
        }
    });
    std::vector<std::thread> emitters;
    for (int e = 0; e < kEmitters; ++e)
        emitters.emplace_back([&, e] {
            for (int i = 0; i < kEmissions; ++i)
                signal(i, e);
        });
    for (auto& t : emitters)
        t.join();
    done = true;
    mover.join();
    EXPECT_EQ(steady.calls, kEmitters * kEmissions);
}
