// Closes and detaches from inside the alarm callbacks of both push servers: a host that stops or re-arms one
// camera from another camera's alarm, one camera pushing to 8686 (through the event centre) and the other to
// 8181. A close that hangs would hang the server's deliveries for good, and the test with them, so each test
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

// Ends the process when a close or a detach has been under way for kHung: the delivering thread hangs then, and
// nothing in this process would end. Closes are counted in and out by the calls of the test.
class Watchdog {
public:
    Watchdog() : m_thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Times `call`; answers how long it took.
    Clock::duration time(const char* what, const std::function<void()>& call) {
        const auto start = Clock::now();
        uint64_t id = 0;
        {
            std::lock_guard lock(m_mutex);
            id = m_next++;
            m_under[id] = {start, what};
        }
        call();
        std::lock_guard lock(m_mutex);
        m_under.erase(id);
        return Clock::now() - start;
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        while (!m_changed.wait_for(lock, 100ms, [&] { return m_over; })) {
            for (const auto& [id, under] : m_under) {
                if (Clock::now() - under.first > kHung) {
                    std::fprintf(stderr, "%s from inside an alarm callback has not returned for %lld s\n", under.second,
                                 static_cast<long long>(kHung / 1s));
                    std::_Exit(1);
                }
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint64_t, std::pair<Clock::time_point, const char*>> m_under;
    uint64_t m_next = 0;
    bool m_over = false;
    std::thread m_thread;
};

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

// An event handle of a camera that pushes to `port`, 8686 or 8181, as the brands' handles do: each push is a
// start of "VideoMotion", told to the host's procedures on the server's thread.
class CPushingHandle final : public Kit::CEventHandle {
public:
    CPushingHandle(CHttpClient& http, uint16_t port) : CEventHandle(http) {
        if (port == 8686)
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

    XL_CLOSED_BY_DELETE(CPushingHandle) { setSource(nullptr); }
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
          handle(RPC::makeClosed<CPushingHandle>(http, serverPort)) {}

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
    const std::unique_ptr<CPushingHandle> handle;
    Host host;
};

// Whether a push to each camera reaches its host, one after the other.
void expectEachDelivers(std::vector<Camera*> cameras) {
    for (Camera* camera : cameras) {
        const int before = camera->host.heard;
        EXPECT_TRUE(camera->push().has_value()) << camera->address;
        EXPECT_TRUE(xltest::waitFor([&] { return camera->host.heard > before; }))
            << "the server of port " << camera->port << " delivers no more";
    }
}

// Both cameras alarm at once, and the callback of each lets go of the other camera, whose handle then closes its
// source: each server handed its pushes over on a thread of its own, each close waited for the other's delivery
// under way, and no alarm reached the host again. The callbacks meet before they close whenever two threads
// deliver, so that the two closes cross every time.
TEST(PushClose, CallbacksOfBothServersThatLetGoOfEachOthersCameraReturnAtOnce) {
    XL_REQUIRE_OWN_NETWORK();
    ASSERT_TRUE(xltest::eventServerListens());
    Watchdog watchdog;
    Camera onEvents("127.0.0.60", 8686), onWeb("127.0.0.61", 8181);
    ASSERT_TRUE(onEvents.attach());
    ASSERT_TRUE(onWeb.attach());

    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    std::vector<Clock::duration> took;
    std::vector<Camera*> letGo;
    const auto arm = [&](Camera& camera, Camera& other, bool wait) {
        camera.host.onAlarm = [&, wait] {
            std::unique_lock lock(mutex);
            ++inside;
            changed.notify_all();
            changed.wait_for(lock, 100ms, [&] { return inside >= 2; });
            lock.unlock();
            const auto duration =
                watchdog.time(wait ? "detach(proc, true)" : "detach(proc, false)", [&] { other.detach(wait); });
            lock.lock();
            took.push_back(duration);
            letGo.push_back(&other);
            changed.notify_all();
        };
    };
    for (const bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "detach(proc, true)" : "detach(proc, false)");
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            arm(onEvents, onWeb, wait);
            arm(onWeb, onEvents, wait);
            std::thread pushes[] = {std::thread([&] { onEvents.push(); }), std::thread([&] { onWeb.push(); })};
            for (auto& push : pushes)
                push.join();
            {
                // Both were answered: the callback that ran has let go of the other camera, whose push then
                // found no handle.
                std::lock_guard lock(mutex);
                ASSERT_GE(took.size(), 1u);
                for (const auto duration : took)
                    EXPECT_LT(duration, kPrompt);
                inside = 0;
                took.clear();
            }
            onEvents.host.onAlarm = nullptr;
            onWeb.host.onAlarm = nullptr;
            for (Camera* camera : std::exchange(letGo, {}))
                ASSERT_TRUE(camera->attach());
            expectEachDelivers({&onEvents, &onWeb});
        }
    }
    onEvents.detach(true);
    onWeb.detach(true);
}

// How long the stress runs: a few seconds in a plain run, longer where the environment asks (the TSan run).
std::chrono::seconds stressDuration() {
    const char* seconds = std::getenv("XL_PUSH_STRESS_SECONDS");
    return std::chrono::seconds(seconds != nullptr ? std::max(1, std::atoi(seconds)) : 3);
}

// Cameras of both servers push without pause; their callbacks let go of cameras of either server at random, with
// and without waiting, while the host re-attaches them and detaches some from outside. No close from a callback
// may hang or take long, and once a detach from outside that waits has returned, that procedure is told
// nothing until it is attached again.
TEST(PushClose, RandomClosesFromCallbacksOfBothServersNeverHang) {
    XL_REQUIRE_OWN_NETWORK();
    ASSERT_TRUE(xltest::eventServerListens());
    Watchdog watchdog;
    std::vector<std::unique_ptr<Camera>> cameras;
    for (int i = 0; i < 3; ++i) {
        cameras.push_back(std::make_unique<Camera>("127.0.0." + std::to_string(70 + i), 8686));
        cameras.push_back(std::make_unique<Camera>("127.0.0." + std::to_string(80 + i), 8181));
    }
    const size_t count = cameras.size();
    // Set by the host after a detach from outside that waited, cleared before it attaches again.
    std::vector<std::atomic<bool>> quiet(count);
    std::atomic<int> toldWhileQuiet{0}, slow{0}, closesInside{0};
    for (size_t c = 0; c < count; ++c) {
        ASSERT_TRUE(cameras[c]->attach());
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

    std::atomic<bool> stop{false};
    std::atomic<int> pushes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::minstd_rand random(t);
            while (!stop) {
                cameras[random() % count]->push(5s);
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
    for (auto& camera : cameras) {
        camera->detach(true);
        camera->host.onAlarm = nullptr;
        ASSERT_TRUE(camera->attach());
    }
    expectEachDelivers({cameras[0].get(), cameras[1].get()});
    for (auto& camera : cameras)
        camera->detach(true);
}

}  // namespace
