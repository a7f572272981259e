// The configuration tables, configuration commands and events of a simulated GB/T 28181 device.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>

#include "ComponentTestSupport.h"
#include "gb28181/signalling/OperHandler.h"
#include "support/Watchdog.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/Time.h"

namespace gbcomp {
namespace {

using Quelto::Manager::IConfigManager;
using Quelto::Manager::IEventManager;

class ConfigEventTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        registerDevice();
        makeClient();
        // The first keepalive brings the status query, whose answer lists the alarm inputs.
        ASSERT_EQ(sim->keepalive(), 200);
        ASSERT_TRUE(xltest::waitFor([] {
            auto device = RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kDeviceId);
            return device && device->getAlarmNum() == 2;
        }));
    }
    // MESSAGEs that hold every one of the texts.
    size_t messagesWithAll(std::initializer_list<std::string> texts) const {
        size_t n = 0;
        for (const auto& message : requests("MESSAGE")) {
            bool all = true;
            for (const auto& text : texts)
                all = all && message.body.find(text) != std::string::npos;
            n += all ? 1 : 0;
        }
        return n;
    }
    static std::string id(const char* value) { return std::string("<DeviceID>") + value + "</DeviceID>"; }

    // A second device, at 127.0.0.2, registered, and the host's client for it (otherClient, by otherRecord).
    std::unique_ptr<xlsim::SimGbDevice> registerOther() {
        xlsim::SimGbConfig config = deviceConfig("127.0.0.2");
        config.deviceId = kOtherId;
        config.channels = {{"34020000001310000003", "east gate"}};
        config.alarmInputs = {};
        auto other = std::make_unique<xlsim::SimGbDevice>(std::move(config));
        if (other->registerWith() != 200 || !xltest::waitFor([&] {
                auto device = RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kOtherId);
                return device && device->getChannelNum() == 1 && device->getCataLogRecvFlag() != 0;
            }))
            return other;
        otherRecord = deviceRecord();
        otherRecord.address = "127.0.0.2";
        otherRecord.deviceId = kOtherId;
        otherClient = Quelto::Component::createClient(Quelto::Component::ClassID("GB28181"), otherRecord);
        return other;
    }
    template <class I>
    Quelto::Component::TComPtr<I> objectOf(const Quelto::Component::ServerInfo& record) {
        return Quelto::Component::getComponentInstance<I>(Quelto::Component::ClassID("GB28181"), record);
    }

    void TearDown() override {
        otherClient.reset();
        ComponentTest::TearDown();
    }

    static constexpr const char* kOtherId = "34020000001320000002";
    Quelto::Component::ServerInfo otherRecord;
    Quelto::Component::TComPtr<Quelto::Component::IClient> otherClient;
};

TEST_F(ConfigEventTest, TablesComeFromTheDevicesAnswers) {
    auto config = object<IConfigManager>("GB28181");
    ASSERT_TRUE(config);

    Json::Value info;
    ASSERT_TRUE(config->getConfig("DeviceInfo[5]", info));
    EXPECT_EQ(info["Manufacturer"].asString(), "Sim");
    EXPECT_EQ(info["MaxCamera"].asInt(), 2);
    EXPECT_TRUE(info["Info"]["Disk"].isMember("Total"));

    Json::Value catalog;
    ASSERT_TRUE(config->getConfig("Catalog", catalog));
    ASSERT_TRUE(catalog.isArray());
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog[1]["DeviceID"].asString(), kChannel2Id);
    EXPECT_EQ(catalog[1]["Name"].asString(), "south gate");
    EXPECT_EQ(catalog[0]["RegisterWay"].asInt(), 1);

    const size_t catalogQueries = messagesWith("<CmdType>Catalog</CmdType>");
    Json::Value second;
    second["RemoteChannel"] = 1;
    ASSERT_TRUE(config->getConfig("Catalog[1]tail", second));
    EXPECT_EQ(second["DeviceID"].asString(), kChannel2Id);
    EXPECT_EQ(second["RemoteChannel"].asInt(), 1) << "the host's keys stay";
    EXPECT_EQ(messagesWith("<CmdType>Catalog</CmdType>"), catalogQueries) << "an item above 0 is read as stored";
    Json::Value missing;
    EXPECT_FALSE(config->getConfig("Catalog[7]", missing));

    Json::Value status;
    ASSERT_TRUE(config->getConfig("DeviceStatus", status));
    EXPECT_EQ(status["Encode"].asInt(), 1);
    EXPECT_EQ(status["Record"].asInt(), 0);
    EXPECT_EQ(status["Online"].asInt(), 1);
    EXPECT_EQ(status["DeviceTime"].asString(), "2014-05-21 15:13:21");
    EXPECT_EQ(status["DeviceID"].asString(), kDeviceId);
    ASSERT_EQ(status["Alarmstatus"].size(), 2u);
    EXPECT_EQ(status["Alarmstatus"][1]["DeviceID"].asString(), kAlarm2Id);
    EXPECT_EQ(status["Alarmstatus"][1]["Status"].asString(), "OFFDUTY");
    Json::Value third;
    EXPECT_FALSE(config->getConfig("DeviceStatus[2]", third));
    EXPECT_TRUE(third.isMember("Encode")) << "what was written before the failure stays";

    const size_t all = requests("MESSAGE").size();
    Json::Value count;
    ASSERT_TRUE(config->getConfig("RemoteChanNum", count));
    EXPECT_EQ(count["ChannelNum"].asInt(), 2);
    EXPECT_EQ(requests("MESSAGE").size(), all) << "the channel count is not asked for";

    for (const char* name : {"Catalog[", "Catalog[1x]", "catalog", "Encode", "Catalog[99999999999]"}) {
        Json::Value table;
        EXPECT_FALSE(config->getConfig(name, table)) << name;
    }
    EXPECT_FALSE(config->getConfig(nullptr, info));
    Json::Value scalar = 5;
    EXPECT_FALSE(config->getConfig("DeviceInfo", scalar)) << "a table of the wrong shape";
}

