/*
 * Exercises CNetHandler and the reactor loops that run its callbacks: posted messages, socket
 * input, time-outs and closing, also from several threads at once. A ProbeHandler runs the hooks
 * that a test sets, while its Probe, held by shared pointer, keeps counts and a record that
 * outlive the handler. The tests create handlers with new and never delete them: Close leads to
 * one close callback, after which the loop frees the object. So a test takes the identifier before
 * closing, and afterwards uses only that and the probe.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <thread>

#include "NetTestSupport.h"
#include "platform/net/Reactor.h"
#include "platform/net/Sockets.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

using namespace Quelto::Tramnet;
using nettest::Probe;
using nettest::ProbeHandler;

namespace {

// Port 0 lets the system pick a free port, which localAddressOf reads back. Loopback keeps the
// traffic on this machine.
CSockDgram boundDgram() {
    CSockDgram socket;
    EXPECT_EQ(socket.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    return socket;
}

CSockAddrIPv4 localAddressOf(const CSock& socket) {
    CSockAddrIPv4 address;
    EXPECT_EQ(socket.GetLocalAddr(address), 0);
    return address;
}

// The reactor's threads in this process, by the names they give themselves.
int reactorThreads() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            // Skips "." and "..", and a thread that ended after it was listed counts as 0 because
            // its name can't be read.
            count += entry->d_name[0] != '.' && std::getline(comm, name) && name.rfind("xl-net-", 0) == 0;
        }
        ::closedir(tasks);
    }
    return count;
}

}  // namespace

// What waits is the handler's close callback; the call to Close itself returns while message 1 is
// still held up.
TEST(NetHandler, CloseFromAnotherThreadWaitsForTheRunningCallback) {
    auto probe = std::make_shared<Probe>();
    auto* handler = new ProbeHandler(probe);
    std::promise<void> entered, release;
    // Shared, so that the hook can wait on it by reference while the test keeps the promise that
    // releases it.
    auto released = release.get_future().share();
    handler->onMessage = [&](ProbeHandler& self, long, long message, long) {
        if (message == 1) {
            entered.set_value();
            released.wait();
            self.probe().record("message 1 ends");
        }
        return 0;
    };
    // Taken while the handler surely exists; the posts after Close go by this number, not by the
    // pointer.
    const long id = handler->GetID();
    ASSERT_EQ(CNetHandler::PostMessage(id, 1), 0);
    entered.get_future().wait();

    // Close does not wait for the callback, and what is posted after it is dropped.
    auto closing = std::async(std::launch::async, [&] { handler->Close(); });
    // The callback is still blocked here, since release is set only further down. A Close that
    // waited for it would run into the five seconds.
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    CNetHandler::PostMessage(id, 2);
    EXPECT_EQ(probe->closes.load(), 0);

    release.set_value();
    ASSERT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));
    CNetHandler::PostMessage(id, 3);
    nettest::flushLoopOf(id);
    // Messages 2 and 3 are absent: one was posted after Close but before the close callback, the
    // other after that callback.
    EXPECT_EQ(probe->snapshot(), (std::vector<std::string>{"message 1", "message 1 ends", "close"}));
    EXPECT_EQ(probe->closes.load(), 1);
}

TEST(NetHandler, CloseFromInsideACallbackLetsItFinish) {
    auto probe = std::make_shared<Probe>();
    auto* handler = new ProbeHandler(probe);
    handler->onMessage = [](ProbeHandler& self, long, long message, long) {
        if (message == 1) {
            self.Close();
            self.Close();      // twice is once
            self.scratch = 7;  // the object is still there
            EXPECT_EQ(self.probe().frees.load(), 0);
            self.probe().record("after Close");
            // Posted from the callback that closed the handler, this message must not arrive, and
            // the record below has no "message 2".
            CNetHandler::PostMessage(self.GetID(), 2);
        }
        return 0;
    };
    const long id = handler->GetID();
    CNetHandler::PostMessage(id, 1);
    ASSERT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));
    // The close count can rise before handle_close has returned, and the object is freed only
    // after that. Flushing the loop lets the free happen before it is checked.
    nettest::flushLoopOf(id);
    EXPECT_EQ(probe->snapshot(), (std::vector<std::string>{"message 1", "after Close", "close"}));
    EXPECT_FALSE(probe->calledAfterClose.load());
    EXPECT_EQ(probe->frees.load(), 1) << "the loop frees a handler once its handle_close has returned";
}

TEST(NetHandler, MessagesArriveInOrderOnOneThreadWithTheirSender) {
    auto probe = std::make_shared<Probe>();
    auto* handler = new ProbeHandler(probe);
    std::vector<long> seen;
    handler->onMessage = [&](ProbeHandler&, long id, long message, long argument) {
        EXPECT_EQ(id, 99);
        EXPECT_EQ(argument, message * 10);
        seen.push_back(message);
        return 0;
    };
    // The arguments are the receiver, the message, its argument and the sender's identifier; the
    // hook gets 99 as its `id`. Message 7 carries 70.
    for (long i = 0; i < 100; ++i)
        ASSERT_EQ(CNetHandler::PostMessage(handler->GetID(), i, i * 10, 99), 0);
    ASSERT_TRUE(xltest::waitFor([&] { return probe->messages.load() == 100; }));
    handler->Close();
    ASSERT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));

    std::vector<long> expected(100);
    std::iota(expected.begin(), expected.end(), 0L);
    EXPECT_EQ(seen, expected);
    // The probe collects the threads that called it, so one entry means that all 100 messages ran
    // on the same loop thread.
    EXPECT_EQ(probe->threads.size(), 1u);
    EXPECT_EQ(CNetHandler::PostMessage(0, 1), -1);
    EXPECT_EQ(CNetHandler::PostMessage(-5, 1), -1);
}

TEST(NetHandler, ClosingWhileDatagramsPourInStopsTheCallbacks) {
    auto probe = std::make_shared<Probe>();
    auto* handler = new ProbeHandler(probe);
    CSockDgram receiver = boundDgram();
    handler->onInput = [&](ProbeHandler&, int) {
        char buffer[64];
        // Reads until nothing is left, so one callback may take many datagrams.
        while (receiver.Recv(buffer, sizeof buffer) > 0) {
        }
        return 0;
    };
    ASSERT_EQ(handler->RegisterSock(receiver.GetHandle(), CNetHandler::kEventRead), 0);

    std::atomic<bool> pouring{true};
    // The address is worked out here, before the thread starts, and copied into it, so the sender
    // thread never touches the receiving socket object.
    std::thread sender([&, to = localAddressOf(receiver)] {
        CSockDgram socket = boundDgram();
        while (pouring)
            socket.SendTo("x", 1, to);
    });
    // Waits for real traffic, so that Close comes while input callbacks are in full flow.
    ASSERT_TRUE(xltest::waitFor([&] { return probe->inputs.load() > 10; }));
    const long id = handler->GetID();
    handler->Close();
    ASSERT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));
    nettest::flushLoopOf(id);
    // The sender stops only after the close and the flush, so datagrams kept coming while a late
    // callback could still have shown itself.
    pouring = false;
    sender.join();
    EXPECT_FALSE(probe->calledAfterClose.load());
    EXPECT_EQ(probe->closes.load(), 1);
}

TEST(NetHandler, MinusOneEndsTheWatchButNotTheHandler) {
    auto probe = std::make_shared<Probe>();
    auto* handler = new ProbeHandler(probe);
    CSockDgram receiver = boundDgram();
    handler->onInput = [&](ProbeHandler&, int handle) {
        EXPECT_EQ(handle, receiver.GetHandle());
        // Leaves the datagram unread on purpose: the socket stays readable, and only the ended
        // watch keeps the callback from firing again.
        return -1;
    };
    ASSERT_EQ(handler->RegisterSock(receiver.GetHandle(), CNetHandler::kEventRead), 0);
    CSockDgram sender = boundDgram();
    sender.SendTo("a", 1, localAddressOf(receiver));
    ASSERT_TRUE(xltest::waitFor([&] { return probe->inputs.load() == 1; }));
    sender.SendTo("b", 1, localAddressOf(receiver));  // the first is still unread: a watch would fire again
    nettest::flushLoopOf(handler->GetID());
    EXPECT_EQ(probe->inputs.load(), 1);

    // A message still gets through, which shows that -1 from an input callback ends the socket's
    // watch and leaves the handler open.
    CNetHandler::PostMessage(handler->GetID(), 5);
    ASSERT_TRUE(xltest::waitFor([&] { return probe->messages.load() == 1; }));
    EXPECT_EQ(probe->closes.load(), 0);

    // A new registration watches it again.
    handler->onInput = [&](ProbeHandler&, int) {
        char buffer[8];
        while (receiver.Recv(buffer, sizeof buffer) > 0) {
        }
        return 0;
    };
    // The hook was replaced while no watch was active, so the loop could not be running it. Both
    // waiting datagrams are drained in one callback, which takes the count from 1 to 2.
    ASSERT_EQ(handler->RegisterSock(receiver.GetHandle(), CNetHandler::kEventRead), 0);
    ASSERT_TRUE(xltest::waitFor([&] { return probe->inputs.load() == 2; }));
    handler->Close();
    ASSERT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));
}

TEST(NetHandler, InputTimeOutRepeatsUntilMinusOne) {
    auto probe = std::make_shared<Probe>();
    auto* handler = new ProbeHandler(probe);
    CSockDgram receiver = boundDgram();
    std::vector<std::chrono::steady_clock::time_point> fired;
    handler->onTimeout = [&](ProbeHandler&, int handle) {
        EXPECT_EQ(handle, receiver.GetHandle());
        fired.push_back(std::chrono::steady_clock::now());
        // The first two calls return 0 and keep the time-out repeating; the third returns -1 and
        // ends the watch.
        return fired.size() < 3 ? 0 : -1;
    };
    EXPECT_EQ(handler->RegisterSock(-1, CNetHandler::kEventRead), -1);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(handler->RegisterSock(pipeEnds[0], CNetHandler::kEventRead), -1);  // no socket
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // Registered again, the socket takes the shorter time-out at once.
    ASSERT_EQ(handler->RegisterSock(receiver.GetHandle(), CNetHandler::kEventRead, 60'000'000), 0);
    const auto start = std::chrono::steady_clock::now();
    // Time-outs are in microseconds: this is 40 ms in place of 60 s. The bound of 10 s at the end
    // of the test would fail if the first value had stayed in force.
    ASSERT_EQ(handler->RegisterSock(receiver.GetHandle(), CNetHandler::kEventRead, 40'000), 0);
    ASSERT_TRUE(xltest::waitFor([&] { return probe->timeouts.load() == 3; }));
    EXPECT_GE(fired[0] - start, std::chrono::milliseconds(40));
    EXPECT_GE(fired[2] - fired[1], std::chrono::milliseconds(40));

    // The watch has ended: neither data nor silence reach the handler now.
    CSockDgram sender = boundDgram();
    sender.SendTo("late", 4, localAddressOf(receiver));
    nettest::flushLoopOf(handler->GetID());
    EXPECT_EQ(probe->inputs.load(), 0);
    EXPECT_EQ(probe->timeouts.load(), 3);
    handler->Close();
    ASSERT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));
    EXPECT_LT(fired[0] - start, std::chrono::seconds(10));
}

TEST(NetHandler, TimeOutsFollowTheMonotonicClock) {
    auto probe = std::make_shared<Probe>();
    auto* handler = new ProbeHandler(probe);
    CSockDgram receiver = boundDgram();
    ASSERT_EQ(handler->RegisterSock(receiver.GetHandle(), CNetHandler::kEventRead, 60'000'000), 0);
    // Lets the loop turn once with the registration in place before the clock moves.
    nettest::flushLoopOf(handler->GetID());
    // The clock moves in milliseconds: 59 s is still short of the 60 s time-out, and the 2 s that
    // follow bring it to 61 s. The test thus needs no real minute of waiting.
    Quelto::Bascor::Testing::advanceClock(59'000);
    nettest::flushLoopOf(handler->GetID());
    EXPECT_EQ(probe->timeouts.load(), 0);
    Quelto::Bascor::Testing::advanceClock(2'000);  // a minute of silence, at once
    EXPECT_TRUE(xltest::waitFor([&] { return probe->timeouts.load() == 1; }));
    handler->Close();
    ASSERT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));
}

TEST(NetHandler, InputKeepsTheTimeOutAway) {
    auto probe = std::make_shared<Probe>();
    auto* handler = new ProbeHandler(probe);
    CSockDgram receiver = boundDgram();
    handler->onInput = [&](ProbeHandler&, int) {
        char buffer[8];
        while (receiver.Recv(buffer, sizeof buffer) > 0) {
        }
        return 0;
    };
    handler->onTimeout = [](ProbeHandler&, int) { return 0; };
    ASSERT_EQ(handler->RegisterSock(receiver.GetHandle(), CNetHandler::kEventRead, 400'000), 0);

    // Datagrams every 40 ms for well over the time-out: it never fires. Then silence: it does.
    CSockDgram sender = boundDgram();
    // 25 rounds of 40 ms make at least one second, two and a half times the time-out of 400 ms.
    for (int i = 0; i < 25; ++i) {
        sender.SendTo("tick", 4, localAddressOf(receiver));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(probe->timeouts.load(), 0);
    // Fewer callbacks than the 25 datagrams are accepted, as one callback drains whatever has
    // queued up.
    EXPECT_GE(probe->inputs.load(), 20);
    EXPECT_TRUE(xltest::waitFor([&] { return probe->timeouts.load() >= 1; }));
    handler->Close();
    ASSERT_TRUE(xltest::waitFor([&] { return probe->closes.load() == 1; }));
}

TEST(NetHandler, TwoHundredHandlersShareTwoLoops) {
    Reactor::setLoopCount(2);  // refused when an earlier test of this process started the loops
    // The checks below use the count actually in force, because the request above may have been
    // refused.
    const unsigned loops = Reactor::loopCount();

    constexpr int kHandlers = 200;
    std::vector<std::shared_ptr<Probe>> probes;
    std::vector<ProbeHandler*> handlers;
    std::vector<std::unique_ptr<CSockDgram>> sockets;
    for (int i = 0; i < kHandlers; ++i) {
        probes.push_back(std::make_shared<Probe>());
        auto* handler = new ProbeHandler(probes.back());
        // Held by pointer, so that the address captured by the hook stays valid when the vector
        // grows.
        sockets.push_back(std::make_unique<CSockDgram>(boundDgram()));
        CSockDgram* socket = sockets.back().get();
        handler->onInput = [socket](ProbeHandler&, int) {
            char buffer[16];
            while (socket->Recv(buffer, sizeof buffer) > 0) {
            }
            return 0;
        };
        ASSERT_EQ(handler->RegisterSock(socket->GetHandle(), CNetHandler::kEventRead), 0);
        handlers.push_back(handler);
    }
    CSockDgram sender = boundDgram();
    for (const auto& socket : sockets)
        sender.SendTo("hello", 5, localAddressOf(*socket));
    ASSERT_TRUE(xltest::waitFor([&] {
        return std::all_of(probes.begin(), probes.end(), [](const auto& p) { return p->inputs.load() >= 1; });
    }));

    std::set<std::thread::id> threads;
    for (const auto& probe : probes)
        threads.insert(probe->threads.begin(), probe->threads.end());
    // Only an upper bound holds for any loop count; the exact spread is checked just for two
    // loops.
    EXPECT_LE(threads.size(), loops);
    EXPECT_EQ(reactorThreads(), static_cast<int>(loops));
    if (loops == 2) {
        EXPECT_EQ(threads.size(), 2u);  // both loops take a share
    }

    for (ProbeHandler* handler : handlers)
        handler->Close();
    ASSERT_TRUE(xltest::waitFor([&] {
        return std::all_of(probes.begin(), probes.end(), [](const auto& p) { return p->closes.load() == 1; });
    }));
}

// An owner and the handler it makes next to it (an RTSP wrapper and its session) share a loop, and as each
// owner takes the least loaded loop, the pairs spread over every loop.
TEST(NetHandler, AHandlerMadeNextToAnotherSharesItsLoop) {
    Reactor::setLoopCount(4);
    const long loops = Reactor::loopCount();
    // An identifier modulo 64 gives the index of its loop, so 130 would belong to loop 2.
    const auto loopOf = [](const CNetHandler& handler) { return handler.GetID() % 64; };
    std::vector<std::shared_ptr<Probe>> probes;
    std::vector<ProbeHandler*> handlers;
    std::set<long> partnerLoops;
    // Two pairs for each loop: with 4 loops, 8 owners and 8 partners. The set of partner loops
    // must then cover them all.
    for (long i = 0; i < 2 * loops; ++i) {
        probes.push_back(std::make_shared<Probe>());
        auto* owner = new ProbeHandler(probes.back());
        probes.push_back(std::make_shared<Probe>());
        auto* partner = new ProbeHandler(probes.back(), owner->GetID());
        EXPECT_EQ(loopOf(*partner), loopOf(*owner));
        partnerLoops.insert(loopOf(*partner));
        handlers.insert(handlers.end(), {owner, partner});
    }
    EXPECT_EQ(static_cast<long>(partnerLoops.size()), loops);
    // What is not a handler's identifier leaves the choice to the loads.
    probes.push_back(std::make_shared<Probe>());
    // 63 would name loop 63, so the check that follows shows that the handler landed on a loop
    // that exists.
    handlers.push_back(new ProbeHandler(probes.back(), 63));
    EXPECT_LT(loopOf(*handlers.back()), loops);

    for (ProbeHandler* handler : handlers)
        handler->Close();
    ASSERT_TRUE(xltest::waitFor([&] {
        return std::all_of(probes.begin(), probes.end(), [](const auto& p) { return p->closes.load() == 1; });
    }));
}

TEST(NetHandler, ConcurrentClosesAndPostsStayOrderly) {
    constexpr int kHandlers = 300;
    constexpr int kPosters = 6;
    std::vector<std::shared_ptr<Probe>> probes;
    std::vector<ProbeHandler*> handlers;
    std::vector<long> ids;
    for (int i = 0; i < kHandlers; ++i) {
        probes.push_back(std::make_shared<Probe>());
        auto* handler = new ProbeHandler(probes.back());
        // Some close themselves from inside a message.
        handler->onMessage = [i](ProbeHandler& self, long, long message, long) {
            // Closes on 7, 57, 107 and so on, for handlers 0, 3, 6 and so on. Further posts may
            // already be waiting, or still arrive, when this happens.
            if (i % 3 == 0 && message % 50 == 7)
                self.Close();
            return 0;
        };
        handlers.push_back(handler);
        ids.push_back(handler->GetID());
    }

    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t) {
        posters.emplace_back([&, t] {
            // A fixed seed for each thread repeats its choice of targets; only the interleaving of
            // the threads varies.
            std::mt19937 random(static_cast<unsigned>(t));
            // All posters and the closer spin here until the flag is set, so that posts and closes
            // overlap from the start.
            while (!go) {
                std::this_thread::yield();
            }
            for (int n = 0; n < 5000; ++n)
                CNetHandler::PostMessage(ids[random() % kHandlers], n);
        });
    }
    // Every handler is closed once by a closer thread; for a third, a message may have closed it already.
    std::thread closer([&] {
        while (!go) {
            std::this_thread::yield();
        }
        for (int i = 0; i < kHandlers; ++i) {
            // Handlers that close themselves are left out: they may already be freed, and calling
            // Close through the pointer would then touch a dead object.
            if (i % 3 != 0)
                handlers[i]->Close();
        }
    });
    go = true;
    for (auto& poster : posters)
        poster.join();
    closer.join();
    // The random posts may have missed some of these handlers. 7 % 50 is 7, so this closes the
    // ones still open, and for the others the post is dropped.
    for (int i = 0; i < kHandlers; i += 3)
        CNetHandler::PostMessage(ids[i], 7);  // the message that closes them
    ASSERT_TRUE(xltest::waitFor(
        [&] { return std::all_of(probes.begin(), probes.end(), [](const auto& p) { return p->closes.load() >= 1; }); },
        std::chrono::seconds(20)));
    std::map<long, long> loops;  // one handler of each loop
    // emplace keeps the first identifier found for a loop and ignores later ones, so each loop is
    // flushed once.
    for (long id : ids)
        loops.emplace(id % 64, id);
    // Works after the handlers are gone, as it takes only the identifier. It gives the loops time
    // to free the last handlers and to show any callback that comes too late.
    for (const auto& [loop, id] : loops)
        nettest::flushLoopOf(id);
    for (const auto& probe : probes) {
        EXPECT_EQ(probe->closes.load(), 1);
        EXPECT_FALSE(probe->calledAfterClose.load());
        // The record must end with the close, whatever number of messages came before it.
        EXPECT_EQ(probe->snapshot().back(), "close");
        EXPECT_EQ(probe->frees.load(), 1);
    }
}
