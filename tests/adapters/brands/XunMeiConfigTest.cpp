// XunMei's alarm records and configuration tables through its class IDs, as a host reaches them: the records
// on the camera's port 7070, and each table read from replies such as the camera gives and written with the
// exact request, against the scripted camera.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "AlarmPort.h"
#include "BrandTestSupport.h"
#include "ScriptedCamera.h"
#include "adapters/brands/xunmei/Xunmei.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using Quelto::Manager::IEventManager;
using RPC::HttpRtsp::CXunMeiEventHandle;
using xltest::Call;
using xltest::runTable;
using Strings = std::vector<std::string>;
using Events = std::vector<xltest::Event>;
using Clock = std::chrono::steady_clock;

// The comma expression makes a bool out of a call, so the log folder is set while the statics are
// initialised, before a test body can log. Nothing reads the constant afterwards.
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// One alarm record of the camera: the type at offset 4, little-endian, and filler elsewhere.
std::string record(uint32_t type, char filler = '\x5a') {
    // The default filler is not zero, so a type read from the wrong offset, or read too wide, does
    // not pass for a valid small number.
    std::string bytes(CXunMeiEventHandle::kRecordSize, filler);
    // The low byte goes first: type 1 gives 01 00 00 00 at offsets 4 to 7, and type 256 gives 00
    // 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<char>(type >> (8 * i) & 0xff);
    return bytes;
}

// A host's procedure that also keeps when each event came.
class TimedHost {
public:
    // The test thread reads the lists while events are still coming in, so all access goes through
    // the mutex. The action is kept as its integer value, which is what the expected lists
    // compare.
    void onEvent(std::string code, int index, IEventManager::Action action, const Json::Value* data,
                 const Json::Value* extra) {
        // One lock covers both appends, so entry i of m_events and entry i of m_times belong to
        // the same event.
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(code, index, static_cast<int>(action));
        m_times.push_back(Clock::now());
        m_nullData = m_nullData && data == nullptr && extra == nullptr;
    }
    // This builds a new value on each call, yet the tests expect a second attach to be refused and
    // detach to find the first one: a procedure is matched by its object and method. It holds a
    // plain pointer to this host, so the host must be detached before it goes out of scope.
    IEventManager::EventProc proc() { return {&TimedHost::onEvent, this}; }
    Events events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<Clock::time_point> times() const {
        std::lock_guard lock(m_mutex);
        return m_times;
    }
    // True also when no event has come, so it says something only after waitFor has succeeded.
    bool nullData() const {
        std::lock_guard lock(m_mutex);
        return m_nullData;
    }
    // Succeeds as soon as at least count events are there, so it cannot show that there were too
    // many. A test that needs the exact number waits a little longer and then compares the whole
    // list.
    bool waitFor(size_t count, std::chrono::milliseconds timeout) const {
        return xltest::waitFor([&] { return events().size() >= count; }, timeout);
    }

private:
    mutable std::mutex m_mutex;
    Events m_events;
    std::vector<Clock::time_point> m_times;
    bool m_nullData = true;
};

TEST(XunMeiEvents, TheTypeAtOffsetFourNamesTheEvent) {
    // The type counts as all four bytes. 256 is stored as 00 01 00 00 and 0x01000000 as 00 00 00
    // 01, so a reader that took fewer bytes or the opposite byte order could see 1 in them. The
    // zero filler shows that the other bytes do not matter, and the record cut to 107 bytes gets
    // no name although its type field is whole.
    const std::pair<std::string, std::string_view> cases[] = {
        {record(1), "MoveDetection"},
        {record(2), "AlarmLocal"},
        {record(0), ""},
        {record(3), ""},
        {record(256), ""},
        {record(0x01000000), ""},
        {record(1, '\0'), "MoveDetection"},
        {record(2).substr(0, 107), ""},
    };
    for (const auto& [bytes, code] : cases)
        EXPECT_EQ(CXunMeiEventHandle::codeOf(bytes), code) << bytes.size();
}

