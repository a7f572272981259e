// Dynacolor through its class IDs against the scripted camera: the set-up that makes the camera push motion to
// port 8686 and the start and stop each push gives, the tables read from replies as the camera gives them and
// written with the exact request, and the classes that no factory offers.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "BrandTestSupport.h"
#include "adapters/brands/dynacolor/Dynacolor.h"
#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IMurrel.h"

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
using xltest::Event;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// The scripted replies and the expected requests are built from the same strings, so the parameter
// order and the order of the groups must match what the adapter sends exactly.
const std::string kList = "/cgi-bin/admin/param.cgi?action=list&group=";
// Ends in "&", so an expected parameter text that itself begins with "&" gives a double "&&" in
// the request.
const std::string kUpdate = "/cgi-bin/admin/param.cgi?action=update&";
const std::string kEncodeGroups = kList + "Image.I0.Appearance&group=Image.I0.RateControl&group=Framerate.H264";
const std::string kCapabilityGroups = kList + "Properties.Image&group=Image.I0.RateControl";
const std::string kStreams = kList + "Image.I0.Appearance.Resolution";

// A Dynacolor camera as its parameter CGI answers: streams of 1280x720 (not the host's), 1024x576 and 640x480.
struct DynacolorCamera {
    // Scripts a reply for each read the tests make and a plain OK for updates and the clock.
    // Updates change nothing here: later reads still give the scripted values until a test scripts
    // the target again.
    explicit DynacolorCamera(const char* address) : http(address) {
        http.on(kList + "Brand.ProdNbr", xlsim::ScriptedReply::text("root.Brand.ProdNbr=M1234\n"));
        http.on(kList + "Network.RTSP",
                xlsim::ScriptedReply::text("root.Network.RTSP.Enabled=yes\nroot.Network.RTSP.Port=8554\n"));
        // The extra stream's lines first: a name must not be found inside a longer one.
        http.on(kEncodeGroups, xlsim::ScriptedReply::text("root.Image.I0.Appearance.H264_2Bitrate=1024\r\n"
                                                          "root.Image.I0.Appearance.H264Bitrate=4096\r\n"
                                                          "root.Image.I0.RateControl.H264_2Mode=cbr\r\n"
                                                          "root.Image.I0.RateControl.H264Mode=vbr\r\n"
                                                          "root.Framerate.H264_2=15\r\n"
                                                          "root.Framerate.H264=25\r\n"));
        // The adapter reads the second entry as the main stream and the third as the extra one;
        // the first is not used by the host.
        setStreams("1280x720,1024x576,640x480");
        http.on(
            kList + "Image.I0.Text",
            xlsim::ScriptedReply::text("root.Image.I0.Text.TextEnabled=yes\r\nroot.Image.I0.Text.String=Gate 1\r\n"));
        // 1024x576 and 1024x768 are both listed because the host knows them under one name, which
        // lets the tests check which of the two is written back.
        http.on(kCapabilityGroups,
                xlsim::ScriptedReply::text("root.Properties.Image.Resolution=1920x1080,quadvga,1024x576,1024x768,"
                                           "640x480,800x480\n"
                                           "root.Properties.Image.Format=h264,mjpeg\n"
                                           "root.Image.I0.RateControl.MaxFPS=30\n"
                                           "root.Image.I0.RateControl.H264Mode=vbr\n"
                                           "root.Image.I0.RateControl.H264_2Mode=cbr\n"));
        http.on("/cgi-bin/admin/param.cgi?action=update*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/cgi-bin/admin/date.cgi*", xlsim::ScriptedReply::text("OK\n"));
    }
    // Scripts the same target again, so a test can change the stream list after the client exists.
    void setStreams(const std::string& list) {
        http.on(kStreams, xlsim::ScriptedReply::text("root.Image.I0.Appearance.Resolution=" + list + "\n"));
    }
    // The record carries the scripted camera's own address and port. Every test uses a different
    // loopback address, which keeps the per-address device cache of one test out of another.
    ServerInfo record() const { return xltest::cameraRecord(http.address(), http.port()); }
    xlsim::ScriptedCamera http;
};

