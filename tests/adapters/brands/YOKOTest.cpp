// YOKO's event handle, which no factory offers, made over the camera's client as the host's recorder would:
// the page it polls, the pulses it reports and the readings it refuses.
#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BrandTestSupport.h"
#include "ScriptedCamera.h"
#include "adapters/brands/yoko/YOKO.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IPtz.h"

namespace {

using namespace std::chrono_literals;
using RPC::HttpRtsp::CYoKoEventHandle;
using Events = std::vector<xltest::Event>;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

std::string page(const char* alarmIn, const char* motion, bool withUsb = true) {
    std::string text = std::string("Alarm_in=") + alarmIn + "\r\nMotion_Detection=" + motion + "\r\nSD_Full=0\r\n";
    if (withUsb)
        text += "USB_Full=0\r\n";
    return text + "Local_Flash_Full=0\r\n";
}

TEST(YOKO, ReadsItsEventPage) {
    struct Case {
        std::string body;
        std::optional<CYoKoEventHandle::Reading> reading;
    };
    const Case cases[] = {
        {page("0", "1"), CYoKoEventHandle::Reading{.motion = 1, .alarmIn = 0}},
        {page("1 ", "1abc"), CYoKoEventHandle::Reading{.motion = 1, .alarmIn = 1}},
        {page("10", "x"), CYoKoEventHandle::Reading{.motion = 0, .alarmIn = 0}},
        {page("1", "1", false), std::nullopt},  // USB_Full missing: no reading at all
        {"Alarm_in=1\nMotion_Detection=1\nSD_Full=0\nUSB_Full=0\nLocal_Flash_Full=0", std::nullopt},  // cut short
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto reading = CYoKoEventHandle::parse(c.body);
        ASSERT_EQ(reading.has_value(), c.reading.has_value()) << c.body;
        if (reading) {
            EXPECT_EQ(reading->motion, c.reading->motion) << c.body;
            EXPECT_EQ(reading->alarmIn, c.reading->alarmIn) << c.body;
        }
    }
}

TEST(YOKO, ReportsEachReadingAsAPulseAtEveryPoll) {
    xlsim::ScriptedCamera http("127.0.0.141");
    std::atomic<int> polls{0};
    http.on(CYoKoEventHandle::kEventUri, [&](const xlsim::ScriptedRequest&) {
        const int poll = polls++;
        if (poll == 0)
            return xlsim::ScriptedReply::text("", 500);  // the next poll tries again
        if (poll == 1)
            return xlsim::ScriptedReply::text(page("1", "1"));
        return xlsim::ScriptedReply::text(page("0", "0"));
    });
    RPC::HttpRtsp::initComponentLibrary();
    // For a YOKO camera the host gets its stream, but neither a PTZ control nor an event manager.
    using Quelto::Component::ClassID;
    using Quelto::Component::getComponentInstance;
    using Quelto::Component::ServerInfo;
    Quelto::Component::TComPtr<Quelto::Component::IClient> camera =
        Quelto::Component::createClient(ClassID("YOKO"), xltest::cameraRecord("127.0.0.141", http.port()));
    ASSERT_FALSE(camera.empty());
    EXPECT_FALSE(getComponentInstance<Quelto::Stream::IStreamSource>(ClassID("YOKO.MediaRealStream"), ServerInfo::none,
                                                                     0, Quelto::Stream::StreamType::kStreamMain,
                                                                     std::string())
                     .empty());
    EXPECT_TRUE(getComponentInstance<Quelto::Comm::IPtz>(ClassID("YOKO"), ServerInfo::none, 0).empty());
    EXPECT_TRUE(getComponentInstance<Quelto::Manager::IEventManager>(ClassID("YOKO"), ServerInfo::none).empty());
    CHttpClient client(xltest::cameraRecord("127.0.0.141", http.port()));
    const auto owned = RPC::makeClosed<CYoKoEventHandle>(client);
    CYoKoEventHandle& events = *owned;
    xltest::EventHost host;
    xltest::EventHost other;
    ASSERT_TRUE(events.attach(host.proc()));
    EXPECT_FALSE(events.attach(host.proc()));
    ASSERT_TRUE(events.attach(other.proc()));
    EXPECT_TRUE(events.notify("AlarmLocal", 0, Quelto::Manager::IEventManager::kActionStart, nullptr, nullptr));
    ASSERT_TRUE(host.waitFor(4, 20s));
    // Motion first, then the alarm input, each a start and its stop a second later.
    const Events pulses{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}, {"AlarmLocal", 0, 0}, {"AlarmLocal", 0, 1}};
    EXPECT_EQ(host.events(), pulses);
    ASSERT_TRUE(other.waitFor(4));  // each attached procedure is told in its turn
    EXPECT_EQ(other.events(), pulses);
    EXPECT_EQ(http.targets().front(), CYoKoEventHandle::kEventUri);
    // The first procedure leaves, the other stays and the polling goes on.
    ASSERT_TRUE(events.detach(host.proc(), true));
    const int polled = polls.load();
    EXPECT_TRUE(xltest::waitFor([&] { return polls.load() > polled; }, 10s));
    ASSERT_TRUE(events.detach(other.proc(), true));
    EXPECT_FALSE(events.detach(other.proc(), true));
    const int last = polls.load();
    xltest::waitToSeeNothingHappen(5500ms);
    EXPECT_EQ(polls.load(), last);  // the polling ended with the last procedure
    EXPECT_EQ(host.events(), pulses);
}

TEST(YOKO, AWaitingDetachReturnsOnceItsProcedureHasReturned) {
    xlsim::ScriptedCamera http("127.0.0.142");
    http.on(CYoKoEventHandle::kEventUri, xlsim::ScriptedReply::text(page("0", "1")));
    CHttpClient client(xltest::cameraRecord("127.0.0.142", http.port()));
    const auto owned = RPC::makeClosed<CYoKoEventHandle>(client);
    CYoKoEventHandle& events = *owned;
    // A host procedure that takes its time.
    struct Slow {
        std::atomic<bool> inside{false};
        std::atomic<int> calls{0};
        void onEvent(std::string, int, Quelto::Manager::IEventManager::Action, const Json::Value*, const Json::Value*) {
            inside = true;
            ++calls;
            std::this_thread::sleep_for(400ms);
            inside = false;
        }
    } slow;
    const Quelto::Manager::IEventManager::EventProc proc(&Slow::onEvent, &slow);
    xltest::EventHost other;
    ASSERT_TRUE(events.attach(proc));
    ASSERT_TRUE(events.attach(other.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return slow.inside.load(); }, 10s));
    ASSERT_TRUE(events.detach(proc, true));
    EXPECT_FALSE(slow.inside);
    const int calls = slow.calls;
    // The other procedure still hears the pulse end; the slow one is not called again.
    ASSERT_TRUE(other.waitFor(2, 5s));
    EXPECT_EQ(slow.calls, calls);
    ASSERT_TRUE(events.detach(other.proc(), true));
}

}  // namespace
