// The kit's event handle: its sources (a poll, a held connection, pushes to 8686 and to 8181) and reporters, as
// a brand's handle uses them, against the scripted camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "EventServerOnce.h"
#include "ScriptedCamera.h"
#include "adapters/core/HttpRtspEventCenter.h"
#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/KeyValueReader.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/SideObjects.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "support/FailedEntry.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace RPC::HttpRtsp;
using Quelto::Component::ServerInfo;
using Quelto::Manager::IEventManager;
using Event = std::tuple<std::string, int, int>;  // code, index, action

// The comma operator makes the call part of this constant's initialiser, so the log folder is set
// during static initialisation, before the tests run. The value itself is a plain true that
// nothing reads.
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// The user name and password here are also written out in the held-connection test, both for the
// scripted camera and in its Digest hook, so a change has to be made in each place.
ServerInfo recordOf(const std::string& address, uint16_t port) {
    ServerInfo info;
    info.address = address;
    info.port = port;
    info.userName = "root";
    info.password = "pass";
    return info;
}

// A host's event procedure that keeps what it is told.
class Host {
public:
    // Deliveries come in beside the test's own thread, hence the lock here and in events(). The
    // action is kept as an int so that an expected list reads as plain tuples: 0 is a start, 1 a
    // stop. The two JSON arguments are dropped.
    void onEvent(std::string code, int index, IEventManager::Action action, const Json::Value*, const Json::Value*) {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(code, index, static_cast<int>(action));
    }
    // Two calls on one Host give the same method and object, which is how attach and detach can
    // recognise a procedure they were given before. It carries a bare this, so the Host has to
    // live as long as anything may call it.
    IEventManager::EventProc proc() { return {&Host::onEvent, this}; }
    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Takes no lock of its own, since events() locks on every try. It is satisfied by more events
    // than asked for, so tests compare the whole list afterwards.
    bool waitFor(size_t count, std::chrono::milliseconds timeout = 5s) const {
        return xltest::waitFor([&] { return events().size() >= count; }, timeout);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// Stands in for a handle's emit when a reporter or source is tested alone. The procedure from
// emit() points back at the recorder, so the recorder is declared before whatever reports into it.
struct Recorder {
    std::vector<Event> events;
    std::mutex mutex;
    Kit::EmitProc emit() {
        return [this](const std::string& code, int index, Kit::Action action) {
            std::lock_guard lock(mutex);
            events.emplace_back(code, index, static_cast<int>(action));
        };
    }
    // Empties the list as it returns it, so each event is handed out once and a caller that waits
    // for several has to gather them itself.
    std::vector<Event> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

// Runs one sequence of states through each reporter to pin down how they differ: edges pass on
// changes only, repeats pass on every active report but a single stop, and pulses make their own
// stop.
TEST(Reporters, EdgesRepeatsAndPulsesGiveStartsAndStopsInTurn) {
    Recorder edges;
    Kit::EdgeReporter edge(edges.emit());
    // Of these six reports three come out. The first false has no start to end, true starts, the
    // second true changes nothing, false stops, the next false changes nothing, and the last true
    // starts again.
    for (const bool active : {false, true, true, false, false, true})
        edge.report("VideoMotion", 0, active);
    // VideoMotion is still active at this point, and AlarmLocal gets its own start all the same,
    // so the state is not shared between codes.
    edge.report("AlarmLocal", 2, true);
    EXPECT_EQ(edges.taken(),
              (std::vector<Event>{
                  {"VideoMotion", 0, 0}, {"VideoMotion", 0, 1}, {"VideoMotion", 0, 0}, {"AlarmLocal", 2, 0}}));

    Recorder repeats;
    Kit::RepeatReporter repeat(repeats.emit());
    // Each of the two true reports gives a start, the first false after them gives the stop, and
    // the false reports at either end give nothing.
    for (const bool active : {false, true, true, false, false})
        repeat.report("MoveDetection", 0, active);
    EXPECT_EQ(repeats.taken(),
              (std::vector<Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));

    Recorder pulses;
    Kit::PulseReporter pulse(pulses.emit(), 300);
    pulse.pulse("MoveDetection", 0);
    pulse.pulse("MoveDetection", 0);  // during the pulse: prolongs it
    pulse.pulse("MoveDetection", 1);
    // Three pulses give two starts, as the second only prolongs index 0 while index 1 has a pulse
    // of its own. No stop may be in the list yet, so this has to run before the first pulse is
    // over.
    EXPECT_EQ(pulses.taken(), (std::vector<Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 1, 0}}));
    std::vector<Event> stops;
    // The two stops may fall into different tries, and taken() forgets what it returned, so they
    // are collected in a list outside the lambda.
    EXPECT_TRUE(xltest::waitFor([&] {
        for (auto& e : pulses.taken())
            stops.push_back(e);
        return stops.size() >= 2;
    }));
    EXPECT_EQ(stops, (std::vector<Event>{{"MoveDetection", 0, 1}, {"MoveDetection", 1, 1}}));
    pulse.pulse("MoveDetection", 0);
    // Ends the running pulse at once: the stop is expected in the very next line, without any
    // wait.
    pulse.flush();
    EXPECT_EQ(pulses.taken(), (std::vector<Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));
}

// A brand's polled handle: a set-up CGI at open, then "/motion" on every tick, judged by edges.
class CPolledHandle final : public Kit::CEventHandle {
public:
    // Both hooks of the source capture this. The first runs on every tick; the second is the
    // set-up at open, and its result decides whether the open, and with it the attach, succeeds.
    // Events go from poll() through m_edges to the base's emit().
    explicit CPolledHandle(CHttpClient& http) : CEventHandle(http), m_edges([this](auto&&... a) { emit(a...); }) {
        setSource(RPC::makeClosed<Kit::PollSource>(
            "Test_IPCAlarmTime", Kit::Timing{50, 50, 1000}, [this] { poll(); },
            [this] { return Kit::cgiCommand(camera(), Kit::Query("/setup"), "CPolledHandle"); }));
    }

private:
    void poll() {
        const auto reply = Kit::cgiCall(camera(), Kit::Query("/motion"), "CPolledHandle");
        // A call that failed reports nothing, so the last known state stands and a lost poll makes
        // neither a start nor a stop. A body of "motion=1" reads as active; any other value, or
        // none, as inactive.
        if (reply)
            m_edges.report("VideoMotion", 0, Kit::KeyValueReader(reply->body).value("motion") == "1");
    }
    Kit::EdgeReporter m_edges;

