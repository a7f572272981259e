// Xvision as a host reaches it through its class IDs: each PTZ call, each table read and write, and the motion
// stream, against the scripted HTTP camera, with the exact request targets they send.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "ScriptedCamera.h"
#include "adapters/brands/xvision/Xvision.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IPtz.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Comm::IPtz;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using Quelto::Manager::IEventManager;
using xltest::Call;
using xltest::runTable;
using Space = IPtz::Space;
using Strings = std::vector<std::string>;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

const std::string kPresetList = "/config.cgi?action=list&group=PTZ.PresetPos";
const std::string kProfiles = "/config.cgi?action=list&group=StreamProfile.S..Parameters";
const std::string kMaxFps = "/cgi-bin/admin/param.cgi?action=list&group=Image.I0.RateControl.MaxFPS";
const std::string kMode = "/cgi-bin/admin/param.cgi?action=list&group=Image.I0.RateControl";

// An Xvision camera behind Digest, as its CGIs answer.
struct XvisionCamera {
    explicit XvisionCamera(const char* address) : http(address) {
        http.requireAuth({xlsim::Auth::digest, "root", "pa ss", "Xvision"});
        http.on("/ptz.cgi*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/configptz.cgi*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/cgi-bin/com/ptz.cgi*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/cgi-bin/admin/config.cgi*", xlsim::ScriptedReply::text("OK\n"));
        http.on(kPresetList, xlsim::ScriptedReply::text("root.PTZ.PresetPos.P0.Pos=10~\n"
                                                        "root.PTZ.PresetPos.Preset12.Pos=1~\n"));
        http.on("/cgi-bin/admin/param.cgi?action=list&group=Brand.ProdShortName",
                xlsim::ScriptedReply::text("root.Brand.ProdShortName=XV-100\n"));
        http.on(kMaxFps, xlsim::ScriptedReply::text("root.Image.I0.RateControl.MaxFPS=30\n"));
        http.on(kProfiles,
                xlsim::ScriptedReply::text(
                    "root.StreamProfile.S0.Parameters=videocodec=h264&resolution=2048x1536&fps=30&videobitrate=4096\n"
                    "root.StreamProfile.S1.Parameters=videocodec=h264&resolution=sxga&fps=25&videobitrate=2048\n"
                    "root.StreamProfile.S2.Parameters=videocodec=mpeg4&resolution=qvga&fps=15&videobitrate=512\n"
                    "root.StreamProfile.S3.Parameters=videocodec=h264&resolution=vga&fps=12&videobitrate=1024\n"
                    // The last line ends with the reply.
                    "root.StreamProfile.S4.Parameters=videocodec=mpeg4&resolution=vga&fps=10&videobitrate=384"));
        http.on(kMode + "1.Mode", xlsim::ScriptedReply::text("root.Image.I0.RateControl1.Mode=ECBR\n"));
        http.on(kMode + "6.Mode", xlsim::ScriptedReply::text("root.Image.I0.RateControl6.Mode=vbr\n"));
        http.on(kMode + "2.Mode", xlsim::ScriptedReply::text("root.Image.I0.RateControl2.Mode=none\n"));
        http.on(kMode + "5.Mode", xlsim::ScriptedReply::text("root.Image.I0.RateControl5.Mode=cbr\n"));
        http.on("/config.cgi?Image*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/config.cgi?action=update", xlsim::ScriptedReply::text("OK\n"));
    }
    ServerInfo record() const { return xltest::cameraRecord(http.address(), http.port()); }
    // The targets the camera took since `from`, the 401 round of each request left out.
    Strings takenSince(size_t from) const { return xltest::authorisedSince(http, from); }
    size_t count() const { return http.requests().size(); }
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo& cache() const {
        return *RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance(http.address());
    }
    xlsim::ScriptedCamera http;
};

// A table against the camera, the 401 round of each request left out.
void runTable(XvisionCamera& camera, const std::vector<Call>& calls) {
    xltest::runTable(camera.http, calls, [&](size_t from) { return camera.takenSince(from); });
}

