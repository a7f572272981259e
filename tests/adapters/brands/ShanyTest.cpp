// Shany through its class IDs against the scripted camera: the stream whose port the camera reports after its
// switch to two H.264 streams, the PTZ codes of "/vb.htm", the polled alarm status, and the tables, "Encode"
// written back through the camera's own pair and frame-rate lists.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "adapters/brands/shany/Shany.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Json.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IPtz.h"
#include "xenolink/Time.h"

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
using Quelto::Stream::IStreamSource;
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using RPC::HttpRtsp::CShanyConfigOprManager;
using xltest::Call;
using xltest::command;
using xltest::parsed;
using xltest::runTable;
using xltest::text;
using Strings = std::vector<std::string>;

// The comma expression runs the call for its side effect while globals are initialised, before any
// test body, so log output goes to the temporary folder from the start. Nothing reads the constant
// itself.
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// The expected tables below are derived from these values. "videocodecres=1" is a zero-based index
// into the H264 pairs, so it picks 720P with QVGA. "framerate1=2" picks 20 from its own list and
// "framerate2=0" picks 30. Changing a value here changes the expectations of the stream and
// "Encode" tests.
const std::string kStreams =
    "videocodec=1&videocodeccombo=2&videocodecres=1&videocodecresname=@#H264:1080P,H264:D1;H264:720P,H264:QVGA#"
    "MPEG4:D1,MPEG4:QVGA@&framerate1=2&frameratenameall1=30;25;20;15;10;5;1&framerate2=0&frameratenameall2=30;15"
    "&ratecontrol1=1&ratecontrol2=2&mpeg4cvalue=4096&mpeg42cvalue=512&localdisplay=0&";
// The main stream plays from "rtspport5" and the extra one from "rtspport4". The five ports all
// differ, so an address built from the wrong key shows up in the URL.
const std::string kPorts = "rtspport1=554&rtspport2=555&rtspport3=556&rtspport4=8557&rtspport5=8556";

// A Shany camera that answers every page the adapter reads.
struct ShanyCamera {
    // These are default replies. A test that calls on() again for a path afterwards gets its own
    // reply from then on, which is how the tests below change a page halfway through.
    explicit ShanyCamera(const std::string& address) : http(address) {
        http.on("/stream_get.htm", xlsim::ScriptedReply::text(kStreams));
        http.on("/stream_set.htm*", xlsim::ScriptedReply::text("OK"));
        http.on("/rtsp_get.htm", xlsim::ScriptedReply::text(kPorts));
        http.on("/system.htm", xlsim::ScriptedReply::text("title=IPC&brandname=Shany&modelname=SN-IPC100&"));
        http.on("/audio_get.htm", xlsim::ScriptedReply::text("audioenable=1&"));
        http.on("/ini.htm", xlsim::ScriptedReply::text("frameratio1=30\nframeratio2=15\n"));
        // The wildcard answers both PTZ codes and alarm set-up. Tests that need a special answer
        // register the full target with its query, and that reply is then the one given.
        http.on("/vb.htm*", xlsim::ScriptedReply::text("OK"));
    }
    ServerInfo record() const { return xltest::cameraRecord(http.address(), http.port()); }
    xlsim::ScriptedCamera http;
};

// ---- Streams

TEST(ShanyStream, SwitchesToTwoH264StreamsAndPlaysTheReportedPortOverUdp) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    ShanyCamera camera("127.0.5.1");
    // Codec 0 is what forces the switch: with the default page the camera would already count as
    // sending two H.264 streams and "/stream_set.htm" would never be asked.
    camera.http.on("/stream_get.htm", xlsim::ScriptedReply::text("videocodec=0&videocodeccombo=2&videocodecres=0&"));
    xlsim::CameraOptions options;
    options.address = "127.0.5.1";
    // This has to equal "rtspport5" in kPorts, because the adapter learns the port from the page
    // and not from the record.
    options.port = 8556;
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(xlsim::Stream{.path = "/PSIA/Streaming/channels/2?videoCodecType=H.264",
                                 .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();
    ServerInfo record = camera.record();
    record.socketType = 255;
    // The client comes first and stays alive through the test. The media component is asked for
    // with ServerInfo::none, so the client's record is what ties it to this camera.
    TComPtr<IClient> client = createClient(ClassID("Shany"), record);
    ASSERT_FALSE(client.empty());
    auto live = getComponentInstance<IStreamSource>(ClassID("Shany.MediaRealStream"), ServerInfo::none, 2,
                                                    Quelto::Stream::StreamType::kStreamMain, std::string());
    ASSERT_FALSE(live.empty());
    // Drops whatever was asked while the components were created, so that the list checked below
    // holds only what start() causes.
    camera.http.clearRequests();
    xltest::FrameCount host;
    ASSERT_TRUE(live->start(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }, 8s));
    // The order is part of the check: the codec page is read, the switch is sent because of what
    // it says, and only then are the ports read.
    EXPECT_EQ(camera.http.targets(),
              (Strings{"/stream_get.htm", "/stream_set.htm?videocodec=1&videocodeccombo=2", "/rtsp_get.htm"}));
    const auto requests = rtsp.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().uri, "rtsp://127.0.5.1:8556/PSIA/Streaming/channels/2?videoCodecType=H.264");
    // UDP is shown by what the SETUP requests leave out: a Transport header naming "RTP/AVP/TCP"
    // would mean that the stream is interleaved in the RTSP connection.
    for (const auto& request : requests) {
        if (request.method == "SETUP") {
            EXPECT_EQ(request.header("Transport").find("RTP/AVP/TCP"), std::string::npos);
        }
    }
    ASSERT_TRUE(live->stop(host.proc()));
    // The server's own count is polled, since it may notice the end of the session a little after
    // stop() has returned.
    EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
}