    // Lets go of the source while m_edges, which the poll hook reports into, still exists.
    XL_CLOSED_BY_DELETE(CPolledHandle) { setSource(nullptr); }
};

// Follows one handle with two procedures from the first attach to the last detach, and counts the
// camera's requests to see when the source was opened and closed.
TEST(EventHandle, TheFirstProcedureOpensTheSourceAndTheLastClosesIt) {
    xlsim::ScriptedCamera camera("127.0.0.41");
    // Atomic because the test changes it while the camera's handler reads it. The handler builds
    // its reply anew for each request, so a change shows at the next poll.
    std::atomic<int> motion{0};
    camera.on("/setup", xlsim::ScriptedReply::text("OK"));
    camera.on("/motion", [&](const xlsim::ScriptedRequest&) {
        return xlsim::ScriptedReply::text("motion=" + std::to_string(motion.load()) + "\r\n");
    });
    CHttpClient http(recordOf(camera.address(), camera.port()));
    const auto handle = RPC::makeClosed<CPolledHandle>(http);
    Host first, second;

    ASSERT_TRUE(handle->attach(first.proc()));
    ASSERT_TRUE(handle->attach(second.proc()));
    EXPECT_TRUE(handle->attach(first.proc()));  // attached already
    EXPECT_FALSE(handle->attach(first.proc(), 0));
    motion = 1;
    // Both hosts must have the start before motion goes back to 0. Were it reset between two
    // polls, the edge reporter would never see the active state and no event would come.
    ASSERT_TRUE(first.waitFor(1) && second.waitFor(1));
    motion = 0;
    ASSERT_TRUE(first.waitFor(2));
    // The exact list also shows that attaching the first procedure twice did not make it hear
    // everything twice, and that the polls between the two changes stayed silent.
    EXPECT_EQ(first.events(), (std::vector<Event>{{"VideoMotion", 0, 0}, {"VideoMotion", 0, 1}}));
    const std::vector<std::string> targets = camera.targets();
    EXPECT_EQ(targets.front(), "/setup");
    // One set-up for two attached procedures: the second attach joined the source that was already
    // open.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/setup"), 1);

    ASSERT_TRUE(handle->detach(first.proc(), true));
    EXPECT_TRUE(handle->isOpen());  // the other still listens
    EXPECT_FALSE(handle->detach(first.proc(), true));
    ASSERT_TRUE(handle->detach(second.proc(), true));
    EXPECT_FALSE(handle->isOpen());
    // Counted only after the last detach has returned, so a poll that started later would raise
    // the number.
    const size_t polls = camera.requests().size();
    xltest::waitToSeeNothingHappen(200ms);  // a closed source polls no more
    EXPECT_EQ(camera.requests().size(), polls);
    EXPECT_EQ(handle->getVersion().name, "HttpRtsp::CPolledHandle");
}

// A brand whose hook uses a member of its own, and which does nothing about that in a destructor; the member
// tells, as it goes, whether the source was still open.
class CTickingHandle final : public Kit::CEventHandle {
public:
    CTickingHandle(CHttpClient& http, std::atomic<int>& openAsMembersGo)
        : CEventHandle(http), m_witness{*this, openAsMembersGo} {
        setSource(
            RPC::makeClosed<Kit::PollSource>("Test_TickAlarmTime", Kit::Timing{10, 10, 1000}, [this] { ++m_ticks; }));
    }
    int ticks() const { return m_ticks; }

private:
    // A member whose destructor looks back at the handle. That is allowed because members are
    // destroyed before the base class, so the CEventHandle part still exists when isOpen() is
    // asked.
    struct Witness {
        const CEventHandle& handle;
        std::atomic<int>& open;
        ~Witness() { open = handle.isOpen() ? 1 : 0; }
    };
    std::atomic<int> m_ticks{0};
    // Has to stay the last member: members go in reverse order, so the witness looks before
    // m_ticks, which the hook uses, is gone.
    Witness m_witness;