TEST(Xvision, EachPtzCallSendsItsQueryOrNothing) {
    RPC::HttpRtsp::initComponentLibrary();
    XvisionCamera camera("127.0.0.121");
    TComPtr<IClient> client = createClient(ClassID("Xvision"), camera.record());
    auto ptz = getComponentInstance<IPtz>(ClassID("Xvision"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    auto* xvision = dynamic_cast<RPC::HttpRtsp::CXvisionPtzCtrl*>(ptz.get());
    ASSERT_NE(xvision, nullptr);
    Json::Value upAtZero;
    upAtZero["Pan"]["cmd"] = "Up";
    upAtZero["Speed"] = 0;
    Json::Value upAt5 = upAtZero;
    upAt5["Speed"] = 5;
    const std::string p = "/ptz.cgi?";
    const std::string s = "/cgi-bin/com/ptz.cgi?";
    const std::string remove = "/cgi-bin/admin/config.cgi?home=no&group=PTZ.PresetPos.Preset12&action=remove";
    runTable(camera, {
                         {"stop before any move", [&] { return ptz->stopMove(); }, true, {s}},
                         {"right down at half speed",
                          [&] { return ptz->moveContinuously(Space(0.5f, -0.5f, 0), 0); },
                          true,
                          {p + "continuouspantiltmove=30,-30"}},
                         {"its stop", [&] { return ptz->stopMove(); }, true, {s + "continuouspantiltmove=0,0"}},
                         {"left up at full speed",
                          [&] { return ptz->moveContinuously(Space(-1, 1, 0), 0); },
                          true,
                          {p + "continuouspantiltmove=-100,100"}},
                         {"barely",
                          [&] { return ptz->moveContinuously(Space(0.05f, 0, 0), 0); },
                          true,
                          {p + "continuouspantiltmove=1,0"}},
                         {"zoom in",
                          [&] { return ptz->moveContinuously(Space(0, 0, 0.4f), 0); },
                          true,
                          {p + "continuouszoommove=1"}},
                         {"its stop", [&] { return ptz->stopMove(); }, true, {s + "continuouszoommove=0"}},
                         {"the zero vector", [&] { return ptz->moveContinuously(Space(0, 0, 0), 0); }, false, {}},
                         {"focus far", [&] { return ptz->focusManually(-0.3f); }, true, {p + "continuousfocusmove=-1"}},
                         {"focus near", [&] { return ptz->focusManually(0.3f); }, true, {p + "continuousfocusmove=1"}},
                         {"no iris step", [&] { return ptz->adjustIris(0.5f); }, false, {}},
                         {"goto 3", [&] { return ptz->gotoPreset(3); }, true, {p + "gotoserverpresetname=3"}},
                         {"set 3: no entry to remove",
                          [&] { return ptz->setPreset(3, "gate"); },
                          true,
                          {kPresetList, "/configptz.cgi?setserverpresetname=3"}},
                         {"set 1 replaces its entry",
                          [&] { return ptz->setPreset(1, "gate"); },
                          true,
                          {kPresetList, remove, "/configptz.cgi?setserverpresetname=1"}},
                         // Only the entry whose value is exactly 1, not 10, and its whole key.
                         {"remove 1", [&] { return ptz->removePreset(1); }, true, {kPresetList, remove}},
                         {"remove 7: not listed", [&] { return ptz->removePreset(7); }, true, {kPresetList}},
                         {"a negative preset", [&] { return ptz->gotoPreset(-1); }, false, {}},
                         {"a speed step the camera lacks", [&] { return xvision->start(0, upAtZero); }, false, {}},
                         {"step 5", [&] { return xvision->start(0, upAt5); }, true, {p + "continuouspantiltmove=0,45"}},
                         {"home", [&] { return ptz->gotoHomePosition(); }, false, {}},
                     });

    // A camera that refuses answers false, and a failed listing fails the removal.
    camera.http.on("/ptz.cgi*", xlsim::ScriptedReply::text("no", 500));
    camera.http.on(kPresetList, xlsim::ScriptedReply::text("", 404));
    runTable(camera, {
                         {"a refused move",
                          [&] { return ptz->moveContinuously(Space(1, 0, 0), 0); },
                          false,
                          {p + "continuouspantiltmove=100,0"}},
                         {"a failed listing", [&] { return ptz->removePreset(1); }, false, {kPresetList}},
                         {"a removal that the camera refuses",
                          [&] {
                              camera.http.on(kPresetList, xlsim::ScriptedReply::text("root.PTZ.PresetPos.P3.Pos=3~"));
                              camera.http.on("/cgi-bin/admin/config.cgi*", xlsim::ScriptedReply::text("", 500));
                              return ptz->removePreset(3);
                          },
                          false,
                          {kPresetList, "/cgi-bin/admin/config.cgi?home=no&group=PTZ.PresetPos.P3&action=remove"}},
                         {"set goes on without it",
                          [&] { return ptz->setPreset(2, ""); },
                          true,
                          {kPresetList, "/configptz.cgi?setserverpresetname=2"}},
                     });
}

TEST(Xvision, ReadsItsTablesAndWritesEncodeBack) {
    RPC::HttpRtsp::initComponentLibrary();
    XvisionCamera camera("127.0.0.122");
    TComPtr<IClient> client = createClient(ClassID("Xvision"), camera.record());
    auto config = getComponentInstance<IConfigManager>(ClassID("Xvision"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    EXPECT_TRUE(client->login());  // by reading "Base"

    Json::Value base;
    base["Description"] = "kept";
    size_t before = camera.count();
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base["Manufacturer"], "Xvision");
    EXPECT_EQ(base["ModelName"], "XV-100");
    EXPECT_EQ(base["Description"], "kept");
    std::string model;
    ASSERT_TRUE(camera.cache().GetModelName(model));
    EXPECT_EQ(model, "XV-100");
    camera.http.on("/cgi-bin/admin/param.cgi?action=list&group=Brand.ProdShortName",
                   xlsim::ScriptedReply::text("root.Brand.ProdShortName=XV-200"));  // no line end
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base["ModelName"], "XV-200");

    // "Encode" needs the camera's streams, which "Capability" records.
    Json::Value encode;
    EXPECT_FALSE(config->getConfig("Encode", encode));
    EXPECT_TRUE(encode.isNull());

    Json::Value capability;
    before = camera.count();
    ASSERT_TRUE(config->getConfig("ALL", capability));
    EXPECT_EQ(camera.takenSince(before), (Strings{kMaxFps, kProfiles}));
    const Json::Value& main = capability[0]["MainFormat"][0];
    const Json::Value& extra = capability[0]["ExtraFormat"][0];
    EXPECT_EQ(capability[0]["VideoFormat"], "PAL");
    EXPECT_EQ(main["Video"]["FPSMax"], 30);
    EXPECT_EQ(main["Video"]["CompressionTypes"], xltest::textArray({"H.264"}));
    EXPECT_EQ(extra["Video"]["CompressionTypes"], xltest::textArray({"MPEG4"}));
    // 2048x1536 is none of the camera's sizes: its place stays empty.
    Json::Value mainTypes(Json::arrayValue);
    mainTypes[0] = Json::nullValue;
    mainTypes[1] = "SXGA";
    mainTypes[2] = "VGA";
    EXPECT_EQ(main["Video"]["ResolutionTypes"], mainTypes);
    EXPECT_EQ(extra["Video"]["ResolutionTypes"], xltest::textArray({"QVGA", "VGA"}));
    EXPECT_EQ(main["AudioEnable"], true);
    Json::Value recorded;
    ASSERT_TRUE(camera.cache().GetCurNVREncoderInfo(recorded));
    EXPECT_EQ(recorded["MainResolution"], "2048x1536");
    EXPECT_EQ(recorded["ExtraResolution"], "qvga");

    // The first profiles are no stream of the camera's own: the read fails until others are recorded.
    EXPECT_FALSE(config->getConfig("Encode", encode));
    Json::Value sxga;
    sxga["MainResolution"] = "sxga";
    sxga["ExtraResolution"] = "qvga";
    camera.cache().UpdateCurNVREncoderInfo(sxga);
    before = camera.count();
    ASSERT_TRUE(config->getConfig("Encode", encode));
    EXPECT_EQ(camera.takenSince(before), (Strings{kProfiles, kMode + "1.Mode", kMode + "6.Mode"}));
    const Json::Value& mainVideo = encode["Encode"][0]["MainFormat"][0]["Video"];
    const Json::Value& extraVideo = encode["Encode"][0]["ExtraFormat"][0]["Video"];
    EXPECT_EQ(mainVideo["Compression"], "H.264");
    EXPECT_EQ(mainVideo["Width"], 1280u);
    EXPECT_EQ(mainVideo["Height"], 1024u);
    EXPECT_EQ(mainVideo["FPS"], 25);
    EXPECT_EQ(mainVideo["BitRate"], 2048);
    EXPECT_EQ(mainVideo["BitRateControl"], "CBR");  // the camera's ECBR
    EXPECT_EQ(mainVideo["Quality"], 6);
    EXPECT_EQ(extraVideo["Compression"], "MPEG4");
    EXPECT_EQ(extraVideo["Width"], 320u);
    EXPECT_EQ(extraVideo["Height"], 240u);
    EXPECT_EQ(extraVideo["BitRateControl"], "VBR");
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["VideoEnable"], true);
    // A host's table of another shape is filled all the same.
    Json::Value odd;
    odd["Encode"] = "text";
    ASSERT_TRUE(config->getConfig("Encode", odd));
    EXPECT_EQ(odd["Encode"][0]["MainFormat"][0]["Video"]["FPS"], 25);

    // Written back as read, the camera is told what it has.
    int result = 0;
    before = camera.count();
    ASSERT_TRUE(config->setConfig("Encode", encode, result, 0));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(camera.takenSince(before),
              (Strings{"/config.cgi?Image.I0.Stream1.FPS=25&Image.I0.RateControl1.Mode=cbr&Image.I0.RateControl1."
                       "TargetBitrate=2048&Image.I0.Stream6.FPS=15&Image.I0.RateControl6.Mode=vbr&Image.I0."
                       "RateControl6.TargetBitrate=512&action=update"}));

    // A write that moves the main stream to vga, its extra stream disabled, records the new streams once sent.
    Json::Value vga = encode;
    vga["Encode"][0]["MainFormat"][0]["Video"]["Width"] = 640;
    vga["Encode"][0]["MainFormat"][0]["Video"]["Height"] = 480;
    vga["Encode"][0]["MainFormat"][0]["Video"]["BitRateControl"] = "other";
    vga["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
    camera.http.on("/config.cgi?Image*", xlsim::ScriptedReply::text("busy", 503));
    before = camera.count();
    EXPECT_FALSE(config->setConfig("EncodeAll", vga, result, 0));  // a longer name is "Encode"
    EXPECT_EQ(camera.takenSince(before),
              (Strings{"/config.cgi?Image.I0.Stream2.FPS=25&Image.I0.RateControl2.Mode=vbr&Image.I0.RateControl2."
                       "TargetBitrate=2048&action=update"}));
    ASSERT_TRUE(camera.cache().GetCurNVREncoderInfo(recorded));
    EXPECT_EQ(recorded["MainResolution"], "sxga");  // the refused write recorded nothing
    camera.http.on("/config.cgi?Image*", xlsim::ScriptedReply::text("OK\n"));
    ASSERT_TRUE(config->setConfig("Encode", vga, result, 0));
    ASSERT_TRUE(camera.cache().GetCurNVREncoderInfo(recorded));
    EXPECT_EQ(recorded["MainResolution"], "vga");
    EXPECT_EQ(recorded["ExtraResolution"], "qvga");
    // The profile on the last line of the reply, which has no line end, is read all the same.
    Json::Value last;
    last["MainResolution"] = "vga";
    last["ExtraResolution"] = "vga";
    camera.cache().UpdateCurNVREncoderInfo(last);
    Json::Value lastRead;
    ASSERT_TRUE(config->getConfig("Encode", lastRead));
    EXPECT_EQ(lastRead["Encode"][0]["ExtraFormat"][0]["Video"]["BitRate"], 384);
    camera.cache().UpdateCurNVREncoderInfo(recorded);
    // Both disabled: the update alone.
    vga["Encode"][0]["MainFormat"][0]["VideoEnable"] = false;
    before = camera.count();
    ASSERT_TRUE(config->setConfig("Encode", vga, result, 0));
    EXPECT_EQ(camera.takenSince(before), (Strings{"/config.cgi?action=update"}));

    // Sizes the camera has no stream for are refused with nothing sent.
    struct Refusal {
        const char* what;
        int width;
        int height;
    };
    for (const Refusal& r : {Refusal{"outside the table", 2048, 1536}, Refusal{"no stream number", 1280, 720}}) {
        Json::Value wrong = encode;
        wrong["Encode"][0]["MainFormat"][0]["Video"]["Width"] = r.width;
        wrong["Encode"][0]["MainFormat"][0]["Video"]["Height"] = r.height;
        before = camera.count();
        EXPECT_FALSE(config->setConfig("Encode", wrong, result, 0)) << r.what;
        EXPECT_EQ(camera.count(), before) << r.what;
    }
    before = camera.count();
    EXPECT_FALSE(config->setConfig("Encode", Json::Value("no table"), result, 0));
    EXPECT_FALSE(config->getConfig("Network", base));
    EXPECT_FALSE(config->setConfig("Base", base, result, 0));
    EXPECT_EQ(camera.count(), before);
}

TEST(Xvision, EncodeReadsARowWithoutAStreamNumberAsItsSize) {
    RPC::HttpRtsp::initComponentLibrary();
    XvisionCamera camera("127.0.0.123");
    camera.http.on(kProfiles,
                   xlsim::ScriptedReply::text("root.StreamProfile.S0.Parameters=videocodec=h264&resolution=1024x768"
                                              "&fps=x&videobitrate=1500\n"
                                              "root.StreamProfile.S1.Parameters=videocodec=mpeg4&resolution=vga&fps="
                                              "10&videobitrate=384\n"));
    camera.http.on(kMode + "5.Mode", xlsim::ScriptedReply::text("root.Image.I0.RateControl5.Mode=none\n"));
    TComPtr<IClient> client = createClient(ClassID("Xvision"), camera.record());
    auto config = getComponentInstance<IConfigManager>(ClassID("Xvision"), ServerInfo::none);
    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["ResolutionTypes"], xltest::textArray({"XVGA"}));
    Json::Value encode;
    const size_t before = camera.count();
    ASSERT_TRUE(config->getConfig("Encode", encode));
    // 1024x768 has no profile number of the camera's own, so no rate-control mode is read for it.
    EXPECT_EQ(camera.takenSince(before), (Strings{kProfiles, kMode + "5.Mode"}));
    const Json::Value& main = encode["Encode"][0]["MainFormat"][0]["Video"];
    EXPECT_EQ(main["Width"], 1024u);
    EXPECT_EQ(main["Height"], 768u);
    EXPECT_EQ(main["FPS"], 0);  // a value without digits
    EXPECT_FALSE(main.isMember("BitRateControl"));
    EXPECT_FALSE(encode["Encode"][0]["ExtraFormat"][0]["Video"].isMember("BitRateControl"));  // mode "none"
    // A rate-control mode that cannot be read fails the read, and leaves the table as it was.
    camera.http.on(kMode + "5.Mode", xlsim::ScriptedReply::text("", 404));
    const Json::Value kept = encode;
    EXPECT_FALSE(config->getConfig("Encode", encode));
    EXPECT_EQ(encode, kept);
}

TEST(Xvision, ReportsMotionFromItsStreamOnTheCamerasPort) {
    RPC::HttpRtsp::initComponentLibrary();
    XvisionCamera camera("127.0.0.124");
    xlsim::ScriptedReply stream;
    stream.hold = true;
    stream.contentType = "multipart/x-mixed-replace;boundary=--ipcammdb";
    camera.http.on("/motion.cgi", stream);
    TComPtr<IClient> client = createClient(ClassID("Xvision"), camera.record());
    auto events = getComponentInstance<IEventManager>(ClassID("Xvision"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    xltest::EventHost host;
    ASSERT_TRUE(events->attach(host.proc()));
    EXPECT_FALSE(events->attach(host.proc()));
    // The first request is refused with the challenge, which the next connection answers.
    ASSERT_TRUE(camera.http.waitForHeld(1, 10s));
    const auto requests = camera.http.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].raw, "GET /motion.cgi HTTP/1.1\r\nHost: " + camera.http.address() + ":" +
                                   std::to_string(camera.http.port()) + "\r\n\r\n");
    const std::string answer = requests[1].header("Authorization");
    EXPECT_EQ(answer.rfind("Digest username=\"root\",realm=\"Xvision\",nonce=", 0), 0u) << answer;
    EXPECT_NE(answer.find(",uri=\"/motion.cgi\",cnonce=\""), std::string::npos) << answer;
    EXPECT_NE(answer.find(",nc=\"00000001\",response=\""), std::string::npos) << answer;
    EXPECT_NE(answer.find(",qop=\"auth\""), std::string::npos) << answer;

    const std::string motion = "--ipcammdb\r\nContent-Type: text/plain\r\n\r\nlevel=2;level=6;\r\n";
    const std::string quiet = "--ipcammdb\r\n\r\nlevel=5;level=x;\r\n";
    // Each text is sent once the previous one was reported, so that each lands in a tick of its own.
    camera.http.sendHeld(motion);
    ASSERT_TRUE(host.waitFor(1, 10s));
    // Everything that arrived within one tick is judged, however much it is.
    std::string busy = "--ipcammdb\r\n\r\n";
    while (busy.size() < 6000)
        busy += "level=1;";
    camera.http.sendHeld(busy + "level=7;\r\n");
    ASSERT_TRUE(host.waitFor(2, 10s));
    camera.http.sendHeld(quiet + quiet);
    ASSERT_TRUE(host.waitFor(3, 10s));
    // Neither a read without the boundary nor a quiet one reports anything while none is active.
    camera.http.sendHeld("HTTP/1.1 200 OK\r\n");
    camera.http.sendHeld(quiet);
    camera.http.sendHeld(motion);
    ASSERT_TRUE(host.waitFor(4, 10s));
    EXPECT_EQ(host.events(),
              (std::vector<xltest::Event>{
                  {"MoveDetection", 0, 0}, {"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}, {"MoveDetection", 0, 0}}));
    // The stream closed by the camera is made again.
    const size_t before = camera.http.requests().size();
    camera.http.closeHeld();
    EXPECT_TRUE(xltest::waitFor([&] { return camera.http.requests().size() > before; }, 10s));
    ASSERT_TRUE(events->detach(host.proc(), true));
    EXPECT_FALSE(events->detach(host.proc(), true));
    EXPECT_TRUE(xltest::waitFor([&] { return camera.http.heldConnections() == 0; }));
}

TEST(Xvision, AnswersTheMotionStreamsChallengeAsOffered) {
    RPC::HttpRtsp::initComponentLibrary();
    struct Case {
        const char* qop;
        bool withQop;
    };
    // Without a qop the answer has none, nor nc and cnonce; of a list, "auth" is chosen.
    for (const Case& c : {Case{"", false}, Case{"auth-int,auth", true}}) {
        SCOPED_TRACE(c.qop);
        xlsim::ScriptedCamera http("127.0.0.126");
        http.requireAuth({xlsim::Auth::digest, "root", "pa ss", "Xvision", c.qop});
        xlsim::ScriptedReply stream;
        stream.hold = true;
        http.on("/motion.cgi", stream);
        CHttpClient client(xltest::cameraRecord("127.0.0.126", http.port()));
        const auto owned = RPC::makeClosed<RPC::HttpRtsp::CXvisionEventHandle>(client);
        RPC::HttpRtsp::CXvisionEventHandle& events = *owned;
        xltest::EventHost host;
        ASSERT_TRUE(events.attach(host.proc()));
        ASSERT_TRUE(http.waitForHeld(1, 10s));  // the answer was taken
        const auto requests = http.requests();
        ASSERT_GE(requests.size(), 2u);
        const std::string answer = requests.back().header("Authorization");
        EXPECT_EQ(answer.find("qop=") != std::string::npos, c.withQop) << answer;
        EXPECT_EQ(answer.find("nc=") != std::string::npos, c.withQop) << answer;
        if (c.withQop) {
            EXPECT_NE(answer.find(",qop=\"auth\""), std::string::npos) << answer;
        }
        ASSERT_TRUE(events.detach(host.proc(), true));
    }
}

TEST(Xvision, MotionLevelsAboveFiveAreMotion) {
    using RPC::HttpRtsp::CXvisionEventHandle;
    EXPECT_TRUE(CXvisionEventHandle::reportsMotion("level=6;"));
    EXPECT_TRUE(CXvisionEventHandle::reportsMotion("level=1;level=12;"));
    EXPECT_FALSE(CXvisionEventHandle::reportsMotion("level=5;"));
    EXPECT_FALSE(CXvisionEventHandle::reportsMotion("level=abc;"));
    EXPECT_FALSE(CXvisionEventHandle::reportsMotion("nolevel=9;"));  // the key is whole
    EXPECT_FALSE(CXvisionEventHandle::reportsMotion("level=9"));     // cut before its end
}

TEST(Xvision, AttachFailsWhileTheCameraIsAway) {
    RPC::HttpRtsp::initComponentLibrary();
    auto camera = std::make_unique<XvisionCamera>("127.0.0.125");
    TComPtr<IClient> client = createClient(ClassID("Xvision"), camera->record());
    auto events = getComponentInstance<IEventManager>(ClassID("Xvision"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    camera.reset();
    xltest::EventHost host;
    EXPECT_FALSE(events->attach(host.proc()));
    EXPECT_FALSE(events->detach(host.proc(), true));
}

}  // namespace