TEST(Dynacolor, CreationReadsBaseEncodeAndTitleAndCachesTheRtspPort) {
    RPC::HttpRtsp::initComponentLibrary();
    DynacolorCamera camera("127.0.0.101");
    TComPtr<IClient> client = createClient(ClassID("Dynacolor"), camera.record());
    ASSERT_FALSE(client.empty());
    // Compares the whole list, so an extra request or another order fails as well.
    EXPECT_EQ(camera.http.targets(), (std::vector<std::string>{kList + "Brand.ProdNbr", kList + "Network.RTSP",
                                                               kEncodeGroups, kStreams, kList + "Image.I0.Text"}));
    auto* cache = RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.101");
    Json::Value service;
    cache->GetStreamServiceInfo(service);
    EXPECT_EQ(service["RtspPort"].asInt(), 8554);
    EXPECT_TRUE(service["Enable"].asBool());
    std::string model;
    ASSERT_TRUE(cache->GetModelName(model));
    EXPECT_EQ(model, "M1234");

    auto config = getComponentInstance<IConfigManager>(ClassID("Dynacolor"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    Json::Value all;
    // "ALL" yields just the manufacturer and the model; the encode and title tables read at
    // creation are not part of it.
    ASSERT_TRUE(config->getConfig("ALL", all));
    Json::Value base;
    base["Manufacturer"] = "Dynacolor";
    base["ModelName"] = "M1234";
    EXPECT_EQ(all, base);

    // An empty port is 554, and "no" switches the service off.
    camera.http.on(kList + "Network.RTSP",
                   xlsim::ScriptedReply::text("root.Network.RTSP.Enabled=no\nroot.Network.RTSP.Port=\n"));
    // Reading "Base" asks for the RTSP group again and refreshes the cache, which still held 8554
    // and enabled from the creation.
    ASSERT_TRUE(config->getConfig("Base", all));
    cache->GetStreamServiceInfo(service);
    EXPECT_EQ(service["RtspPort"].asInt(), 554);
    EXPECT_FALSE(service["Enable"].asBool());
    // A model line without its line end is no model.
    camera.http.on(kList + "Brand.ProdNbr", xlsim::ScriptedReply::text("root.Brand.ProdNbr=M1234"));
    EXPECT_FALSE(config->getConfig("Base", all));
    // A login depends on the same model reply, so it fails along with the table.
    EXPECT_FALSE(client->login());

    // The tables the camera does not offer gain a null member of their name; nothing is asked.
    const size_t before = camera.http.requests().size();
    // One table collects the refused names, each adding its own member.
    Json::Value table(Json::objectValue);
    int result = 0;
    for (const char* refused : {"Network", "VideoColor", "VideoWidget", "MotionDetect"}) {
        EXPECT_FALSE(config->getConfig(refused, table)) << refused;
        // isMember has to come first: operator[] on a table that can be changed adds a null member
        // itself, and the null test would then pass even if getConfig had added nothing.
        EXPECT_TRUE(table.isMember(refused) && table[refused].isNull()) << refused;
        EXPECT_FALSE(config->setConfig(refused, table, result, 0)) << refused;
    }
    // The clock can be set but not read back.
    EXPECT_FALSE(config->getConfig("TimeSync", table));
    // Table names are case-sensitive. "Base" would have sent a request, so the unchanged count
    // below shows that this name was turned down before anything was asked.
    EXPECT_FALSE(config->getConfig("base", table));
    EXPECT_EQ(camera.http.requests().size(), before);
}

TEST(Dynacolor, EncodeReadsItsSizesAtOnceAndIsWrittenBackUnchanged) {
    RPC::HttpRtsp::initComponentLibrary();
    DynacolorCamera camera("127.0.0.102");
    TComPtr<IClient> client = createClient(ClassID("Dynacolor"), camera.record());
    auto config = getComponentInstance<IConfigManager>(ClassID("Dynacolor"), ServerInfo::none);
    ASSERT_FALSE(config.empty());

    // Before any "Capability": the sizes come from the table, 1024x576 under 1024x768.
    Json::Value encode;
    ASSERT_TRUE(config->getConfig("Encode", encode));
    // These are references into encode, so encode has to stay unchanged while they are in use.
    const Json::Value& main = encode["Encode"][0]["MainFormat"][0];
    const Json::Value& extra = encode["Encode"][0]["ExtraFormat"][0];
    EXPECT_TRUE(main["VideoEnable"].asBool());
    EXPECT_EQ(main["Video"]["Width"].asInt(), 1024);
    // The camera streams 1024x576, but the host is told 768, the height of its own size of that
    // width.
    EXPECT_EQ(main["Video"]["Height"].asInt(), 768);
    EXPECT_EQ(main["Video"]["BitRate"].asInt(), 4096);
    EXPECT_EQ(main["Video"]["FPS"].asInt(), 25);
    EXPECT_EQ(main["Video"]["BitRateControl"].asString(), "VBR");
    EXPECT_EQ(main["Video"]["Compression"].asString(), "H.264");
    // No scripted reply carries a quality, so this value comes from the adapter.
    EXPECT_EQ(main["Video"]["Quality"].asInt(), 6);
    EXPECT_EQ(extra["Video"]["Width"].asInt(), 640);
    EXPECT_EQ(extra["Video"]["Height"].asInt(), 480);
    EXPECT_EQ(extra["Video"]["BitRate"].asInt(), 1024);
    EXPECT_EQ(extra["Video"]["FPS"].asInt(), 15);
    EXPECT_EQ(extra["Video"]["BitRateControl"].asString(), "CBR");
    Json::Value cached;
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.102")->GetCurVideoEncInfo(cached);
    // The cache holds the same table that the caller received, with the outer "Encode" member.
    EXPECT_EQ(cached, encode);

    // Written back before "Capability" was read: the write reads it first, and each stream keeps its name.
    size_t before = camera.http.requests().size();
    int result = 0;
    ASSERT_TRUE(config->setConfig("Encode", encode, result, 0));
    // The first list entry goes out as "disable" although the camera had 1280x720 there. The main
    // stream keeps 1024x576 although the table says 1024x768, because its size has not changed as
    // the host sees it.
    const std::string both = kUpdate +
                             "Image.I0.Appearance.H264Bitrate=4096&&Image.I0.Appearance.H264_2Bitrate=1024"
                             "&Image.I0.Appearance.Resolution=disable,1024x576,640x480";
    // The capability groups come first, then the stream list twice, and the update only after
    // these reads.
    EXPECT_EQ(xltest::targetsSince(camera.http, before),
              (std::vector<std::string>{kCapabilityGroups, kStreams, kStreams, both}));

    struct Case {
        const char* what;
        std::function<void(Json::Value&)> change;
        bool answer;
        // With a non-empty text exactly one update must go out. The "neither" row expects the bare
        // prefix, which still counts as an update.
        std::string update;  // empty: none is sent
    };
    // The return type must stay a reference: plain auto would return a copy, and the changes made
    // by the rows would never reach the table.
    const auto video = [](Json::Value& t, const char* stream) -> Json::Value& {
        return t["Encode"][0][stream][0]["Video"];
    };
    const Case cases[] = {
        {"unchanged", [](Json::Value&) {}, true, both},
        // A size that changes goes out under the name that is that size, not the first filed under it.
        {"extra to 1024x768",
         [&](Json::Value& t) {
             // Both 1024x576 and 1024x768 are 1024x768 to the host, and 1024x576 comes first in
             // the capability list. The changed extra stream must still go out as 1024x768, while
             // the unchanged main stream stays 1024x576.
             video(t, "ExtraFormat")["Width"] = 1024;
             video(t, "ExtraFormat")["Height"] = 768;
         },
         true,
         kUpdate + "Image.I0.Appearance.H264Bitrate=4096&&Image.I0.Appearance.H264_2Bitrate=1024"
                   "&Image.I0.Appearance.Resolution=disable,1024x576,1024x768"},
        {"main to 800x600, which the camera has only as 800x480",
         [&](Json::Value& t) {
             // The host's 800x600 is matched to the camera's 800x480 entry, and the new bit rate
             // of 2048 goes out in the same request.
             video(t, "MainFormat")["Width"] = 800;
             video(t, "MainFormat")["Height"] = 600;
             video(t, "MainFormat")["BitRate"] = 2048;
         },
         true,
         kUpdate + "Image.I0.Appearance.H264Bitrate=2048&&Image.I0.Appearance.H264_2Bitrate=1024"
                   "&Image.I0.Appearance.Resolution=disable,800x480,640x480"},
        // One stream written: the other keeps the camera's entry in the list.
        {"main alone", [](Json::Value& t) { t["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false; }, true,
         kUpdate + "Image.I0.Appearance.H264Bitrate=4096&&Image.I0.Appearance.Resolution=disable,1024x576,640x480"},
        {"extra alone", [](Json::Value& t) { t["Encode"][0]["MainFormat"][0]["VideoEnable"] = false; }, true,
         kUpdate + "&Image.I0.Appearance.H264_2Bitrate=1024&Image.I0.Appearance.Resolution=disable,1024x576,640x480"},
        {"neither",
         [](Json::Value& t) {
             // With both streams off the request has no parameters left, yet it is sent and the
             // write succeeds. The integer 0 below checks that a stream counts as off without a
             // real boolean.
             t["Encode"][0]["MainFormat"][0]["VideoEnable"] = false;
             t["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = 0;
         },
         true, kUpdate},
        {"a size the camera lacks", [&](Json::Value& t) { video(t, "MainFormat")["Width"] = 1000; }, false, ""},
        {"a stream without a size", [&](Json::Value& t) { video(t, "ExtraFormat").removeMember("Width"); }, false, ""},
        {"no Encode", [](Json::Value& t) { t = Json::Value("Encode"); }, false, ""},
    };
    for (const Case& c : cases) {
        // A fresh copy for every row, so that one row's change does not carry over. The camera's
        // list stays at 1280x720,1024x576,640x480 too, so each row starts from the same state.
        Json::Value table = encode;
        c.change(table);
        before = camera.http.requests().size();
        EXPECT_EQ(config->setConfig("Encode", table, result, 0), c.answer) << c.what;
        std::vector<std::string> updates;
        // A write may read lists before it sends, so only the targets that begin with the update
        // prefix are kept.
        for (const std::string& target : xltest::targetsSince(camera.http, before))
            if (target.rfind(kUpdate, 0) == 0)
                updates.push_back(target);
        EXPECT_EQ(updates, c.update.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.update})
            << c.what;
    }
    // The table is the one that was accepted above, so the failure can only come from the camera's
    // 500.
    camera.http.on("/cgi-bin/admin/param.cgi?action=update*", xlsim::ScriptedReply::text("no", 500));
    EXPECT_FALSE(config->setConfig("Encode", encode, result, 0));
}

TEST(Dynacolor, CapabilityListsTheHostsNamesAndTheExtraStreamWhenItIsOn) {
    RPC::HttpRtsp::initComponentLibrary();
    DynacolorCamera camera("127.0.0.103");
    TComPtr<IClient> client = createClient(ClassID("Dynacolor"), camera.record());
    auto config = getComponentInstance<IConfigManager>(ClassID("Dynacolor"), ServerInfo::none);
    ASSERT_FALSE(config.empty());

    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    // Refers into capability, so it must not be used after the next getConfig fills that variable
    // again.
    const Json::Value& video = capability[0]["MainFormat"][0]["Video"];
    Json::Value names(Json::arrayValue);
    // In the order of the camera's list: 1920x1080, 1024x576, 1024x768, 640x480, 800x480. The two
    // sizes that share a host name both stay, so XVGA appears twice.
    for (const char* name : {"1080P", "XVGA", "XVGA", "VGA", "SVGA"})  // "quadvga" has no host name
        names.append(name);
    EXPECT_EQ(video["ResolutionTypes"], names);
    Json::Value h264(Json::arrayValue);
    h264.append("H.264");
    EXPECT_EQ(video["CompressionTypes"], h264);
    // The camera's reply says 30; the host is given 25, together with PAL below.
    EXPECT_EQ(video["FPSMax"].asInt(), 25);
    EXPECT_EQ(capability[0]["VideoFormat"].asString(), "PAL");
    // Both streams are offered the same sizes, compressions and frame rate.
    EXPECT_EQ(capability[0]["ExtraFormat"], capability[0]["MainFormat"]);
    Json::Value cached;
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.103")->GetCurCapabilityInfo(cached);
    EXPECT_EQ(cached, capability);

    // MPEG4 alone keeps its place; a third stream switched off has no "ExtraFormat", and "Encode" reads it
    // without a compression or a size.
    camera.http.on(kCapabilityGroups, xlsim::ScriptedReply::text("root.Properties.Image.Resolution=640x480\n"
                                                                 "root.Properties.Image.Format=mpeg4\n"
                                                                 "root.Image.I0.RateControl.MaxFPS=30\n"
                                                                 "root.Image.I0.RateControl.H264Mode=vbr\n"
                                                                 "root.Image.I0.RateControl.H264_2Mode=vbr\n"));
    // The main stream is still on; just the third entry is "disable".
    camera.setStreams("1280x720,640x480,disable");
    ASSERT_TRUE(config->getConfig("Capability", capability));
    Json::Value mpeg4(Json::arrayValue);
    // Writing index 1 of an empty array fills index 0 with null, so the expected list is null
    // followed by "MPEG4".
    mpeg4[1] = "MPEG4";
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["CompressionTypes"], mpeg4);
    // The variable still held an "ExtraFormat" from the first read, so this also shows that a new
    // read does not leave old members behind.
    EXPECT_FALSE(capability[0].isMember("ExtraFormat"));
    Json::Value encode;
    ASSERT_TRUE(config->getConfig("Encode", encode));
    const Json::Value& extra = encode["Encode"][0]["ExtraFormat"][0];
    // The switched-off stream is still reported as enabled; what tells it apart is the missing
    // size and compression.
    EXPECT_TRUE(extra["VideoEnable"].asBool());
    EXPECT_FALSE(extra["Video"].isMember("Compression"));
    EXPECT_FALSE(extra["Video"].isMember("Width"));

    // A reply that lacks a rate-control line is refused, and a failed stream list fails the read.
    camera.http.on(kCapabilityGroups, xlsim::ScriptedReply::text("root.Properties.Image.Resolution=640x480\n"
                                                                 "root.Properties.Image.Format=h264\n"));
    // The size and format lines are both valid here, so the missing rate-control lines alone make
    // the read fail.
    EXPECT_FALSE(config->getConfig("Capability", capability));
    camera.http.on(kStreams, xlsim::ScriptedReply::text("", 404));
    // The rate and bit-rate groups still answer, but without the stream list there is no table.
    EXPECT_FALSE(config->getConfig("Encode", encode));
}

TEST(Dynacolor, TitleAndTimeGoOutAsTheCameraTakesThem) {
    RPC::HttpRtsp::initComponentLibrary();
    DynacolorCamera camera("127.0.0.104");
    TComPtr<IClient> client = createClient(ClassID("Dynacolor"), camera.record());
    auto config = getComponentInstance<IConfigManager>(ClassID("Dynacolor"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    int result = 0;

    Json::Value title;
    ASSERT_TRUE(config->getConfig("ChannelTitle", title));
    EXPECT_EQ(title["ChannelTitle"][0]["Name"].asString(), "Gate 1");
    // A space and an "&" are chosen because both must be escaped: a bare "&" would end the title
    // after "A B" and start another parameter.
    title["ChannelTitle"][0]["Name"] = "A B&C";
    size_t before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("ChannelTitle", title, result, 0));
    EXPECT_EQ(xltest::targetsSince(camera.http, before),
              (std::vector<std::string>{"/cgi-bin/admin/param.cgi?action=update&Image.I0.Text.String=A%20B%26C"}));
    camera.http.on(kList + "Image.I0.Text",
                   xlsim::ScriptedReply::text("root.Image.I0.Text.TextEnabled=no\nroot.Image.I0.Text.String=x\n"));
    // The text line is present, but with the overlay off the title counts as unreadable.
    EXPECT_FALSE(config->getConfig("ChannelTitle", title));

    // The parts are strings with leading zeros, and the request carries plain decimals: "05"
    // becomes 5. "09" matters most, as it would not be a valid number if the zero were taken as an
    // octal prefix.
    Json::Value time;
    time["Date"]["Year"] = "2014";
    time["Date"]["Month"] = "05";
    time["Date"]["Day"] = "21";
    time["Time"]["Hour"] = "09";
    time["Time"]["Minute"] = "05";
    time["Time"]["Second"] = "00";
    before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("TimeSync", time, result, 0));
    EXPECT_EQ(xltest::targetsSince(camera.http, before),
              (std::vector<std::string>{
                  "/cgi-bin/admin/date.cgi?action=set&year=2014&month=5&day=21&hour=9&minute=5&second=0"}));
    // A part that is not a number refuses the whole time.
    time["Date"]["Month"] = "May";
    EXPECT_FALSE(config->setConfig("TimeSync", time, result, 0));
    camera.http.on("/cgi-bin/admin/date.cgi*", xlsim::ScriptedReply::text("", 401));
    // The valid month is put back, so that the next failure comes from the 401 and not from "May".
    time["Date"]["Month"] = "05";
    EXPECT_FALSE(config->setConfig("TimeSync", time, result, 0));
}

// Points the camera's HTTP event server at this host's port 8686. The text ends in the signature's
// prefix; the test appends the camera's address, and the same signature comes back in each push.
const std::string kSetUp =
    "/cgi-bin/admin/param.cgi?action=update&EventServers.HTTP.H0.Address=127.0.0.1:8686"
    "&Event.E1.Actions.A8.Enabled=yes&Event.E1.Actions.A8.Server=H0&Event.E1.Actions.A8.CustomParams=DYNA_MT_SIG_";

TEST(DynacolorEvents, TheFirstProcedureSetsTheCameraUpAndEachPushIsAStartAndAStopLater) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    DynacolorCamera camera("127.0.0.105");
    // Refuses just the set-up request; the other updates keep their OK reply.
    camera.http.on("/cgi-bin/admin/param.cgi?action=update&EventServers*", xlsim::ScriptedReply::text("", 401));
    TComPtr<IClient> client = createClient(ClassID("Dynacolor"), camera.record());
    auto events = getComponentInstance<IEventManager>(ClassID("Dynacolor"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    // Two hosts, to tell what belongs to the registration as a whole from what belongs to each
    // procedure.
    xltest::EventHost first;
    xltest::EventHost second;
    size_t before = camera.http.requests().size();
    ASSERT_TRUE(events->attach(first.proc()));  // a camera that refuses the set-up may have been set up before
    EXPECT_TRUE(events->attach(first.proc()));
    ASSERT_TRUE(events->attach(second.proc()));
    // Three attaches, one of them a repeat, make one set-up request in total.
    EXPECT_EQ(xltest::targetsSince(camera.http, before), (std::vector<std::string>{kSetUp + "127.0.0.105"}));
    // The same procedure is accepted with the default second argument but not with 1.
    EXPECT_FALSE(events->attach(first.proc(), 1));

    // The signature in the query names the camera, so it has to end in the address the client was
    // created with.
    const std::string push = "GET /?DYNA_MT_SIG_127.0.0.105 HTTP/1.1\r\nHost: x\r\n\r\n";
    // Taken before the push, so both time limits below include the delivery.
    const auto started = std::chrono::steady_clock::now();
    const auto reply = xlsim::pushRaw("127.0.0.1", 8686, push, "127.0.0.105");
    ASSERT_TRUE(reply.has_value());
    // The listener answers the camera with an ordinary HTTP success.
    EXPECT_EQ(reply->rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // the start at once, not after the pulse
    // A push during the pulse prolongs it: still one start and one stop.
    std::this_thread::sleep_for(1s);
    xlsim::pushRaw("127.0.0.1", 8686, push, "127.0.0.105");
    // Each attached procedure is told in its turn: the second may hear the stop a moment after the first.
    ASSERT_TRUE(first.waitFor(2, 6s));
    // The second push came about one second in. A stop timed from the first push alone would come
    // about a second too early and miss this lower limit; the six seconds above are only the
    // longest wait.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 3900ms);
    ASSERT_TRUE(second.waitFor(2));
    for (const xltest::EventHost* host : {&first, &second}) {
        // Exactly two events, although there were two pushes. The start comes first and the pair
        // differs only in its last number: 0 for the start, 1 for the stop.
        EXPECT_EQ(host->events(), (std::vector<Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));
        // Neither event carries data.
        EXPECT_EQ(host->nullData(), (std::vector<bool>{true, true}));
    }

    // Detaching one leaves the other reported; the last one ends the registration.
    ASSERT_TRUE(events->detach(first.proc(), true));
    EXPECT_TRUE(events->detach(first.proc(), true));  // not attached: nothing to undo
    xlsim::pushRaw("127.0.0.1", 8686, push, "127.0.0.105");
    // Two events from the first pulse and two from this one.
    ASSERT_TRUE(second.waitFor(4, 6s));
    ASSERT_TRUE(events->detach(second.proc(), true));
    // With no procedure left the port still answers 200 to the camera, but the push is no longer
    // turned into events.
    const auto late = xlsim::pushRaw("127.0.0.1", 8686, push, "127.0.0.105");
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // A start is reported at once, so a short wait is enough to show that none comes.
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_EQ(second.events().size(), 4u);
    // Still the two from before its detach: the push in between reached the other host only.
    EXPECT_EQ(first.events().size(), 2u);
}

// The counterpart of the refused set-up above: a 401 is an answer and lets the attach succeed,
// while no connection at all makes it fail. The event manager can be had either way.
TEST(DynacolorEvents, ACameraThatCannotBeReachedIsNotAttached) {
    RPC::HttpRtsp::initComponentLibrary();
    ServerInfo record = xltest::cameraRecord("127.0.0.106", 1);  // nothing listens there
    TComPtr<IClient> client = createClient(ClassID("Dynacolor"), record);
    auto events = getComponentInstance<IEventManager>(ClassID("Dynacolor"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    xltest::EventHost host;
    EXPECT_FALSE(events->attach(host.proc()));
    // The failed attach left nothing registered, and detaching it still answers true.
    EXPECT_TRUE(events->detach(host.proc(), true));
}

TEST(Dynacolor, ThePtzAndDeviceControlThatNoFactoryOffersAnswerFalse) {
    RPC::HttpRtsp::initComponentLibrary();
    DynacolorCamera camera("127.0.0.107");
    TComPtr<IClient> client = createClient(ClassID("Dynacolor"), camera.record());
    // The device control is reached through the adapter itself, so the client is cast to the
    // adapter's class first.
    auto* adapter = dynamic_cast<RPC::HttpRtsp::CHttpRtspClient*>(client.get());
    ASSERT_NE(adapter, nullptr);
    Quelto::Manager::IMurrel* murrel = adapter->getIMurrelManager();
    ASSERT_NE(dynamic_cast<RPC::HttpRtsp::CDynacolorDeviceCtrlManager*>(murrel), nullptr);
    // Creation already sent its reads, so counting starts here.
    const size_t before = camera.http.requests().size();
    std::string text;
    EXPECT_FALSE(murrel->reboot());
    EXPECT_FALSE(murrel->getSerialNo(text));
    CHttpClient http(camera.record());
    // Built directly on an HTTP client of its own for this camera, since it cannot be had by class
    // ID.
    RPC::HttpRtsp::CDynacolorPtzCtrl ptz(http);
    Json::Value command;
    // An ordinary pan command, so the false answers do not come from a malformed one.
    command["Pan"]["cmd"] = "Left";
    EXPECT_FALSE(ptz.start(0, command));
    EXPECT_FALSE(ptz.stop(0, command));
    EXPECT_FALSE(ptz.gotoPreset(1));
    // The calls are refused without asking the camera, which is reachable and would have recorded
    // a request.
    EXPECT_EQ(camera.http.requests().size(), before);
}

}  // namespace