    // Defaulted, with no setSource(nullptr) as the other handles here have it, so the close has to
    // come from the way makeClosed's owner deletes the handle.
    XL_CLOSED_BY_DELETE(CTickingHandle) = default;
};

TEST(EventHandle, DeletingAHandleClosesItsSourceBeforeTheBrandsMembersGo) {
    // No camera is scripted, because the hook only counts and sends nothing.
    CHttpClient http(recordOf("127.0.0.43", 80));
    // Starts at -1 so that a witness that never ran is not taken for one that found the source
    // closed (0) or open (1).
    std::atomic<int> openAsMembersGo{-1};
    std::unique_ptr<IEventManager> handle = RPC::makeClosed<CTickingHandle>(http, openAsMembersGo);
    Host host;
    ASSERT_TRUE(handle->attach(host.proc()));
    const auto& ticking = static_cast<const CTickingHandle&>(*handle);
    // Makes sure the source is really ticking, so that the deletion below meets a running hook and
    // not an idle handle.
    ASSERT_TRUE(xltest::waitFor([&] { return ticking.ticks() > 0; }));
    handle.reset();  // while attached and ticking
    EXPECT_EQ(openAsMembersGo, 0) << "the source still ran while the brand's members went";
}

// The 403 makes the set-up hook fail, which fails the open and then the attach. The same handle
// must be usable afterwards, as the last attach shows once the camera answers the set-up.
TEST(EventHandle, AnOpenThatFailsLeavesNothingAttached) {
    xlsim::ScriptedCamera camera("127.0.0.42");
    camera.on("/setup", xlsim::ScriptedReply::text("no", 403));
    CHttpClient http(recordOf(camera.address(), camera.port()));
    const auto handle = RPC::makeClosed<CPolledHandle>(http);
    Host host;
    EXPECT_FALSE(handle->attach(host.proc()));
    EXPECT_FALSE(handle->isOpen());
    EXPECT_FALSE(handle->detach(host.proc(), false));  // it was not kept
    camera.on("/setup", xlsim::ScriptedReply::text("OK"));
    EXPECT_TRUE(handle->attach(host.proc()));
}

// A brand's motion stream: one request held open, reports "level=N;" as they come, Digest after a 401.
struct HeldFixture {
    // The client's record needs the camera's port, so camera has to be declared before http:
    // members are initialised in the order of their declaration, not of this list.
    explicit HeldFixture(const char* address) : camera(address), http(recordOf(address, camera.port())) {}
    // The hooks keep references to the fixture and the recorder, so both have to outlive the
    // source that is returned.
    std::unique_ptr<Kit::HeldConnectionSource> source(Recorder& recorder) {
        Kit::HeldConnectionSource::Hooks hooks;
        // Builds the request for one attempt. The first has no challenge and goes out without
        // credentials; after a 401 the challenge is passed in and the Digest line is added. The
        // last empty line ends the headers.
        hooks.request = [this](const std::optional<Kit::Challenge>& challenge) {
            std::string request = "GET /motion HTTP/1.1\r\nHost: 0.0.0.0\r\n";
            if (challenge && challenge->digest)
                request += "Authorization: " +
                           Quelto::Webtrel::digestCredentials(*challenge->digest, "root", "pass", "GET", "/motion", 1) +
                           "\r\n";
            return request + "\r\n";
        };
        // The buffer is the source's own and is passed by reference: what the hook erases is
        // consumed, what it leaves is there again when more data comes. "level=3;lev" has its last
        // ";" at 7, so eight characters are read and erased and "lev" stays; "el=12;" then
        // completes it to "level=12;".
        hooks.onData = [&recorder](std::string& buffer) {
            // Whole records only; the tail waits for the next tick.
            const size_t end = buffer.rfind(';');
            if (end == std::string::npos)
                return;
            for (const std::string& level :
                 Kit::KeyValueReader(buffer.substr(0, end + 1), {.terminator = ";", .endOfTextEndsValue = false})
                     .values("level"))
                recorder.emit()("level" + level, 0, Kit::Action::kActionStart);
            buffer.erase(0, end + 1);
        };
        hooks.onLost = [this] { ++lost; };
        return RPC::makeClosed<Kit::HeldConnectionSource>(Kit::Camera(http), "Test_HeldAlarm",
                                                          Kit::Timing{50, 50, 1000}, std::move(hooks));
    }
    xlsim::ScriptedCamera camera;
    CHttpClient http;
    std::atomic<int> lost{0};
};

// Takes one source through the life of a held stream: refused, accepted, data in pieces, dropped
// by the camera, opened again, and closed from this side.
TEST(HeldConnection, ReadsRecordsAcrossTicksAnswersA401AndReconnectsWhenClosed) {
    HeldFixture fixture("127.0.0.43");
    fixture.camera.requireAuth({xlsim::Auth::digest, "root", "pass"});
    xlsim::ScriptedReply held;
    held.hold = true;
    fixture.camera.on("/motion", held);
    Recorder recorder;
    auto source = fixture.source(recorder);
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(fixture.camera.waitForHeld(1));
    const auto requests = fixture.camera.requests();
    // The first request was answered with the 401 and the second, with credentials, is the one now
    // held.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].header("Authorization").empty());
    EXPECT_EQ(requests[1].header("Authorization").rfind("Digest username=\"root\"", 0), 0u);

    fixture.camera.sendHeld("level=3;lev");
    std::this_thread::sleep_for(150ms);  // a tick in between takes the whole record only
    fixture.camera.sendHeld("el=12;");
    std::vector<Event> got;
    EXPECT_TRUE(xltest::waitFor([&] {
        for (auto& e : recorder.taken())
            got.push_back(e);
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, (std::vector<Event>{{"level3", 0, 0}, {"level12", 0, 0}}));

    fixture.camera.closeHeld();  // the camera drops its stream: the next tick opens it again
    // Both conditions are needed: the count of held connections alone could be met by the old one
    // before its end is noticed, while lost shows that the source saw the drop.
    EXPECT_TRUE(xltest::waitFor([&] { return fixture.lost >= 1 && fixture.camera.heldConnections() == 1; }));
    source->close();
    EXPECT_TRUE(xltest::waitFor([&] { return fixture.camera.heldConnections() == 0; }));
}

// ---- pushes

class CPushHandle final : public Kit::CEventHandle {
public:
    // The first hook gets the URI of each push and the second is told the local address while the
    // source opens. An empty address returns false and so refuses the open.
    CPushHandle(CHttpClient& http, std::string brand)
        : CEventHandle(http), m_pulses([this](auto&&... a) { emit(a...); }, 300) {
        setSource(RPC::makeClosed<Kit::PushSource8686>(
            camera(), std::move(brand),
            [this](const std::string& uri) {
                if (uri.find("DYNA_MT_SIG_") != std::string::npos)
                    m_pulses.pulse("MoveDetection", 0);
            },
            [this](const std::string& local) {
                told = local;
                return !local.empty();
            }));
    }
    std::string told;

private:
    Kit::PulseReporter m_pulses;

    // Drops the source first, as its push hook uses m_pulses.
    XL_CLOSED_BY_DELETE(CPushHandle) { setSource(nullptr); }
};

TEST(PushSources, APushTo8686ReachesTheHandleOfItsSenderOnly) {
    XL_REQUIRE_OWN_NETWORK();
    ASSERT_TRUE(xltest::eventServerListens());
    xlsim::ScriptedCamera camera("127.0.0.44");
    CHttpClient http(recordOf(camera.address(), camera.port()));
    const auto handle = RPC::makeClosed<CPushHandle>(http, "Dynacolor");
    Host host;
    ASSERT_TRUE(handle->attach(host.proc()));
    EXPECT_EQ(handle->told, "127.0.0.1");

    const std::string push = "GET /?DYNA_MT_SIG_127.0.0.44 HTTP/1.1\r\nHost: x\r\n\r\n";
    // Both pushes carry the same URI, naming the camera, so only the address they are sent from
    // tells them apart. The stranger is answered too, but the exact list of events below leaves no
    // room for one of its own.
    const auto stranger = xlsim::pushRaw("127.0.0.1", 8686, push, "127.0.0.45");
    ASSERT_TRUE(stranger.has_value());
    const auto reply = xlsim::pushRaw("127.0.0.1", 8686, push, "127.0.0.44");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->rfind("HTTP/1.1 200 OK\r\nServer: Quelto-EventServer\r\nCONTENT-LENGTH: 0\r\nDate:", 0), 0u);
    // The final 24 characters are compared apart because the date before them changes. The date's
    // value ends in a line feed of its own, which is why the text begins with one ahead of the
    // usual line end.
    EXPECT_EQ(reply->substr(reply->size() - 24), "\n\r\nConnection: close\r\n\r\n");
    // One push gives two events: the start at once and the stop when the pulse runs out.
    ASSERT_TRUE(host.waitFor(2));
    EXPECT_EQ(host.events(), (std::vector<Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));

    ASSERT_TRUE(handle->detach(host.proc(), true));
    xlsim::pushRaw("127.0.0.1", 8686, push, "127.0.0.44");
    xltest::waitToSeeNothingHappen(400ms);
    EXPECT_EQ(host.events().size(), 2u);
}

// A host that makes a camera's new handle before it lets the old one go: the later source of the camera hears
// its pushes to 8686, also once the earlier one is deleted.
TEST(PushSources, DeletingAnEarlierSourceOf8686LeavesTheLaterOneOfItsCameraHearing) {
    XL_REQUIRE_OWN_NETWORK();
    ASSERT_TRUE(xltest::eventServerListens());
    CHttpClient http(recordOf("127.0.0.49", 80));
    const Kit::Camera camera(http);
    std::atomic<int> earlierPushes{0}, laterPushes{0};
    // The counters are captured by reference and declared ahead of the sources, so they outlive
    // them. The hook for the local address is left out here.
    const auto make = [&camera](std::atomic<int>& count) {
        return RPC::makeClosed<Kit::PushSource8686>(camera, "Dynacolor", [&count](const std::string&) { ++count; });
    };
    auto earlier = make(earlierPushes);
    auto later = make(laterPushes);
    ASSERT_TRUE(earlier->open());
    ASSERT_TRUE(later->open());
    const std::string push = "GET /?DYNA_MT_SIG_127.0.0.49 HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(xlsim::pushRaw("127.0.0.1", 8686, push, "127.0.0.49").has_value());
    // Checked with no wait, so this relies on the callback having run before the server's reply is
    // sent.
    EXPECT_EQ(laterPushes, 1);
    // Both sources belong to one camera address. If the earlier one's end removed whatever is
    // registered for that address, and not just itself, the later one would go deaf here.
    earlier.reset();
    ASSERT_TRUE(xlsim::pushRaw("127.0.0.1", 8686, push, "127.0.0.49").has_value());
    EXPECT_EQ(laterPushes, 2);
    // On 8686 only the source opened last hears its camera; on 8181, in the next test, all open
    // sources of the camera do.
    EXPECT_EQ(earlierPushes, 0);
    later->close();
    ASSERT_TRUE(xlsim::pushRaw("127.0.0.1", 8686, push, "127.0.0.49").has_value());
    EXPECT_EQ(laterPushes, 2);
}

TEST(PushSources, APushTo8181IsAnsweredByTheSourceOfItsSender) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::ScriptedCamera first("127.0.0.46"), second("127.0.0.47");
    CHttpClient firstHttp(recordOf(first.address(), first.port())),
        secondHttp(recordOf(second.address(), second.port()));
    std::atomic<int> firstPushes{0}, secondPushes{0};
    // The callback's return value is the whole HTTP reply. It is empty for a URI without "on",
    // though each push in this test contains it.
    const auto make = [](CHttpClient& http, std::atomic<int>& count) {
        return RPC::makeClosed<Kit::PushSource8181>(
            Kit::Camera(http), "/cgi-bin/alarm.cgi?*", [&count](const Kit::PushSource8181::Push& push) {
                ++count;
                return push.uri.find("on") != std::string::npos
                           ? std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
                           : std::string();
            });
    };
    auto a = make(firstHttp, firstPushes);
    auto b = make(secondHttp, secondPushes);
    ASSERT_TRUE(a->open());
    ASSERT_TRUE(b->open());  // a second camera does not end the first's listener
    const auto answered =
        xlsim::pushRaw("127.0.0.1", 8181, "GET /cgi-bin/alarm.cgi?on HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.46");
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->rfind("HTTP/1.1 200 OK", 0), 0u);
    xlsim::pushRaw("127.0.0.1", 8181, "GET /cgi-bin/alarm.cgi?on HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.47");
    EXPECT_EQ(firstPushes, 1);
    EXPECT_EQ(secondPushes, 1);

