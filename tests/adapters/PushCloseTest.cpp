// Closes and detaches from inside alarm callbacks: a host that stops or re-arms one camera from another camera's
// alarm, the cameras polled on timers of the runtime's pool or pushing to 8686 (through the event centre) or to
// 8181. A close that hangs would hang the thread that delivers for good, and the test with it, so each test
// keeps a watchdog that ends the process instead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EventServerOnce.h"
#include "ScriptedCamera.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/EventHandle.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "support/Watchdog.h"

namespace {

using namespace std::chrono_literals;
using namespace RPC::HttpRtsp;
using Quelto::Manager::IEventManager;
using Clock = std::chrono::steady_clock;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

const std::string kWebReply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// The longest a close or a detach from inside a callback may take, and the time after which it is taken to hang.
constexpr auto kPrompt = 2s;
constexpr auto kHung = 5s;

// The host's procedure for one camera: it counts what it is told and does what the test gave it, from inside the
// call. The action is set while no push is on its way.
struct Host {
    std::atomic<int> heard{0};
    std::function<void()> onAlarm;

    void onEvent(std::string, int, IEventManager::Action, const Json::Value*, const Json::Value*) {
        ++heard;
        if (onAlarm)
            onAlarm();
    }
    IEventManager::EventProc proc() { return {&Host::onEvent, this}; }
};

// How a camera's alarms come: polled on a timer, or pushed to 8686 or to 8181.
constexpr uint16_t kPolled = 0;

// An event handle as the brands' handles are: each push, or each tick of a polled camera's timer (every 10 ms),
// is a start of "VideoMotion", told to the host's procedures on the server's dispatch thread or on the timer's.
class CAlarmingHandle final : public Kit::CEventHandle {
public:
    CAlarmingHandle(CHttpClient& http, uint16_t port) : CEventHandle(http) {
        if (port == kPolled)
            setSource(
                RPC::makeClosed<Kit::PollSource>("Test_PollAlarmTime", Kit::Timing{0, 10, 0}, [this] { report(); }));
        else if (port == 8686)
            setSource(
                RPC::makeClosed<Kit::PushSource8686>(camera(), "Dynacolor", [this](const std::string&) { report(); }));
        else
            setSource(RPC::makeClosed<Kit::PushSource8181>(camera(), "/cgi-bin/alarm.cgi?*",
                                                           [this](const Kit::PushSource8181::Push&) {
                                                               report();
                                                               return kWebReply;
                                                           }));
    }

private:
    void report() { emit("VideoMotion", 0, IEventManager::kActionStart); }

    XL_CLOSED_BY_DELETE(CAlarmingHandle) { setSource(nullptr); }
};

Quelto::Component::ServerInfo recordOf(const std::string& address) {
    Quelto::Component::ServerInfo info;
    info.address = address;
    info.port = 80;
    return info;
}

// A camera, its handle and the host's procedure on it.
struct Camera {
    Camera(const std::string& ip, uint16_t serverPort)
        : address(ip),
          port(serverPort),
          http(recordOf(ip)),
          handle(RPC::makeClosed<CAlarmingHandle>(http, serverPort)) {}

    // One push, answered or not; nothing when the server did not close within `timeout`.
    std::optional<std::string> push(std::chrono::milliseconds timeout = 10s) const {
        const std::string request = port == 8686 ? "GET /?DYNA_MT_SIG_" + address + " HTTP/1.1\r\nHost: x\r\n\r\n"
                                                 : std::string("GET /cgi-bin/alarm.cgi?on HTTP/1.1\r\nHost: x\r\n\r\n");
        return xlsim::pushRaw("127.0.0.1", port, request, address, timeout);
    }
    bool attach() { return handle->attach(host.proc()); }
    bool detach(bool wait) { return handle->detach(host.proc(), wait); }