TEST(XunMeiEvents, RecordsInPiecesOrTogetherAreOneSecondPulsesOneAfterTheOther) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.141");
    // The alarm port number is fixed by the handle, so tests are kept apart by their loopback
    // address and not by the port.
    xltest::AlarmPort port("127.0.0.141", CXunMeiEventHandle::kAlarmPort);
    // The address is given only here. The event manager is then asked for with ServerInfo::none,
    // so the client must exist first, and it is held until the test ends.
    TComPtr<IClient> client = createClient(ClassID("Xunmei"), xltest::cameraRecord("127.0.0.141", http.port()));
    auto events = getComponentInstance<IEventManager>(ClassID("Xunmei"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    TimedHost host;
    ASSERT_TRUE(events->attach(host.proc()));
    // The same procedure is refused while it is attached, and the check below still counts a
    // single connection to the alarm port.
    EXPECT_FALSE(events->attach(host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return port.accepted() == 1; }));
    // The host's own notify reaches nobody.
    EXPECT_TRUE(events->notify("MoveDetection", 0, IEventManager::kActionStart, nullptr, nullptr));

    // A record cut in two by the network, then three together, of which the middle one reports nothing.
    const std::string first = record(1);
    // The first 40 bytes already hold the type at offset 4. The pause lets them arrive as a read
    // of their own, so the handle has to keep them and wait for the rest before it reports
    // anything.
    port.send(first.substr(0, 40));
    std::this_thread::sleep_for(400ms);
    port.send(first.substr(40));
    // The three records arrive back to back. The middle one must be consumed whole although it has
    // no name, or the third would be read from the wrong offset.
    port.send(record(2) + record(7) + record(1, '\x01'));
    // Three of the four records report, each with a start and a stop, which makes six events. The
    // pulses follow one another at about a second each, so eight seconds leaves ample room.
    ASSERT_TRUE(host.waitFor(6, 8s));
    // Gives a seventh event the time to show up before the exact comparison.
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_EQ(host.events(), (Events{{"MoveDetection", 0, 0},
                                     {"MoveDetection", 0, 1},
                                     {"AlarmLocal", 0, 0},
                                     {"AlarmLocal", 0, 1},
                                     {"MoveDetection", 0, 0},
                                     {"MoveDetection", 0, 1}}));
    EXPECT_TRUE(host.nullData());
    const auto times = host.times();
    // Even entries are starts and the odd ones after them stops, so the step of two measures one
    // pulse at a time. The bound of 950 ms allows 50 ms of timer slack on a one-second pulse.
    for (size_t i = 0; i + 1 < times.size(); i += 2)
        EXPECT_GE(times[i + 1] - times[i], 950ms) << i;
    EXPECT_TRUE(events->detach(host.proc(), true));
    EXPECT_FALSE(events->detach(host.proc(), true));
}

TEST(XunMeiEvents, ACameraNotUpOrThatClosesIsAskedAgainAfterFiveSecondsWithANewRecord) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.142");
    TComPtr<IClient> client = createClient(ClassID("Xunmei"), xltest::cameraRecord("127.0.0.142", http.port()));
    auto events = getComponentInstance<IEventManager>(ClassID("Xunmei"), ServerInfo::none);
    TimedHost host;
    // Nothing listens yet: the handle waits for the camera.
    const auto attached = Clock::now();
    // Attaching succeeds with nobody on the alarm port: the connection is made later and its
    // failure is not the host's concern.
    ASSERT_TRUE(events->attach(host.proc()));
    std::this_thread::sleep_for(500ms);
    // The port opens half a second after the first attempt, so the handle can find it only on its
    // next one, about five seconds after attaching. The lower bound below leaves 100 ms of slack.
    xltest::AlarmPort port("127.0.0.142", CXunMeiEventHandle::kAlarmPort);
    ASSERT_TRUE(xltest::waitFor([&] { return port.accepted() == 1; }, 8s));
    EXPECT_GT(Clock::now() - attached, 4900ms);

    // Part of a record, then the camera drops the connection: the part is not the start of the next one.
    port.send(record(1).substr(0, 50));
    std::this_thread::sleep_for(300ms);
    // About 0.3 seconds have passed since the connection was made. After the quiet 3 seconds the
    // count is near 3.3, still short of five, and the next wait of up to 5 seconds spans the
    // moment of the retry.
    port.closeClient();
    xltest::waitToSeeNothingHappen(3s);
    EXPECT_EQ(port.accepted(), 1);  // not before five seconds since the last attempt
    ASSERT_TRUE(xltest::waitFor([&] { return port.accepted() == 2; }, 5s));
    // Were the 50 bytes kept from the old connection, the type at offset 4 would still be that of
    // record(1) and the host would see MoveDetection. AlarmLocal alone proves the buffer was
    // dropped.
    port.send(record(2));
    ASSERT_TRUE(host.waitFor(2, 5s));
    EXPECT_EQ(host.events(), (Events{{"AlarmLocal", 0, 0}, {"AlarmLocal", 0, 1}}));
    EXPECT_TRUE(events->detach(host.proc(), true));
}