    // A second source of the first camera hears it too, and keeps hearing once the other is closed.
    std::atomic<int> againPushes{0};
    auto again = make(firstHttp, againPushes);
    ASSERT_TRUE(again->open());
    xlsim::pushRaw("127.0.0.1", 8181, "GET /cgi-bin/alarm.cgi?on HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.46");
    // One push raises both counters, firstPushes from 1 to 2 and againPushes from 0 to 1, as both
    // sources belong to the sender.
    EXPECT_EQ(firstPushes, 2);
    EXPECT_EQ(againPushes, 1);
    a->close();
    xlsim::pushRaw("127.0.0.1", 8181, "GET /cgi-bin/alarm.cgi?on HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.46");
    EXPECT_EQ(firstPushes, 2);
    EXPECT_EQ(againPushes, 2);
    again->close();
    // The second camera's source is still open, so the port goes on answering, but none is left
    // for this sender and the reply is a 404.
    const auto closed =
        xlsim::pushRaw("127.0.0.1", 8181, "GET /cgi-bin/alarm.cgi?on HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.46");
    EXPECT_EQ(againPushes, 2);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->rfind("HTTP/1.1 404", 0), 0u);
}

// A camera's alarm callback that detaches its own source from inside the call while a second push of the
// camera is on its way returns at once, on either server. The gate of each used to know only the last thread
// that delivered, and waited for ever once two deliveries had met.
TEST(PushSources, ACallbackThatDetachesItselfBesideASecondPushReturnsAtOnce) {
    XL_REQUIRE_OWN_NETWORK();
    ASSERT_TRUE(xltest::eventServerListens());
    CHttpClient http(recordOf("127.0.0.48", 80));
    const Kit::Camera camera(http);

    // The state of one round, shared by the test and the two deliveries. The source is the last
    // member and so is destroyed first, while the mutex and condition its callback uses still
    // exist.
    struct Run {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool detached = false;
        std::unique_ptr<Kit::AlarmSource> source;

        // The first push waits a little for the second to be delivered beside it, then detaches.
        void onPush() {
            std::unique_lock lock(mutex);
            if (++entered != 1) {
                changed.notify_all();
                return;
            }
            // The wait is bounded, so the round goes on even if the second push is not delivered
            // beside the first. The predicate also covers a second push that came in before the
            // wait began.
            changed.wait_for(lock, 25ms, [&] { return entered >= 2; });
            // The lock must be free during close(): the second delivery needs it to get through
            // onPush(), and a close that waited for that delivery while holding it would never
            // end.
            lock.unlock();
            source->close();
            lock.lock();
            detached = true;
            changed.notify_all();
        }
    };
    const struct {
        const char* name;
        uint16_t port;
        std::string push;
        std::function<std::unique_ptr<Kit::AlarmSource>(Run&)> source;
    } servers[] = {
        {"8686", 8686, "GET /?DYNA_MT_SIG_127.0.0.48 HTTP/1.1\r\nHost: x\r\n\r\n",
         [&](Run& run) {
             return RPC::makeClosed<Kit::PushSource8686>(camera, "Dynacolor",
                                                         [&run](const std::string&) { run.onPush(); });
         }},
        {"8181", 8181, "GET /cgi-bin/alarm.cgi?on HTTP/1.1\r\nHost: x\r\n\r\n",
         [&](Run& run) {
             return RPC::makeClosed<Kit::PushSource8181>(camera, "/cgi-bin/alarm.cgi?*",
                                                         [&run](const Kit::PushSource8181::Push&) {
                                                             run.onPush();
                                                             return std::string();
                                                         });
         }},
    };
    for (const auto& server : servers) {
        SCOPED_TRACE(server.name);
        // Whether two deliveries really meet depends on timing, so one round proves little and
        // each server gets a hundred.
        for (int i = 0; i < 100; ++i) {
            Run run;
            run.source = server.source(run);
            ASSERT_TRUE(run.source->open());
            std::optional<std::string> replies[2];
            std::thread pushes[2];
            // The index is captured by value because the loop goes on changing it. Each thread
            // writes its own slot of replies, which is read only after the joins, so no lock is
            // needed.
            for (int p = 0; p < 2; ++p)
                pushes[p] = std::thread(
                    [&, p] { replies[p] = xlsim::pushRaw("127.0.0.1", server.port, server.push, "127.0.0.48", 10s); });
            std::unique_lock lock(run.mutex);
            if (!run.changed.wait_for(lock, 5s, [&] { return run.detached; })) {
                // The delivering thread hangs, and nothing in this process would end.
                std::fprintf(stderr, "run %d on %s: the callback did not return from its own detach\n", i, server.name);
                // Leaves without running destructors, which would otherwise have to deal with the
                // source still in its callback and with threads that are not joined.
                std::_Exit(1);
            }
            // The second push may still be on its way into onPush(), which takes this mutex, so
            // joining with it held could block for ever.
            lock.unlock();
            for (auto& push : pushes)
                push.join();
            EXPECT_TRUE(replies[0].has_value() && replies[1].has_value()) << "run " << i;
        }
    }
}