TEST_F(ConfigEventTest, CommandTablesBecomeDeviceControls) {
    auto config = object<IConfigManager>("GB28181");
    ASSERT_TRUE(config);
    struct Case {
        const char* name;
        const char* table;
        bool accepted;
        std::initializer_list<std::string> sent;
    };
    const Case cases[] = {
        {"MotionDetect[1]", R"({"Enable": true})", true, {id(kChannel2Id), "<GuardCmd>SetGuard</GuardCmd>"}},
        {"Alarm[1]", R"({"Enable": false})", true, {id(kAlarm2Id), "<GuardCmd>ResetGuard</GuardCmd>"}},
        {"RecordMode", R"({"Mode": 0})", true, {id(kChannelId), "<RecordCmd>StopRecord</RecordCmd>"}},
        {"RecordMode[1]", R"({"Mode": 1})", true, {id(kChannel2Id), "<RecordCmd>Record</RecordCmd>"}},
        {"ChannelAlarmReset[1]", R"({"Enable": true})", true, {id(kChannel2Id), "<AlarmCmd>ResetAlarm</AlarmCmd>"}},
        {"OutAlarmReset", R"({"Enable": true})", true, {id(kAlarmId), "<AlarmCmd>ResetAlarm</AlarmCmd>"}},
        {"DeviceControl[3]",
         R"({"Command": "Light", "Enable": "On"})",
         true,
         {id(kDeviceId), "<AuxiliaryID>Light</AuxiliaryID>", "<AuxiliaryCmd>On</AuxiliaryCmd>"}},
        {"RecordMode", R"({"Mode": 2})", false, {}},
        {"RecordMode", R"({"Mode": "1"})", false, {}},
        {"ChannelAlarmReset", R"({"Enable": false})", false, {}},
        {"MotionDetect", R"({"Other": true})", false, {}},
        {"DeviceControl", R"({"Command": "Fan", "Enable": "On"})", false, {}},
        {"recordmode", R"({"Mode": 1})", false, {}},
        {"RecordMode", R"({})", false, {}},
        {"RecordMode", R"(7)", false, {}},
        {"MotionDetect[5]", R"({"Enable": true})", false, {}},  // no such channel: nothing goes out
        {"Alarm[2]", R"({"Enable": true})", false, {}},
        {"MotionDetect[", R"({"Enable": true})", false, {}},
    };
    for (const Case& c : cases) {
        Json::Value table;
        ASSERT_TRUE(Json::Reader().parse(c.table, table)) << c.table;
        const size_t before = requests("MESSAGE").size();
        int result = 77;
        EXPECT_EQ(config->setConfig(c.name, table, result, 0), c.accepted) << c.name << " " << c.table;
        EXPECT_EQ(result, 77);
        if (c.accepted) {
            EXPECT_TRUE(xltest::waitFor([&] { return messagesWithAll(c.sent) == 1; })) << c.name;
        } else {
            // A refusal sends nothing: the next accepted command is the next message.
            EXPECT_EQ(requests("MESSAGE").size(), before) << c.name;
        }
    }
}