    const std::string address;
    const uint16_t port;
    CHttpClient http;
    const std::unique_ptr<CAlarmingHandle> handle;
    Host host;
};

// Whether a push to each camera, or its next tick, reaches its host, one after the other.
void expectEachDelivers(std::vector<Camera*> cameras) {
    for (Camera* camera : cameras) {
        const int before = camera->host.heard;
        if (camera->port != kPolled) {
            EXPECT_TRUE(camera->push().has_value()) << camera->address;
        }
        EXPECT_TRUE(xltest::waitFor([&] { return camera->host.heard > before; }))
            << camera->address << " of port " << camera->port << " delivers no more";
    }
}

// Two cameras alarm at once, and the callback of each lets go of the other camera, whose handle then closes its
// source: each close waited for the other's delivery under way on another thread (a push server's, a timer's),
// which waited in turn, and neither camera's alarms reached the host again. The callbacks meet before they close
// whenever two threads deliver, so that the two closes cross every time. Pairs: both push servers, two polled
// cameras (two timers), and a polled camera beside a camera of either server.
TEST(PushClose, CallbacksThatLetGoOfEachOthersCameraReturnAtOnce) {
    XL_REQUIRE_OWN_NETWORK();
    ASSERT_TRUE(xltest::eventServerListens());
    xltest::Watchdog watchdog(kHung);
    Camera onEvents("127.0.0.60", 8686), onWeb("127.0.0.61", 8181), polled("127.0.0.62", kPolled),
        polledToo("127.0.0.63", kPolled);

    std::mutex mutex;
    std::condition_variable changed;
    std::map<Camera*, Camera*> armed;  // the camera whose next callback lets go of the other
    bool wait = false;
    int inside = 0, busy = 0;
    std::vector<Clock::duration> took;
    std::vector<Camera*> letGo;
    for (Camera* camera : {&onEvents, &onWeb, &polled, &polledToo}) {
        camera->host.onAlarm = [&, camera] {
            std::unique_lock lock(mutex);
            const auto found = armed.find(camera);
            if (found == armed.end())
                return;
            Camera& other = *found->second;
            armed.erase(found);
            ++busy;
            ++inside;
            changed.notify_all();
            changed.wait_for(lock, 100ms, [&] { return inside >= 2; });
            const bool waiting = wait;
            lock.unlock();
            const std::string what = std::string(waiting ? "detach(proc, true)" : "detach(proc, false)") + " of " +
                                     other.address + " by " + camera->address;
            const auto duration = watchdog.time(what, [&] { other.detach(waiting); });
            lock.lock();
            took.push_back(duration);
            letGo.push_back(&other);
            --busy;
            changed.notify_all();
        };
        ASSERT_TRUE(camera->attach());
    }

    const std::pair<Camera*, Camera*> pairs[] = {
        {&onEvents, &onWeb}, {&polled, &polledToo}, {&polled, &onEvents}, {&polled, &onWeb}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first->address + " and " + second->address);
        for (const bool waiting : {false, true}) {
            SCOPED_TRACE(waiting ? "detach(proc, true)" : "detach(proc, false)");
            for (int round = 0; round < 20; ++round) {
                SCOPED_TRACE(round);
                {
                    std::lock_guard lock(mutex);
                    wait = waiting;
                    inside = 0;
                    armed = {{first, second}, {second, first}};
                }
                std::vector<std::thread> pushes;
                for (Camera* camera : {first, second})
                    if (camera->port != kPolled)
                        pushes.emplace_back([camera] { camera->push(); });
                for (auto& push : pushes)
                    push.join();
                {
                    // The callback that ran first let go of the other camera, which may then have heard
                    // nothing more this round.
                    std::unique_lock lock(mutex);
                    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return !took.empty(); }));
                    armed.clear();
                    changed.wait(lock, [&] { return busy == 0; });
                    for (const auto duration : took)
                        EXPECT_LT(duration, kPrompt);
                    took.clear();
                }
                for (Camera* camera : std::exchange(letGo, {}))
                    ASSERT_TRUE(camera->attach());
                expectEachDelivers({first, second});
            }
        }
    }
    for (Camera* camera : {&onEvents, &onWeb, &polled, &polledToo})
        camera->detach(true);
}