// A brand whose every command is taken.
class CTakingPtz final : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;

protected:
    // Both commands succeed without doing anything, so a false from the control in the memory test
    // cannot come from sending.
    bool send(const Kit::PtzCommand&) override { return true; }
    bool sendStop(const Kit::PtzCommand&) override { return true; }
};

struct PictureHost {
    void onPicture(const Json::Value&, const Quelto::Stream::CMediaFrame&) {}
    Quelto::Snapshot::ISnapManager::PictureProc proc() { return {&PictureHost::onPicture, this}; }
};

// The kit's entries where a brand's host calls come in: each that cannot get its memory answers false once, with
// nothing sent or attached, and the same call made again works.
TEST(OutOfMemory, TheKitsEntriesAnswerFalseOnceAndTheNextCallWorks) {
    xlsim::ScriptedCamera camera("127.0.0.42");
    camera.on("/setup", xlsim::ScriptedReply::text("OK"));
    camera.on("/motion", xlsim::ScriptedReply::text("motion=0\r\n"));
    CHttpClient http(recordOf(camera.address(), camera.port()));

    CTakingPtz ptz(http);
    xltest::expectFailsOnceWithoutMemory("CPtzControl::moveContinuously", [&] {
        return ptz.moveContinuously({0.5f, 0, 0}, 0);
    });
    // Built outside the lambda, so that the memory the command itself takes is not part of the
    // call under test.
    Json::Value zoom;
    zoom["Zoom"]["cmd"] = "Tele";
    xltest::expectFailsOnceWithoutMemory("CPtzControl::start", [&] { return ptz.start(0, zoom); });

    const auto handle = RPC::makeClosed<CPolledHandle>(http);
    Host host;
    xltest::expectFailsOnceWithoutMemory("CEventHandle::attach", [&] { return handle->attach(host.proc()); });
    const std::vector<std::string> targets = camera.targets();
    // The attach was tried more than once, yet the camera saw a single set-up, the one of the call
    // that worked.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/setup"), 1) << "the failed attach opened nothing";
    EXPECT_TRUE(handle->detach(host.proc(), true));

    Kit::CJpegSnapshotManager snapshots(http);
    PictureHost pictures;
    xltest::expectFailsOnceWithoutMemory("CJpegSnapshotManager::attach",
                                         [&] { return snapshots.attach(Json::Value(), pictures.proc()); });
    // A true here shows that the repeated attach really kept the procedure.
    EXPECT_TRUE(snapshots.detach(Json::Value(), pictures.proc()));
}

}  // namespace