// Each row gives the two pages and a stream type, and expects a port or a refusal together with
// the exact requests. The request list matters as much as the port: it shows at which page the
// session gave up.
TEST(ShanyStream, TheCodecAndPortPagesDecideTheAddress) {
    struct Case {
        const char* what;
        std::string streams;  // "/stream_get.htm"; empty: the camera answers 401
        std::string ports;
        int type;
        std::optional<std::string> port;  // nothing: refused
        Strings wire;
    };
    // These are the two full sequences. A row that expects only "/stream_get.htm" stops before the
    // ports are read, and the row with an empty list is refused before anything is asked.
    const Strings dual = {"/stream_get.htm", "/rtsp_get.htm"};
    const Strings switched = {"/stream_get.htm", "/stream_set.htm?videocodec=1&videocodeccombo=2", "/rtsp_get.htm"};
    // Rows that end in 554 have no "rtspport1" in their page, so that number can only be the
    // default passed to target(). It is used when the wanted key is absent, empty or too large, as
    // 70000 is. "videocodec=12" needs no switch because the leading "1" is enough, while an empty
    // codec value does need one.
    const Case cases[] = {
        {"already two H.264 streams", kStreams, kPorts, 0, "8556", dual},
        {"the extra stream takes port 4", kStreams, kPorts, 1, "8557", dual},
        {"only the first character counts", "videocodec=12&videocodeccombo=2", kPorts, 0, "8556", dual},
        {"a combination of 1 is switched", "videocodec=1&videocodeccombo=1", kPorts, 0, "8556", switched},
        {"a key at the end with no value", "videocodeccombo=2&videocodec=", kPorts, 0, "8556", switched},
        {"no combination key", "videocodec=1&", kPorts, 0, std::nullopt, {"/stream_get.htm"}},
        {"refused", "", kPorts, 0, std::nullopt, {"/stream_get.htm"}},
        {"a line end after the port", kStreams, "rtspport4=8557&rtspport5=8556\r\n", 0, "8556", dual},
        {"port 4 at the end", kStreams, "rtspport5=8556&rtspport4=9000", 1, "9000", dual},
        {"no port 4", kStreams, "rtspport5=8556", 1, "554", dual},
        {"an empty port", kStreams, "rtspport4=8557&rtspport5=\r\n", 0, "554", dual},
        {"a port out of range", kStreams, "rtspport5=70000", 0, "554", dual},
        {"stream type 2", kStreams, kPorts, 2, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // A new camera for each row keeps replies and recorded requests from leaking into the next
        // one.
        xlsim::ScriptedCamera http("127.0.5.2");
        http.on("/stream_get.htm",
                xlsim::ScriptedReply::text(c.streams.empty() ? "no" : c.streams, c.streams.empty() ? 401 : 200));
        http.on("/stream_set.htm*", xlsim::ScriptedReply::text("OK"));
        http.on("/rtsp_get.htm", xlsim::ScriptedReply::text(c.ports));
        CHttpClient client(xltest::cameraRecord("127.0.5.2", http.port()));
        // The session is built directly, without class IDs, so that target() can be called by
        // itself without opening a stream.
        const auto session = RPC::makeClosed<RPC::HttpRtsp::CShanyMediaSession>(
            client, 0, Quelto::Media::kVideoGroupDefault, static_cast<Quelto::Media::StreamType>(c.type));
        const auto target = session->target(RPC::HttpRtsp::Kit::Camera(client), 554);
        // Checked before the branch on refusal, so that refused rows have their requests compared
        // too.
        EXPECT_EQ(http.targets(), c.wire) << c.what;
        if (!c.port) {
            EXPECT_FALSE(target) << c.what;
            continue;
        }
        ASSERT_TRUE(target) << c.what;
        // Only the port varies between rows. The path names channel 2 for the main and the extra
        // stream alike, so the port alone tells the two apart.
        EXPECT_EQ(target->url, "rtsp://127.0.5.2:" + *c.port + "/PSIA/Streaming/channels/2?videoCodecType=H.264")
            << c.what;
        EXPECT_EQ(target->transport, 1) << c.what;
        EXPECT_EQ(target->keepAlive, RPC::HttpRtsp::Kit::KeepAlive::none) << c.what;
    }
}

// The model is looked up in the record kept for the camera's address. The first lookup has to
// fail, so nothing may have stored a model for this address before the test runs.
TEST(ShanyStream, TheModelComesFromTheDeviceCacheAndNothingElseIsAsked) {
    ShanyCamera camera("127.0.5.7");
    CHttpClient client(camera.record());
    const auto session = RPC::makeClosed<RPC::HttpRtsp::CShanyMediaSession>(
        client, 0, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamMain);
    // A recognisable starting value proves that a failed lookup leaves the caller's string alone.
    std::string model = "unchanged";
    EXPECT_FALSE(session->GetManuFactoryModel(model));
    EXPECT_EQ(model, "unchanged");
    Json::Value base;
    base["ModelName"] = "SN-IPC100";
    // The cache is reached by address, not through the session, yet the session sees the new model
    // at once on its next call.
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.5.7")->UpdateAllBaselnfo(base);
    ASSERT_TRUE(session->GetManuFactoryModel(model));
    EXPECT_EQ(model, "SN-IPC100");
    Json::Value out;
    EXPECT_FALSE(RPC::CBaseMediaSessionAccess::model(*session, out));
    EXPECT_FALSE(session->GetCurEncInfo(out));
    EXPECT_FALSE(session->GetCurStreamStatisticsInfo(out));
    EXPECT_FALSE(session->setIFrame());
    // This has to stand before createUrl() below, which does send requests. Up to here every
    // answer came without asking the camera.
    EXPECT_TRUE(camera.http.targets().empty());
    // A URL once built is not handed out either.
    ASSERT_TRUE(RPC::CBaseMediaSessionAccess::createUrl(*session, 554));
    EXPECT_FALSE(session->GetStreamUrl(out));
    EXPECT_TRUE(out.isNull());
}

// ---- PTZ

TEST(ShanyPtz, EachCommandSendsItsCode) {
    RPC::HttpRtsp::initComponentLibrary();
    ShanyCamera camera("127.0.5.3");
    TComPtr<IClient> client = createClient(ClassID("Shany"), camera.record());
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("Shany"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    // The Pan and Zoom commands are passed as JSON to start() and stop() of the base class, so the
    // cast is needed to reach them. A null result would mean that the class ID gave some other PTZ
    // type.
    auto* base = dynamic_cast<RPC::HttpRtsp::CHttpRtspPtzCtrlBase*>(ptz.get());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(ptz->getVersion().name, "HttpRtsp::CHttpRtspPtzCtrlBase");
    const auto start = [&](Json::Value value) { return base->start(0, value); };
    const auto stop = [&](Json::Value value) { return base->stop(0, value); };
    const std::string p = "/vb.htm?ipncptzcmd=";
    // Each entry holds a label, the action, its expected answer and the exact requests. A refused
    // command must send nothing. In the first entry Pan "Up" gives code 1 and the Zoom part is
    // dropped, as one request carries one code.
    std::vector<Call> calls = {
        {"pan before zoom",
         [&] {
             return start(command({{"Pan", "Up"}, {"Zoom", "Tele"}}));
         },
         true,
         {p + "1"}},
        {"zoom in",
         [&] {
             return start(command({{"Zoom", "Tele"}}));
         },
         true,
         {p + "10"}},
        {"zoom out",
         [&] {
             return start(command({{"Zoom", "Wide"}}));
         },
         true,
         {p + "9"}},
        {"focus has no code",
         [&] {
             return start(command({{"Focus", "Near"}}));
         },
         false,
         {}},
        {"letter case counts",
         [&] {
             return start(command({{"Pan", "up"}}));
         },
         false,
         {}},
        {"a zoom word under pan",
         [&] {
             return start(command({{"Pan", "Tele"}}));
         },
         false,
         {}},
        {"stop, whatever the command", [&] { return stop(Json::Value()); }, true, {p + "0"}},
        {"the moves are not offered",
         [&] { return ptz->moveContinuously(Quelto::Comm::IPtz::Space(0, 0.5f, 0), 0); },
         false,
         {}},
        {"nor stopMove", [&] { return ptz->stopMove(); }, false, {}},
    };
    // The remaining directions. With "Up" as 1 from the table above they fill the codes 1 to 8, so
    // 9 and 10 are left for zoom and 0 for stop.
    const std::pair<const char*, int> pans[] = {{"Down", 2},   {"Left", 3},      {"Right", 4},   {"RightUp", 5},
                                                {"LeftUp", 6}, {"RightDown", 7}, {"LeftDown", 8}};
    // The calls run only after this loop has ended, so the word is copied into each lambda. The
    // copy is a pointer to a string literal, which stays valid. A structured binding is also not
    // portably captured by name before C++20, hence the named copy.
    for (const auto& [word, code] : pans)
        calls.push_back({word,
                         [&, w = word] {
                             return start(command({{"Pan", w}}));
                         },
                         true,
                         {p + std::to_string(code)}});
    runTable(camera.http, calls);
    // A code the camera refuses is false.
    camera.http.on("/vb.htm*", xlsim::ScriptedReply::text("no", 401));
    EXPECT_FALSE(start(command({{"Pan", "Left"}})));
    EXPECT_FALSE(stop(Json::Value()));
}

// ---- Alarms

TEST(ShanyEvents, TheStatusNamesOneAlarmOrNone) {
    using RPC::HttpRtsp::CShanyEventHandle;
    // Two results must be kept apart: an empty string means that the camera reports no known
    // alarm, nothing at all means that the reply could not be read. "getalarmstatus=" is the first
    // kind, and the same word without "=" the second. The key has to begin a line, so
    // "nogetalarmstatus" does not match.
    const std::pair<std::string, std::optional<std::string>> replies[] = {
        {"getalarmstatus=00001\n", "AlarmLocal"},
        {"getalarmstatus=00001\r\n", "AlarmLocal"},
        {"getalarmstatus=00002", "MotionDetect"},
        {"x=1\ngetalarmstatus=00000\n", ""},
        {"getalarmstatus=12345\n", ""},
        {"getalarmstatus=\n", ""},
        {"getalarmstatus\n", std::nullopt},
        {"nogetalarmstatus=00001\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [reply, code] : replies)
        EXPECT_EQ(CShanyEventHandle::alarmOf(reply), code) << reply;
}

TEST(ShanyEvents, PollsTheStatusAndReportsOneAlarmAtATime) {
    RPC::HttpRtsp::initComponentLibrary();
    ShanyCamera camera("127.0.5.4");
    // Atomic because the camera's reply handler raises it while the test thread waits on it.
    std::atomic<int> polls{0};
    // Only the status request is matched, so the set-up request, which goes to the same page with
    // another query, does not move the script forward.
    camera.http.on("/vb.htm?getalarmstatus", [&](const xlsim::ScriptedRequest&) {
        // The increment yields the old value, so the first poll sees 0. The polls then give: local
        // alarm, failure, motion, and from the fourth on a status that names no alarm.
        switch (polls++) {
            case 0:
                return xlsim::ScriptedReply::text("getalarmstatus=00001\n");
            case 1:
                return xlsim::ScriptedReply::text("", 500);  // the alarm stays as it was
            case 2:
                return xlsim::ScriptedReply::text("getalarmstatus=00002\n");
            default:
                return xlsim::ScriptedReply::text("getalarmstatus=00009\n");
        }
    });
    TComPtr<IClient> client = createClient(ClassID("Shany"), camera.record());
    auto events = getComponentInstance<IEventManager>(ClassID("Shany"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events->getVersion().name, "HttpRtsp::CShanyEventHandle");
    camera.http.clearRequests();

    xltest::EventHost first;
    xltest::EventHost second;
    ASSERT_TRUE(events->attach(first.proc()));
    // The same procedure cannot be attached twice. If it were, each alarm would reach it twice and
    // the event lists below would no longer match.
    EXPECT_FALSE(events->attach(first.proc()));
    ASSERT_TRUE(events->attach(second.proc()));
    // The host's own notify reaches no procedure.
    EXPECT_TRUE(events->notify("AlarmLocal", 0, IEventManager::kActionStart, nullptr, nullptr));
    // One set-up request for two attached procedures: the second attach joins what the first one
    // started. The notify above sent nothing to the camera either.
    EXPECT_EQ(camera.http.targets(), Strings{"/vb.htm?alarmenable=1&motionenable=1&motionblock=FFF"});

    // The poll runs a second after the attach, then every 5 s: the clock is moved on a second at a time until
    // the n-th poll has asked, whenever the timer scheduled it.
    const auto poll = [&](int n) {
        for (int step = 0; step < 100 && polls.load() < n; ++step) {
            Quelto::Bascor::Testing::advanceClock(1000);
            // Moving the clock only makes the timer due. The request still travels in real time,
            // so each step allows up to 100 ms for it before the clock moves again.
            xltest::waitFor([&] { return polls.load() >= n; }, 100ms);
        }
        return polls.load() >= n;
    };
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(poll(n)) << n;
    // A poll is counted when the camera is asked, which is before the adapter has handled the
    // reply, so the events need a wait of their own.
    ASSERT_TRUE(first.waitFor(4, 5s));
    // The last number is 0 when an alarm begins and 1 when it ends. Poll 1 begins "AlarmLocal",
    // the failed poll 2 adds nothing, poll 3 ends it and begins "MotionDetect", and poll 4 ends
    // that. The old alarm ends before the new one begins.
    const std::vector<xltest::Event> expected = {
        {"AlarmLocal", 0, 0}, {"AlarmLocal", 0, 1}, {"MotionDetect", 0, 0}, {"MotionDetect", 0, 1}};
    EXPECT_EQ(first.events(), expected);
    ASSERT_TRUE(second.waitFor(4, 5s));
    EXPECT_EQ(second.events(), expected);

    // One procedure left keeps the poll; none stops it.
    ASSERT_TRUE(events->detach(first.proc(), true));
    // The fifth poll gets the same status as the fourth. With no change there is no event, so the
    // count of four still holds at the end.
    ASSERT_TRUE(poll(5));
    ASSERT_TRUE(events->detach(second.proc(), true));
    EXPECT_FALSE(events->detach(second.proc(), true));
    // Read after the last detach, so a poll answered before it is not mistaken for a new one.
    const int after = polls.load();
    // Six seconds is more than the 5 s between polls, so a timer left running would have fired in
    // this step.
    Quelto::Bascor::Testing::advanceClock(6000);
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_EQ(polls.load(), after);
    EXPECT_EQ(first.events().size(), 4u);
}

TEST(ShanyEvents, ARefusedSetUpAttachesNothing) {
    RPC::HttpRtsp::initComponentLibrary();
    ShanyCamera camera("127.0.5.5");
    // Only the set-up request is refused, and it is matched by its full query, so the failure of
    // attach() can be put down to this one answer.
    camera.http.on("/vb.htm?alarmenable=1&motionenable=1&motionblock=FFF", xlsim::ScriptedReply::text("no", 401));
    TComPtr<IClient> client = createClient(ClassID("Shany"), camera.record());
    auto events = getComponentInstance<IEventManager>(ClassID("Shany"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    xltest::EventHost host;
    EXPECT_FALSE(events->attach(host.proc()));
    // Detaching fails because the refused attach kept no entry for the procedure.
    EXPECT_FALSE(events->detach(host.proc(), true));
}

// ---- Configuration

struct ShanyHost {
    // The library is initialised before any class ID is used, and the client is made before the
    // configuration manager, which is asked for without a record.
    explicit ShanyHost(ShanyCamera& camera) {
        RPC::HttpRtsp::initComponentLibrary();
        client = createClient(ClassID("Shany"), camera.record());
        config = getComponentInstance<IConfigManager>(ClassID("Shany"), ServerInfo::none);
    }
    // Declared before the manager, so it is destroyed after it: members go in reverse order, and
    // the manager never outlives the client it was made for.
    TComPtr<IClient> client;
    TComPtr<IConfigManager> config;
};

TEST(ShanyConfig, TheFirstReadsFetchBaseAndEncode) {
    ShanyCamera camera("127.0.5.6");
    ShanyHost host(camera);
    ASSERT_FALSE(host.config.empty());
    // Creating the manager already reads both tables. The first three requests belong to "Base"
    // and the last three to "Encode", which is why "/stream_get.htm" appears twice. Later tests
    // clear the list before they count.
    EXPECT_EQ(camera.http.targets(), (Strings{"/stream_get.htm", "/rtsp_get.htm", "/system.htm", "/stream_get.htm",
                                              "/audio_get.htm", "/ini.htm"}));
    EXPECT_EQ(host.config->getVersion().name, "HttpRtsp::CShanyConfigOprManager");
}

TEST(ShanyConfig, BaseStoresTheReportedPortAndSkipsTheEqualsSign) {
    ShanyCamera camera("127.0.5.7");
    ShanyHost host(camera);
    IConfigManager& config = *host.config;
    camera.http.on("/rtsp_get.htm", xlsim::ScriptedReply::text("rtspport1=554&rtspport5=10554\r\n"));
    Json::Value stored;
    // The record is read first and then changed in two places, so the other fields go back as they
    // were. Port 1 is a value the camera never reports, which makes the overwrite visible.
    CHttpRtspDeviceBaseInfo::instance("127.0.5.7")->GetStreamServiceInfo(stored);
    stored["RtspPort"] = 1;
    stored["Multicast"] = false;
    CHttpRtspDeviceBaseInfo::instance("127.0.5.7")->UpdateStreamServiceInfo(stored);
    camera.http.clearRequests();
    Json::Value table;
    ASSERT_TRUE(config.getConfig("ALL", table));
    EXPECT_EQ(text(table), text(parsed(R"({"Base": {"Manufacturer": "Shany", "ModelName": "SN-IPC100"}})")));
    // "ALL" costs the same three requests as "Base" alone, and "Encode" is not read with it.
    EXPECT_EQ(camera.http.targets(), (Strings{"/stream_get.htm", "/rtsp_get.htm", "/system.htm"}));
    Json::Value service;
    CHttpRtspDeviceBaseInfo::instance("127.0.5.7")->GetStreamServiceInfo(service);
    // The reported port replaces the planted 1 and is stored under "RtspPort" and "RtspPort1"
    // alike, while "Multicast" comes out as it went in.
    EXPECT_EQ(text(service), text(parsed(R"({"Enable": true, "Authorization": true, "RtspPort": 10554,
        "RtspPort1": 10554, "RtpOverType": "RTP Over UDP", "Multicast": false})")));

    // The last name ends with the page, without its line end; a page without port 5 gives 554.
    camera.http.on("/system.htm", xlsim::ScriptedReply::text("brandname=Acme&modelname=X1\r\n"));
    camera.http.on("/rtsp_get.htm", xlsim::ScriptedReply::text("rtspport4=8557&"));
    ASSERT_TRUE(config.getConfig("Base", table));
    EXPECT_EQ(text(table["Base"]), text(parsed(R"({"Manufacturer": "Acme", "ModelName": "X1"})")));
    CHttpRtspDeviceBaseInfo::instance("127.0.5.7")->GetStreamServiceInfo(service);
    EXPECT_EQ(service["RtspPort"].asInt(), 554);

    // A refused "/system.htm" fails the read; the record written before it stays.
    camera.http.on("/rtsp_get.htm", xlsim::ScriptedReply::text("rtspport5=9554"));
    camera.http.on("/system.htm", xlsim::ScriptedReply::text("no", 401));
    EXPECT_FALSE(config.getConfig("Base", table));
    CHttpRtspDeviceBaseInfo::instance("127.0.5.7")->GetStreamServiceInfo(service);
    EXPECT_EQ(service["RtspPort"].asInt(), 9554);

    // No "videocodeccombo": the read fails before the ports.
    camera.http.on("/stream_get.htm", xlsim::ScriptedReply::text("videocodec=1&"));
    camera.http.clearRequests();
    EXPECT_FALSE(config.getConfig("Base", table));
    EXPECT_EQ(camera.http.targets(), Strings{"/stream_get.htm"});

    // What the camera lacks, and writes of anything but "Encode", send nothing.
    camera.http.clearRequests();
    // The extra entry shows how far a refused read reaches: "Keep" survives and only the requested
    // name is set, to null.
    Json::Value other = parsed(R"({"Keep": 1})");
    int result = 0;
    EXPECT_FALSE(config.getConfig("VideoColor", other));
    EXPECT_EQ(text(other), text(parsed(R"({"Keep": 1, "VideoColor": null})")));
    EXPECT_FALSE(config.getConfig("Unknown", other));
    EXPECT_FALSE(config.setConfig("Base", table, result, 0));
    EXPECT_TRUE(camera.http.targets().empty());
}

TEST(ShanyConfig, CapabilityListsThePairsAndWhatGoesWithEachMainSize) {
    ShanyCamera camera("127.0.5.8");
    ShanyHost host(camera);
    // Three pairs, two of them with 1080P as the main size. "ResolutionTypes" keeps one entry per
    // pair and so repeats "1080p", while "Res_restriction" groups the extra sizes under each main
    // size, giving D1 and QVGA for "1080p" and D1 for "720p".
    camera.http.on("/stream_get.htm",
                   xlsim::ScriptedReply::text("localdisplay=1&frameratenameall1=30;25;15&frameratenameall2=15&"
                                              "videocodecresname=@#H264:1080P,H264:D1;H264:1080P,H264:QVGA;"
                                              "H264:720P,H264:D1#@&"));
    Json::Value table;
    ASSERT_TRUE(host.config->getConfig("Capability", table));
    EXPECT_EQ(text(table), text(parsed(R"([{"VideoFormat": "NTSC",
        "MainFormat": [{"Video": {"FPSMax": 30, "CompressionTypes": ["H.264"],
                                  "ResolutionTypes": ["1080p", "1080p", "720p"]},
                        "Res_restriction": {"1080p": ["D1", "QVGA"], "720p": ["D1"]}}],
        "ExtraFormat": [{"Video": {"FPSMax": 0, "CompressionTypes": ["H.264"],
                                   "ResolutionTypes": ["D1", "QVGA", "D1"]}}]}])")));

    // One "@" empties the list for this read; a value that no "&" closes is no value.
    camera.http.on("/stream_get.htm", xlsim::ScriptedReply::text("videocodecresname=@#H264:720P,H264:D1#&"
                                                                 "localdisplay=1"));
    // Emptied first, so that nothing of the previous answer can remain in the table and pass for
    // part of this one.
    table = Json::Value();
    ASSERT_TRUE(host.config->getConfig("Capability", table));
    // "localdisplay=1" is the last thing on the page with no "&" after it, so it is not seen and
    // the format is PAL, where the closed value above gave NTSC.
    EXPECT_EQ(text(table), text(parsed(R"([{"VideoFormat": "PAL", "MainFormat": [{"Video":
        {"CompressionTypes": ["H.264"]}}], "ExtraFormat": [{"Video": {"CompressionTypes": ["H.264"]}}]}])")));
    // The same pair text gives its one pair when the second argument is false, so the empty list
    // above comes from the stricter reading and not from the pair itself.
    const auto pairs = CShanyConfigOprManager::parsePairs("videocodecresname=@#H264:720P,H264:D1#&", false);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].main, "720P");
    EXPECT_EQ(pairs[0].extra, "D1");

    // A table of another shape is refused, and stays.
    table = parsed(R"({"MainFormat": 3})");
    EXPECT_FALSE(host.config->getConfig("Capability", table));
    EXPECT_EQ(text(table), text(parsed(R"({"MainFormat": 3})")));
}

TEST(ShanyConfig, SizesAndNamesOfTheCamerasTable) {
    EXPECT_EQ(CShanyConfigOprManager::Size2Resolution(1920, 1080), "1080P");
    EXPECT_EQ(CShanyConfigOprManager::Size2Resolution(160, 128), "QQVGA");
    // A size outside the table gives nothing. The "Encode" write relies on this to refuse before
    // it sends a request.
    EXPECT_FALSE(CShanyConfigOprManager::Size2Resolution(800, 600));
    int width = 0, height = 0;
    // The camera's table spells this "720P"; the lookup ignores letter case but, as "VGA " below
    // shows, not a trailing space.
    EXPECT_TRUE(CShanyConfigOprManager::Resolution2size("720p", width, height));
    EXPECT_EQ(std::pair(width, height), std::pair(1280, 720));
    EXPECT_TRUE(CShanyConfigOprManager::Resolution2size("D1", width, height));
    EXPECT_EQ(std::pair(width, height), std::pair(704, 576));
    EXPECT_FALSE(CShanyConfigOprManager::Resolution2size("sxga", width, height));
    EXPECT_FALSE(CShanyConfigOprManager::Resolution2size("VGA ", width, height));
    // Still the size of D1: the two failed lookups before this left both numbers untouched.
    EXPECT_EQ(std::pair(width, height), std::pair(704, 576));
}

TEST(ShanyConfig, EncodeIsReadAndWrittenBackThroughTheCamerasLists) {
    ShanyCamera camera("127.0.5.9");
    ShanyHost host(camera);
    IConfigManager& config = *host.config;
    // An unrelated entry is planted to show that the read sets "Encode" and keeps the rest of the
    // table.
    Json::Value encode = parsed(R"({"Other": 1})");
    ASSERT_TRUE(config.getConfig("Encode", encode));
    // Follows the default pages. Pair 1 is 720P with QVGA, hence 1280 x 720 and 320 x 240. The
    // rate indexes 2 and 0 give 20 and 30 fps, rate control 1 reads as VBR and 2 as CBR, and the
    // key-frame intervals 30 and 15 come from "/ini.htm".
    EXPECT_EQ(text(encode), text(parsed(R"({"Other": 1, "Encode": [{
        "MainFormat": [{"VideoEnable": true, "AudioEnable": true, "Video": {"Compression": "H.264",
            "Width": 1280, "Height": 720, "FPS": 20, "BitRateControl": "VBR", "BitRate": 4096,
            "IFrameInterval": 30}}],
        "ExtraFormat": [{"VideoEnable": true, "AudioEnable": false, "Video": {"Compression": "H.264",
            "Width": 320, "Height": 240, "FPS": 30, "BitRateControl": "CBR", "BitRate": 512,
            "IFrameInterval": 15}}]}]})")));

    // Ends right after "videocodecres=", so each expected request continues with the index of the
    // chosen pair.
    const std::string head = "/stream_set.htm?videocodec=1&videocodeccombo=2&videocodecres=";
    const auto table = [](const std::string& main, const std::string& extra) {
        return parsed(R"({"Encode": [{"MainFormat": [)" + main + R"(], "ExtraFormat": [)" + extra + "]}]}");
    };
    // "GOP" is given here instead of "IFrameInterval" and is sent as "frameratio2=10". The main
    // stream built below has neither, so its rows expect no "frameratio1".
    const std::string extraStream =
        R"({"VideoEnable": true, "Video": {"Width": 320, "Height": 240, "FPS": 30, "BitRateControl": "CBR",
            "BitRate": 512, "GOP": 10}})";
    const auto mainStream = [](int fps, const char* size = R"("Width": 1280, "Height": 720)") {
        return std::string(R"({"VideoEnable": true, "Video": {)") + size + R"(, "FPS": )" + std::to_string(fps) +
               R"(, "BitRateControl": "VBR", "BitRate": 3000}})";
    };
    struct WriteCase {
        const char* what;
        Json::Value table;
        bool answer;
        Strings wire;
    };
    // A rate takes the lowest list entry that is not below it: of 30;25;20;15;10;5;1, 22 gives 25,
    // which is index 1. Above the list the first entry is used, so 60 gives index 0. A stream
    // without "VideoEnable" true adds no fields of its own, but its size still helps to choose the
    // pair. The pair 720P with D1 is not on the list, so that row sends nothing.
    const WriteCase writes[] = {
        {"as read",
         encode,
         true,
         {head + "1&framerate1=2&ratecontrol1=1&mpeg4cvalue=4096&framerate2=0&ratecontrol2=2&mpeg42cvalue=512",
          "/vb.htm?frameratio1=30&frameratio2=15"}},
        {"22 fps takes the 25 entry",
         table(mainStream(22), extraStream),
         true,
         {head + "1&framerate1=1&ratecontrol1=1&mpeg4cvalue=3000&framerate2=0&ratecontrol2=2&mpeg42cvalue=512",
          "/vb.htm?frameratio2=10"}},
        {"60 fps takes the highest",
         table(mainStream(60), extraStream),
         true,
         {head + "1&framerate1=0&ratecontrol1=1&mpeg4cvalue=3000&framerate2=0&ratecontrol2=2&mpeg42cvalue=512",
          "/vb.htm?frameratio2=10"}},
        {"1 fps takes the lowest",
         table(mainStream(1, R"("Width": 1920, "Height": 1080)"), R"({"Video": {"Width": 704, "Height": 576}})"),
         true,
         {head + "0&framerate1=6&ratecontrol1=1&mpeg4cvalue=3000"}},
        {"a disabled main stream sends only the extra one's fields",
         table(R"({"VideoEnable": false, "Video": {"Width": 1280, "Height": 720}})", extraStream),
         true,
         {head + "1&framerate2=0&ratecontrol2=2&mpeg42cvalue=512", "/vb.htm?frameratio2=10"}},
        {"a size outside the table", table(mainStream(25, R"("Width": 1000, "Height": 1000)"), extraStream), false, {}},
        {"a pair the camera does not offer",
         table(mainStream(25), R"({"Video": {"Width": 704, "Height": 576}})"),
         false,
         {}},
    };
    int result = 0;
    for (const WriteCase& c : writes) {
        camera.http.clearRequests();
        EXPECT_EQ(config.setConfig("Encode", c.table, result, 0), c.answer) << c.what;
        // No row expects "/stream_get.htm": the pair and rate lists used by a write come from an
        // earlier read of that page.
        EXPECT_EQ(camera.http.targets(), c.wire) << c.what;
    }
    // A refused first request sends no second one.
    camera.http.on("/stream_set.htm*", xlsim::ScriptedReply::text("no", 403));
    camera.http.clearRequests();
    EXPECT_FALSE(config.setConfig("Encode", encode, result, 0));
    // The table written here is the one read at the start, which takes two requests when the
    // camera accepts it, so a count of one shows that "/vb.htm" was held back.
    EXPECT_EQ(camera.http.targets().size(), 1u);

    // A page without the pair index is read as nothing: the table stays.
    camera.http.on("/stream_get.htm", xlsim::ScriptedReply::text("videocodec=1&videocodeccombo=2&"));
    // A deep copy, since the failing read is handed the same table it could have altered.
    const Json::Value kept = encode;
    EXPECT_FALSE(config.getConfig("Encode", encode));
    EXPECT_EQ(text(encode), text(kept));
}

}  // namespace