// How long the stress runs: a few seconds in a plain run, longer where the environment asks (the TSan run).
std::chrono::seconds stressDuration() {
    const char* seconds = std::getenv("XL_PUSH_STRESS_SECONDS");
    return std::chrono::seconds(seconds != nullptr ? std::max(1, std::atoi(seconds)) : 3);
}

// Cameras of both servers push without pause, and polled cameras report on every tick; their callbacks let go of
// cameras of any kind at random, with and without waiting, while the host re-attaches them and detaches some
// from outside. No close from a callback may hang or take long, and once a detach from outside that waits has
// returned, that procedure is told nothing until it is attached again.
TEST(PushClose, RandomClosesFromCallbacksOfTimersAndBothServersNeverHang) {
    XL_REQUIRE_OWN_NETWORK();
    ASSERT_TRUE(xltest::eventServerListens());
    xltest::Watchdog watchdog(kHung);
    std::vector<std::unique_ptr<Camera>> cameras;
    for (int i = 0; i < 3; ++i) {
        cameras.push_back(std::make_unique<Camera>("127.0.0." + std::to_string(70 + i), 8686));
        cameras.push_back(std::make_unique<Camera>("127.0.0." + std::to_string(80 + i), 8181));
        cameras.push_back(std::make_unique<Camera>("127.0.0." + std::to_string(90 + i), kPolled));
    }
    std::vector<Camera*> pushing;
    for (const auto& camera : cameras)
        if (camera->port != kPolled)
            pushing.push_back(camera.get());
    const size_t count = cameras.size();
    // Set by the host after a detach from outside that waited, cleared before it attaches again.
    std::vector<std::atomic<bool>> quiet(count);
    std::atomic<int> toldWhileQuiet{0}, slow{0}, closesInside{0};
    for (size_t c = 0; c < count; ++c) {
        cameras[c]->host.onAlarm = [&, c] {
            if (quiet[c])
                ++toldWhileQuiet;
            thread_local std::minstd_rand random(std::random_device{}());
            const auto choice = random() % 4;
            if (choice == 3)
                return;
            // A host that takes a moment over the alarm first, so that the servers' callbacks overlap.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            Camera& other = *cameras[random() % count];
            const bool wait = choice == 1;
            if (watchdog.time(wait ? "detach(proc, true)" : "detach(proc, false)", [&] { other.detach(wait); }) >=
                kPrompt)
                ++slow;
            ++closesInside;
        };
    }
    // Polled cameras report from the attach on: each callback is set before.
    for (const auto& camera : cameras)
        ASSERT_TRUE(camera->attach());

    std::atomic<bool> stop{false};
    std::atomic<int> pushes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::minstd_rand random(t);
            while (!stop) {
                pushing[random() % pushing.size()]->push(5s);
                ++pushes;
            }
        });
    }
    threads.emplace_back([&] {
        std::minstd_rand random(99);
        while (!stop) {
            const size_t c = random() % count;
            if (random() % 4 == 0) {
                if (cameras[c]->detach(true))
                    quiet[c] = true;
            } else {
                quiet[c] = false;
                cameras[c]->attach();
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(stressDuration());
    stop = true;
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(slow, 0) << "closes from inside a callback that took " << kPrompt / 1s << " s or longer";
    EXPECT_EQ(toldWhileQuiet, 0) << "procedures told an alarm after a detach from outside had returned";
    EXPECT_GT(closesInside, 20) << pushes << " pushes";
    // Polled cameras still report: their callbacks are quiet once every camera is.
    for (auto& camera : cameras)
        camera->detach(true);
    for (auto& camera : cameras) {
        camera->host.onAlarm = nullptr;
        ASSERT_TRUE(camera->attach());
    }
    expectEachDelivers({cameras[0].get(), cameras[1].get(), cameras[2].get()});
    for (auto& camera : cameras)
        camera->detach(true);
}

}  // namespace