struct EventLog {
    struct Event {
        std::string code;
        int index;
        IEventManager::Action action;
        bool withData;
        uint64_t atMs;
    };
    IEventManager::EventProc proc() { return IEventManager::EventProc(&EventLog::onEvent, this); }
    std::vector<Event> events() const {
        std::lock_guard lock(mutex);
        return log;
    }
    void onEvent(std::string code, int index, IEventManager::Action action, const Json::Value* data,
                 const Json::Value*) {
        std::lock_guard lock(mutex);
        log.push_back({code, index, action, data != nullptr, Quelto::Bascor::CTime::getCurrentMilliSecond()});
    }
    mutable std::mutex mutex;
    std::vector<Event> log;
};

TEST_F(ConfigEventTest, AlarmsBeginAndEndWithAResetOfTheirInput) {
    auto events = object<IEventManager>("GB28181");
    ASSERT_TRUE(events);
    EventLog log;
    ASSERT_TRUE(events->attach(log.proc()));
    ASSERT_TRUE(events->attach(log.proc())) << "attached once";

    ASSERT_EQ(sim->alarm(2, kAlarm2Id), 200);
    ASSERT_EQ(sim->alarm(5, kChannel2Id), 200);
    RPC::GB28181::COperHandler::instance()->drainAlarms();
    ASSERT_TRUE(xltest::waitFor([&] { return log.events().size() == 2; }));
    EXPECT_EQ(log.events()[0].code, "AlarmLocal");
    EXPECT_EQ(log.events()[0].index, 1);
    EXPECT_EQ(log.events()[0].action, IEventManager::kActionStart);
    EXPECT_FALSE(log.events()[0].withData);
    EXPECT_EQ(log.events()[1].code, "VideoMotion");
    EXPECT_EQ(log.events()[1].index, 1);

    // Both are over after 5 s, told apart by 500 ms, and the device resets each input.
    Quelto::Bascor::Testing::advanceClock(6100);
    ASSERT_TRUE(xltest::waitFor([&] { return log.events().size() == 4; }));
    const auto all = log.events();
    EXPECT_EQ(all[2].code, "AlarmLocal");
    EXPECT_EQ(all[2].action, IEventManager::kActionStop);
    EXPECT_TRUE(all[2].withData);
    EXPECT_EQ(all[3].code, "VideoMotion");
    EXPECT_GE(all[3].atMs - all[2].atMs, 500u);
    EXPECT_TRUE(xltest::waitFor([&] {
        return messagesWithAll({id(kAlarm2Id), "<AlarmCmd>ResetAlarm</AlarmCmd>"}) == 1;
    }));
    EXPECT_TRUE(xltest::waitFor([&] {
        return messagesWithAll({id(kChannel2Id), "<AlarmCmd>ResetAlarm</AlarmCmd>"}) == 1;
    }));

    // What the host itself notifies is ended and reset alike.
    EXPECT_TRUE(events->notify("Tel", 0, IEventManager::kActionStart, nullptr, nullptr));
    Quelto::Bascor::Testing::advanceClock(6100);
    EXPECT_TRUE(xltest::waitFor([&] {
        return messagesWithAll({id(kChannelId), "<AlarmCmd>ResetAlarm</AlarmCmd>"}) == 1;
    }));
    EXPECT_TRUE(events->detach(log.proc(), true)) << "before the log goes";
}

TEST_F(ConfigEventTest, TheFirstProcedureOpensTheAlarmsAndTheLastClosesThem) {
    auto events = object<IEventManager>("GB28181");
    EventLog first, second;
    ASSERT_TRUE(events->attach(first.proc()));
    ASSERT_TRUE(events->attach(second.proc()));
    EXPECT_TRUE(events->detach(EventLog().proc(), true)) << "not attached: nothing changes";
    {
        // Five places: a sixth procedure is refused, and the others keep theirs.
        EventLog more[3];
        for (auto& log : more)
            ASSERT_TRUE(events->attach(log.proc()));
        EventLog sixth;
        EXPECT_FALSE(events->attach(sixth.proc()));
        for (auto& log : more)
            EXPECT_TRUE(events->detach(log.proc(), true));
    }
    EXPECT_TRUE(events->detach(first.proc(), true));
    ASSERT_EQ(sim->alarm(1, kDeviceId), 200);
    RPC::GB28181::COperHandler::instance()->drainAlarms();
    ASSERT_TRUE(xltest::waitFor([&] { return second.events().size() == 1; }));
    EXPECT_TRUE(first.events().empty());
    EXPECT_EQ(second.events()[0].code, "Tel");

    // The device leaves; the last procedure still detaches, and the device's alarms reach it no more.
    ASSERT_EQ(sim->registerWith(0), 200);
    ASSERT_TRUE(xltest::waitFor([] { return !RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kDeviceId); }));
    EXPECT_TRUE(events->detach(second.proc(), true));
    EXPECT_FALSE(events->attach(first.proc())) << "no device to attach to";
    ASSERT_EQ(sim->registerWith(), 200);
    ASSERT_TRUE(
        xltest::waitFor([] { return RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kDeviceId) != nullptr; }));
    ASSERT_EQ(sim->alarm(1, kDeviceId), 200);
    RPC::GB28181::COperHandler::instance()->drainAlarms();
    EXPECT_EQ(second.events().size(), 1u);
}