// ---- Configuration

const std::string kLogin = "/cgi-bin/login.cgi?username=root&password=pa%20ss";
const std::string kVideo = "/cgi-bin/videoparam.cgi?action=get&group=video";
// Ends with the ampersand so that a test can append either the exact fields it expects or a star,
// which matches any set request.
const std::string kSet = "/cgi-bin/videoparam.cgi?action=set&group=video&";

// A video group as the camera writes it: its current frame rate, and each stream's codec, size, rate control
// and average bit rate in bits per second.
std::string videoReply(const std::string& mainSize = "1920x1080", const std::string& secondSize = "352x240",
                       bool withModes = true, bool withQuality = true) {
    // The main and second tags occur twice in the reply, once under venc with codec and size and
    // once under param with the rates, so the enclosing section decides which one is meant.
    const auto stream = [&](const char* tag, const std::string& codec, const std::string& size) {
        return std::string("<") + tag + ">\n<enc_type>" + codec + "</enc_type>\n<resolution current=\"true\">" + size +
               "</resolution>\n</" + tag + ">\n";
    };
    // The list of modes and the mode in use share one element name, and only the current attribute
    // tells them apart. A reader that took the first match would get "CBR,VBR" as the mode. The
    // frame rate below is written the same way, with the list "25,30" ahead of the current 25.
    const auto param = [&](const char* tag, const char* mode, const char* rate) {
        return std::string("<") + tag + ">\n" + (withModes ? "<bitrate_control>CBR,VBR</bitrate_control>\n" : "") +
               "<bitrate_control current=\"true\">" + mode + "</bitrate_control>\n<average_bitrate>" + rate +
               "</average_bitrate>\n</" + tag + ">\n";
    };
    return "<video>\n<vin>\n<framerate>25,30</framerate>\n<framerate current=\"true\">25</framerate>\n</vin>\n"
           "<venc>\n" +
           stream("main", "H264", mainSize) + stream("second", "MJPEG", secondSize) + "</venc>\n<param>\n" +
           param("main", "CBR", "4194304") + param("second", "VBR", "1000") + "</param>\n" +
           (withQuality ? "<quality>3</quality>\n" : "") + "</video>\n";
}

// A scripted camera that accepts everything, with a client and configuration manager on it. Tests
// then script the same pattern again to change a single reply. Members are destroyed in reverse
// order, so the manager and the client go before the camera they talk to.
struct XunMeiCamera {
    explicit XunMeiCamera(const char* address) : http(address) {
        http.on("/cgi-bin/login.cgi*", xlsim::ScriptedReply::text("<login>ok</login>"));
        http.on("/cgi-bin/date.cgi*", xlsim::ScriptedReply::text("<date>ok</date>"));
        http.on(kSet + "*", xlsim::ScriptedReply::text("<set>ok</set>"));
        http.on(kVideo, xlsim::ScriptedReply::text(videoReply()));
        // The library is initialised before the first class ID is used.
        RPC::HttpRtsp::initComponentLibrary();
        client = createClient(ClassID("Xunmei"), xltest::cameraRecord(address, http.port()));
        config = getComponentInstance<IConfigManager>(ClassID("Xunmei"), ServerInfo::none);
    }
    // Only the success flag matters to the tests, so the result code that setConfig fills in is
    // dropped.
    bool set(const char* name, const Json::Value& table) {
        int result = 0;
        return config->setConfig(name, table, result, 0);
    }
    xlsim::ScriptedCamera http;
    TComPtr<IClient> client;
    TComPtr<IConfigManager> config;
};