// A host that reacts to an alarm from inside its callback: it opens the channel's stream and reads the device's
// information, both of which wait for the device's answer over SIP, which the alarm must not hold up.
struct ReactingHost {
    IEventManager::EventProc proc() { return IEventManager::EventProc(&ReactingHost::onEvent, this); }
    void onEvent(std::string, int index, IEventManager::Action action, const Json::Value*, const Json::Value*) {
        if (action != IEventManager::kActionStart)
            return;
        Json::Value info;
        const bool read = config->getConfig("DeviceInfo", info) && info["Manufacturer"].asString() == "Sim";
        const bool started = stream->start(sink.proc());
        std::lock_guard lock(mutex);
        results.push_back({index, read, started});
    }
    struct Result {
        int index;
        bool read;
        bool started;
    };
    std::vector<Result> taken() {
        std::lock_guard lock(mutex);
        return results;
    }
    Quelto::Component::TComPtr<IConfigManager> config;
    Quelto::Component::TComPtr<Quelto::Stream::IStreamSource> stream;
    FrameSink sink;
    std::mutex mutex;
    std::vector<Result> results;
};

TEST_F(ConfigEventTest, AnAlarmCallbackMayStartAStreamAndReadTheDevicesTables) {
    ASSERT_TRUE(client->login());
    auto events = object<IEventManager>("GB28181");
    ReactingHost host;
    host.config = object<IConfigManager>("GB28181");
    host.stream =
        object<Quelto::Stream::IStreamSource>("GB28181.MediaRealStream", 1, Quelto::Media::kStreamMain, std::string());
    ASSERT_TRUE(events && host.config && host.stream);
    ASSERT_TRUE(events->attach(host.proc()));

    // While the callback waits, the same device's next alarm and keepalive are still handled.
    ASSERT_EQ(sim->alarm(5, kChannel2Id), 200);
    ASSERT_EQ(sim->alarm(5, kChannelId), 200);
    EXPECT_EQ(sim->keepalive(), 200);
    EXPECT_TRUE(xltest::waitFor([&] { return host.taken().size() == 2; }, 10s));
    EXPECT_TRUE(events->detach(host.proc(), true));
    ASSERT_EQ(host.taken().size(), 2u);
    for (const auto& result : host.taken()) {
        EXPECT_TRUE(result.read) << result.index;
        EXPECT_TRUE(result.started) << result.index;
    }
    EXPECT_EQ(host.taken()[0].index, 1) << "one device's alarms in their order";
    EXPECT_EQ(requests("INVITE").size(), 1u) << "the second start shares the open stream";
    EXPECT_TRUE(host.stream->stop(host.sink.proc()));
}

// The host's procedure on one device: it counts the alarms that begin and does what the test gave it, from inside
// the call. The action is set while no alarm is on its way.
struct AlarmedHost {
    IEventManager::EventProc proc() { return IEventManager::EventProc(&AlarmedHost::onEvent, this); }
    void onEvent(std::string, int, IEventManager::Action action, const Json::Value*, const Json::Value*) {
        if (action != IEventManager::kActionStart)
            return;
        ++heard;
        if (onAlarm)
            onAlarm();
    }
    std::atomic<int> heard{0};
    std::function<void()> onAlarm;
};

// Two devices alarm at once, told on two alarm workers, and the callback of each lets go of the other device's
// only procedure, so that the other's manager takes its registration back: that removal waited for the alarm
// being told to the other device on the other worker, whose callback was waiting in turn, and neither device's
// alarms reached the host again. The callbacks meet before they let go, so that the detaches cross every time;
// a hang ends the process (the watchdog) rather than the test's wait.
TEST_F(ConfigEventTest, CallbacksThatLetGoOfEachOthersDeviceReturnAtOnce) {
    auto other = registerOther();
    ASSERT_TRUE(otherClient);

    struct Side {
        xlsim::SimGbDevice& device;
        const char* deviceId;
        Quelto::Component::TComPtr<IEventManager> events;
        AlarmedHost host;
    };
    Side sides[] = {
        {*sim, kDeviceId, objectOf<IEventManager>(deviceRecord()), {}},
        {*other, kOtherId, objectOf<IEventManager>(otherRecord), {}},
    };
    ASSERT_TRUE(sides[0].events && sides[1].events);
    const auto alarmBoth = [&] {
        for (Side& side : sides)
            ASSERT_EQ(side.device.alarm(1, side.deviceId), 200);
    };

    xltest::Watchdog watchdog;
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    std::vector<xltest::Watchdog::Clock::duration> took;
    for (const bool waiting : {false, true}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(waiting ? "detach(proc, true)" : "detach(proc, false)") + ", round " +
                         std::to_string(round));
            inside = 0;
            took.clear();
            for (int i = 0; i < 2; ++i) {
                Side& otherSide = sides[1 - i];
                sides[i].host.onAlarm = [&, i] {
                    std::unique_lock lock(mutex);
                    ++inside;
                    changed.notify_all();
                    changed.wait_for(lock, 2s, [&] { return inside >= 2; });
                    lock.unlock();
                    const std::string what =
                        "the detach of " + std::string(otherSide.deviceId) + " by " + sides[i].deviceId;
                    const auto duration =
                        watchdog.time(what, [&] { otherSide.events->detach(otherSide.host.proc(), waiting); });
                    lock.lock();
                    took.push_back(duration);
                    changed.notify_all();
                };
                ASSERT_TRUE(sides[i].events->attach(sides[i].host.proc()));
            }
            alarmBoth();
            {
                std::unique_lock lock(mutex);
                ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return took.size() == 2; }));
                EXPECT_EQ(inside, 2) << "the alarms were told one after the other: the detaches did not cross";
                for (const auto duration : took)
                    EXPECT_LT(duration, 2s);
            }
            RPC::GB28181::COperHandler::instance()->drainAlarms();

            // Both devices' alarms reach the host again.
            for (Side& side : sides) {
                side.host.onAlarm = nullptr;
                ASSERT_TRUE(side.events->attach(side.host.proc()));
            }
            const int heard[] = {sides[0].host.heard, sides[1].host.heard};
            alarmBoth();
            for (int i = 0; i < 2; ++i)
                EXPECT_TRUE(xltest::waitFor([&] { return sides[i].host.heard > heard[i]; })) << sides[i].deviceId;
            for (Side& side : sides)
                EXPECT_TRUE(side.events->detach(side.host.proc(), true));
        }
    }
}

// A device's manager let go from inside another device's callback while its own alarm is still being told, on the
// other worker: the detach returns at once, and the host's destruction of that manager then waits for the alarm,
// which would otherwise run on in a manager gone.
TEST_F(ConfigEventTest, AManagerLetGoFromACallbackGoesOnlyOnceItsAlarmUnderWayHasEnded) {
    auto other = registerOther();
    ASSERT_TRUE(otherClient);
    auto events = objectOf<IEventManager>(deviceRecord());
    auto otherEvents = objectOf<IEventManager>(otherRecord);
    ASSERT_TRUE(events && otherEvents);

    xltest::Watchdog watchdog;
    AlarmedHost host, otherHost;
    std::promise<void> held, release;
    otherHost.onAlarm = [&, released = release.get_future().share()] {
        held.set_value();
        released.wait();
    };
    std::promise<xltest::Watchdog::Clock::duration> letGo;
    host.onAlarm = [&] {
        letGo.set_value(
            watchdog.time("the detach of the held device", [&] { otherEvents->detach(otherHost.proc(), true); }));
    };
    ASSERT_TRUE(events->attach(host.proc()));
    ASSERT_TRUE(otherEvents->attach(otherHost.proc()));
    ASSERT_EQ(other->alarm(1, kOtherId), 200);
    ASSERT_EQ(held.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_EQ(sim->alarm(1, kDeviceId), 200);
    auto took = letGo.get_future();
    ASSERT_EQ(took.wait_for(10s), std::future_status::ready);
    EXPECT_LT(took.get(), 2s);

    auto destroyed = std::async(std::launch::async, [&] {
        watchdog.time("the destruction of the held device's manager", [&] {
            otherEvents.reset();
            otherClient.reset();
        });
    });
    EXPECT_EQ(destroyed.wait_for(300ms), std::future_status::timeout) << "gone while its alarm is being told";
    release.set_value();
    destroyed.get();
    EXPECT_EQ(otherHost.heard, 1);
    EXPECT_TRUE(events->detach(host.proc(), true));
}

}  // namespace
}  // namespace gbcomp