TEST(XunMeiConfig, BaseReadsTheDeviceIndexAsTheModel) {
    XunMeiCamera camera("127.0.0.143");
    ASSERT_FALSE(camera.config.empty());
    camera.http.on("/cgi-bin/serverreport.cgi?action=get",
                   xlsim::ScriptedReply::text("<report>\n<DeviceIndex>F23W</DeviceIndex>\n</report>\n"));
    Json::Value base;
    ASSERT_TRUE(camera.config->getConfig("ALL", base));
    EXPECT_EQ(base["Manufacturer"], "XunMei");
    EXPECT_EQ(base["ModelName"], "F23W");
    EXPECT_EQ(base.size(), 2u);
    std::string model;
    // The read also stores the model in the base information kept per address, where the
    // Capability read looks for it.
    ASSERT_TRUE(RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.143")->GetModelName(model));
    EXPECT_EQ(model, "F23W");

    // Without the element the model is null, and the read still counts.
    camera.http.on("/cgi-bin/serverreport.cgi?action=get", xlsim::ScriptedReply::text("<report></report>"));
    Json::Value bare;
    ASSERT_TRUE(camera.config->getConfig("Base", bare));
    EXPECT_TRUE(bare["ModelName"].isNull());
    EXPECT_EQ(bare["Manufacturer"], "XunMei");
    // An empty reply, or an error status, is no read.
    camera.http.on("/cgi-bin/serverreport.cgi?action=get", xlsim::ScriptedReply::text(""));
    EXPECT_FALSE(camera.config->getConfig("Base", bare));
    // The body is not empty this time, so the status alone makes the read fail.
    camera.http.on("/cgi-bin/serverreport.cgi?action=get", xlsim::ScriptedReply::text("<x/>", 500));
    EXPECT_FALSE(camera.config->getConfig("Base", bare));
}

TEST(XunMeiConfig, EveryWriteLogsInFirstAndTheClockIsSetAsTheCameraWritesIt) {
    XunMeiCamera camera("127.0.0.144");
    Json::Value time;
    // The fields are strings without leading zeros. The request expects them padded to two digits,
    // so month "5" goes as 05 and hour "9" as 09, while the year is never padded.
    time["Date"]["Year"] = "2014";
    time["Date"]["Month"] = "5";
    time["Date"]["Day"] = "21";
    time["Time"]["Hour"] = "9";
    time["Time"]["Minute"] = "5";
    time["Time"]["Second"] = "7";
    Json::Value shortYear = time;
    shortYear["Date"]["Year"] = "14";
    Json::Value badHour = time;
    // Pasted into the query as it stands, this value would add a parameter of its own. The field
    // check runs after the login, so the login is the only request seen.
    badHour["Time"]["Hour"] = "9&x=1";
    const std::string date = "/cgi-bin/date.cgi?action=set&actname=manual&datetime=";
    // Each row holds a name, the call, the result it must give and the complete list of requests
    // in order. An unknown table is turned down before the login and sends nothing, whereas
    // ChannelTitle logs in, sends nothing more and still succeeds.
    runTable(
        camera.http,
        {
            {"TimeSync", [&] { return camera.set("TimeSync", time); }, true, {kLogin, date + "2014-05-21-09-05-07"}},
            {"a short year goes as it is",
             [&] { return camera.set("TimeSync", shortYear); },
             true,
             {kLogin, date + "14-05-21-09-05-07"}},
            {"a field that is not digits", [&] { return camera.set("TimeSync", badHour); }, false, {kLogin}},
            {"ChannelTitle does nothing", [&] { return camera.set("ChannelTitle", Json::Value()); }, true, {kLogin}},
            {"a table it does not write", [&] { return camera.set("VideoColor", Json::Value()); }, false, {}},
            {"TimeSync is not read",
             [&] {
                 Json::Value t;
                 return camera.config->getConfig("TimeSync", t);
             },
             false,
             {}},
        });

    // The camera refuses the login with an error element, an empty body or a status: nothing else is sent.
    const std::pair<const char*, xlsim::ScriptedReply> refusals[] = {
        {"error element", xlsim::ScriptedReply::text("<error>bad password</error>")},
        {"empty body", xlsim::ScriptedReply::text("")},
        {"status 401", xlsim::ScriptedReply::text("<login/>", 401)},
    };
    // Scripting the login again replaces the previous reply. The requests are cleared each round,
    // so the comparison shows that the date request never followed a refused login.
    for (const auto& [what, reply] : refusals) {
        camera.http.on("/cgi-bin/login.cgi*", reply);
        camera.http.clearRequests();
        EXPECT_FALSE(camera.set("TimeSync", time)) << what;
        EXPECT_EQ(camera.http.targets(), Strings{kLogin}) << what;
    }

    // A clock reply with an error element is a refusal; one whose element is not closed is not.
    camera.http.on("/cgi-bin/login.cgi*", xlsim::ScriptedReply::text("<login>ok</login>"));
    camera.http.on("/cgi-bin/date.cgi*", xlsim::ScriptedReply::text("<error>no</error>"));
    EXPECT_FALSE(camera.set("TimeSync", time));
    // The refusal is recognised only by a complete error element. An unclosed one is just a body
    // that is not empty, which counts as accepted.
    camera.http.on("/cgi-bin/date.cgi*", xlsim::ScriptedReply::text("<error>no"));
    EXPECT_TRUE(camera.set("TimeSync", time));
    camera.http.on("/cgi-bin/date.cgi*", xlsim::ScriptedReply::text(""));
    EXPECT_FALSE(camera.set("TimeSync", time));
}

// Builds an Encode table as a host would send it, with bit rates in kilobits. The extra stream is
// present even when it is off, because a table without it is refused, and it carries no FPS since
// the camera has a single frame rate, taken from the main stream.
Json::Value encodeTable(int width, int height, bool extraOn, int extraWidth = 352, int extraHeight = 240, int fps = 25,
                        const char* compression = "H.264", const char* mode = "CBR") {
    Json::Value table;
    Json::Value& main = table["Encode"][0]["MainFormat"][0];
    main["VideoEnable"] = true;
    main["Video"]["Width"] = width;
    main["Video"]["Height"] = height;
    main["Video"]["FPS"] = fps;
    main["Video"]["BitRate"] = 4096;
    main["Video"]["Compression"] = compression;
    main["Video"]["BitRateControl"] = mode;
    Json::Value& extra = table["Encode"][0]["ExtraFormat"][0];
    extra["VideoEnable"] = extraOn;
    extra["Video"]["Width"] = extraWidth;
    extra["Video"]["Height"] = extraHeight;
    extra["Video"]["BitRate"] = 512;
    extra["Video"]["Compression"] = "MJPEG";
    extra["Video"]["BitRateControl"] = "VBR";
    return table;
}

TEST(XunMeiConfig, EncodeIsReadFromTheVideoGroupAndWrittenBackAsItWas) {
    XunMeiCamera camera("127.0.0.145");
    Json::Value table;
    // A member from another table shows that the read adds Encode to what is there and does not
    // replace the whole value.
    table["Other"] = 1;
    ASSERT_TRUE(camera.config->getConfig("Encode", table));
    EXPECT_EQ(table["Other"], 1);
    const Json::Value& main = table["Encode"][0]["MainFormat"][0];
    EXPECT_TRUE(main["VideoEnable"].asBool());
    EXPECT_EQ(main["Video"]["Compression"], "H264");  // the camera's own word
    EXPECT_EQ(main["Video"]["Width"].asUInt(), 1920u);
    EXPECT_EQ(main["Video"]["Height"].asUInt(), 1080u);
    EXPECT_EQ(main["Video"]["BitRateControl"], "CBR");
    // 4194304 bits per second divided by 1024 is 4096.
    EXPECT_EQ(main["Video"]["BitRate"], 4096);
    EXPECT_EQ(main["Video"]["FPS"], 25);
    const Json::Value& extra = table["Encode"][0]["ExtraFormat"][0];
    EXPECT_EQ(extra["Video"]["Compression"], "MJPEG");
    EXPECT_EQ(extra["Video"]["Width"].asUInt(), 352u);
    EXPECT_EQ(extra["Video"]["Height"].asUInt(), 240u);
    EXPECT_EQ(extra["Video"]["BitRate"], 0);  // 1000 bits per second is less than one kilobit
    // Both streams report the one current frame rate of the video input.
    EXPECT_EQ(extra["Video"]["FPS"], 25);
    EXPECT_EQ(extra["Video"]["BitRateControl"], "VBR");
    Json::Value cached;
    // The cached copy equals the whole table, with the unrelated member included.
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.145")->GetCurVideoEncInfo(cached);
    EXPECT_EQ(cached, table);

    // Written back, the camera gets its own settings again (the bit rates in whole kilobits).
    camera.http.clearRequests();
    ASSERT_TRUE(camera.set("Encode", table));
    // 4096 kilobits times 1024 gives 4194304 again. The second stream had 1000 bits per second,
    // which was read as 0, so 0 is what goes back. The read's "H264" is accepted on the way out
    // just like "H.264".
    EXPECT_EQ(camera.http.targets(),
              (Strings{kLogin, kSet + "mainstream=H264&enc_main_resolution=1920x1080&main_average_bitrate=4194304"
                                      "&main_bitrate_mode=CBR&Vin_framerate=25&secondstream=MJPEG"
                                      "&enc_second_resolution=352x240&second_average_bitrate=0"
                                      "&second_bitrate_mode=VBR"}));

    // Replies that lack a part the camera always sends are no read, and leave the table as it was.
    const std::pair<const char*, std::string> broken[] = {
        {"no list of rate-control modes", videoReply("1920x1080", "352x240", false)},
        {"no quality", videoReply("1920x1080", "352x240", true, false)},
        {"empty", ""},
    };
    // Without the list of modes the current mode is still in the reply, and the read fails all the
    // same. Each round works on a copy, so the comparison catches a table that was half filled
    // before the failure.
    for (const auto& [what, reply] : broken) {
        camera.http.on(kVideo, xlsim::ScriptedReply::text(reply));
        Json::Value kept = table;
        EXPECT_FALSE(camera.config->getConfig("Encode", kept)) << what;
        EXPECT_EQ(kept, table) << what;
    }
}

TEST(XunMeiConfig, EncodeWritesTheCamerasStepsAndSizes) {
    XunMeiCamera camera("127.0.0.146");
    // Stops right after "Vin_framerate=", so each row appends just the rate it expects.
    const std::string main1080 = kSet +
                                 "mainstream=H264&enc_main_resolution=1920x1080&main_average_bitrate=4194304"
                                 "&main_bitrate_mode=CBR&Vin_framerate=";
    // The extra stream's 512 kilobits are 512 * 1024 = 524288 bits per second.
    const auto second = [](const char* size) {
        return std::string("&secondstream=MJPEG&enc_second_resolution=") + size +
               "&second_average_bitrate=524288&second_bitrate_mode=VBR";
    };
    // The table is captured by value because the temporary passed in is gone by the time the row
    // runs. The camera outlives the rows and is captured by reference.
    const auto set = [&](const Json::Value& table) { return [&camera, table] { return camera.set("Encode", table); }; };
    // A frame rate is raised to the next step the camera has: 12 to 15, 22 to 24, 27 to 30, and 0
    // to the lowest, 5. Above the steps it is left alone, as with 60. Sizes depend on the pair:
    // 704x576 is sent as 720x576, but as 720x480 for a second stream beside 1080p, and beside a
    // main D1 even a 352x288 second stream becomes 720x480. With the extra stream off its size is
    // not looked at, so 0x0 does no harm.
    runTable(
        camera.http,
        {
            {"main stream alone", set(encodeTable(1920, 1080, false)), true, {kLogin, main1080 + "25"}},
            {"12 fps goes as 15", set(encodeTable(1920, 1080, false, 0, 0, 12)), true, {kLogin, main1080 + "15"}},
            {"22 fps goes as 24", set(encodeTable(1920, 1080, false, 0, 0, 22)), true, {kLogin, main1080 + "24"}},
            {"27 fps goes as 30", set(encodeTable(1920, 1080, false, 0, 0, 27)), true, {kLogin, main1080 + "30"}},
            {"60 fps goes as it is", set(encodeTable(1920, 1080, false, 0, 0, 60)), true, {kLogin, main1080 + "60"}},
            {"0 fps goes as 5", set(encodeTable(1920, 1080, false, 0, 0, 0)), true, {kLogin, main1080 + "5"}},
            {"H264 without the point is H264",
             set(encodeTable(1920, 1080, false, 0, 0, 25, "H264")),
             true,
             {kLogin, main1080 + "25"}},
            {"other codecs are MJPEG, other modes VBR",
             set(encodeTable(1280, 720, false, 0, 0, 25, "MPEG4", "ABR")),
             true,
             {kLogin, kSet + "mainstream=MJPEG&enc_main_resolution=1280x720&main_average_bitrate=4194304"
                             "&main_bitrate_mode=VBR&Vin_framerate=25"}},
            {"D1 beside 1080p is the NTSC D1",
             set(encodeTable(1920, 1080, true, 704, 576)),
             true,
             {kLogin, main1080 + "25" + second("720x480")}},
            {"D1 beside 1280x960 stays",
             set(encodeTable(1280, 960, true, 704, 576)),
             true,
             {kLogin, kSet +
                          "mainstream=H264&enc_main_resolution=1280x960&main_average_bitrate=4194304"
                          "&main_bitrate_mode=CBR&Vin_framerate=25" +
                          second("720x576")}},
            {"beside a main D1 the second stream is the NTSC D1",
             set(encodeTable(704, 576, true, 352, 288)),
             true,
             {kLogin, kSet +
                          "mainstream=H264&enc_main_resolution=720x576&main_average_bitrate=4194304"
                          "&main_bitrate_mode=CBR&Vin_framerate=25" +
                          second("720x480")}},
            {"the 720 wide D1 that a read reports",
             set(encodeTable(720, 576, false)),
             true,
             {kLogin, kSet + "mainstream=H264&enc_main_resolution=720x576&main_average_bitrate=4194304"
                             "&main_bitrate_mode=CBR&Vin_framerate=25"}},
            {"a main size the camera lacks", set(encodeTable(800, 600, false)), false, {kLogin}},
            {"a second size the camera lacks", set(encodeTable(1920, 1080, true, 640, 480)), false, {kLogin}},
            {"a bit rate beyond the camera's field",
             set([] {
                 // 2^40 kilobits would be 2^50 bits per second, far beyond 32 bits. The shift
                 // starts from a 64-bit one, since shifting a plain int by 40 is undefined.
                 Json::Value t = encodeTable(1920, 1080, false);
                 t["Encode"][0]["MainFormat"][0]["Video"]["BitRate"] = Json::Int64{1} << 40;
                 return t;
             }()),
             false,
             {kLogin}},
            {"no extra stream in the table",
             set([] {
                 // Differs from an extra stream that is switched off, which is accepted: here the
                 // format is missing altogether, and the write stops after the login.
                 Json::Value t = encodeTable(1920, 1080, false);
                 t["Encode"][0].removeMember("ExtraFormat");
                 return t;
             }()),
             false,
             {kLogin}},
        });
    camera.http.on(kSet + "*", xlsim::ScriptedReply::text("<error>busy</error>"));
    EXPECT_FALSE(camera.set("Encode", encodeTable(1920, 1080, false)));
}

TEST(XunMeiConfig, CapabilityNamesTheMainResolutionsInTheirPlacesAndEachSecondOnce) {
    XunMeiCamera camera("127.0.0.147");
    const std::string kResolution = "/cgi-bin/videoparam.cgi?action=get&group=resolution";
    // The main size is bare text right after the opening tag, up to the line end, and the second
    // sizes are elements nested in the same block. The line end is a parameter so that one case
    // can use CR LF.
    const auto block = [](const char* main, std::initializer_list<const char*> seconds, const char* end = "\n") {
        std::string text = std::string("<main_mode h264=\"true\" mjpeg=\"true\">\n") + main + end;
        for (const char* second : seconds)
            text += std::string("<second_mode h264=\"true\" mjpeg=\"true\">") + second + "</second_mode>\n";
        return text + "</main_mode>\n";
    };
    // A nullptr item skips its index, and writing the next one makes the array fill the gap with
    // null. Thus "1080p", nullptr, "720P" becomes an array of three with null in the middle.
    const auto names = [](std::initializer_list<const char*> items) {
        Json::Value array(Json::arrayValue);
        Json::ArrayIndex i = 0;
        for (const char* item : items) {
            if (item != nullptr)
                array[i] = item;
            ++i;
        }
        return array;
    };
    struct Case {
        const char* what;
        std::string model;
        std::string reply;
        Json::Value main;
        Json::Value extra;
    };
    // Different sizes can share a name: 352x288 and 352x240 are both CIF, and 720x576 and 720x480
    // are both D1, so the first case reduces four second sizes to two names. For the F23W the
    // 352x240 sits in the fourth block, past the three that count, so no second name is left.
    // Json::Value() stands for no list at all, not for an empty one.
    const Case cases[] = {
        {"second names once each", "",
         "<resolution>\n" + block("1920x1080", {"720x576", "352x288"}) + block("1280x720", {"720x576", "352x240"}) +
             "</resolution>\n",
         names({"1080p", "720P"}), names({"D1", "CIF"})},
        {"an unknown main keeps its place empty, and its seconds are not read", "",
         block("1920x1080", {}) + block("704x576", {"352x288"}) + block("1280x720", {}),
         names({"1080p", nullptr, "720P"}), Json::Value()},
        {"a repeated name is listed once", "", block("720x576", {}) + block("720x480", {}), names({"D1"}),
         Json::Value()},
        {"the F23W uses its first three", "F23W",
         block("1920x1080", {}) + block("1280x960", {}) + block("1280x720", {}) + block("720x576", {"352x240"}) +
             block("352x288", {}),
         names({"1080p", "1_3M", "720P"}), Json::Value()},
        {"line ends of CR LF", "", block("1280x720", {"352x240"}, "\r\n"), names({"720P"}), names({"CIF"})},
        {"no block at all", "", "<resolution/>", Json::Value(), Json::Value()},
    };
    for (const Case& c : cases) {
        Json::Value base(Json::objectValue);
        base["ModelName"] = c.model;
        // The model comes from the base information stored for this address, not from the
        // Capability reply. It is written anew for each case, so the F23W limit does not carry
        // over to the cases after it.
        RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.147")->UpdateAllBaselnfo(base);
        camera.http.on(kResolution, xlsim::ScriptedReply::text(c.reply));
        Json::Value table;
        ASSERT_TRUE(camera.config->getConfig("Capability", table)) << c.what;
        // Through a const reference a missing member reads as null and is not created, which is
        // what the cases without a list compare against.
        const Json::Value& record = table[0];
        EXPECT_EQ(record["VideoFormat"], "PAL") << c.what;
        EXPECT_EQ(record["MainFormat"][0]["Video"]["ResolutionTypes"], c.main) << c.what;
        EXPECT_EQ(record["ExtraFormat"][0]["Video"]["ResolutionTypes"], c.extra) << c.what;
        EXPECT_EQ(record["MainFormat"][0]["Video"]["FPSMax"], 30) << c.what;
        EXPECT_EQ(record["MainFormat"][0]["Video"]["CompressionTypes"], xltest::textArray({"H.264"})) << c.what;
        EXPECT_EQ(record["ExtraFormat"][0]["Video"]["CompressionTypes"], xltest::textArray({"H.264", "MJPEG"}))
            << c.what;
    }
    // Unlike a reply without blocks, which still gives a record, an empty body is a failed read
    // and leaves the caller's table untouched.
    camera.http.on(kResolution, xlsim::ScriptedReply::text(""));
    Json::Value table;
    EXPECT_FALSE(camera.config->getConfig("Capability", table));
    EXPECT_TRUE(table.isNull());
}

}  // namespace
