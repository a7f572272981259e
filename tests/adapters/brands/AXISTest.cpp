// AXIS as a host reaches it through its class IDs: each call against the scripted HTTP camera (or the simulated
// RTSP camera) and the exact wire text it must send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "adapters/brands/axis/AXIS.h"
#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/LastError.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IEventManager;
using xltest::Call;
using xltest::runTable;
using Strings = std::vector<std::string>;

// The comma expression runs setLogBaseFolder while the program's globals are being set up, so the
// folder is chosen before the first test runs; the bool exists to give that call a place to
// happen.
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// S0 carries explicit zeros for fps and videobitrate, while S1 below leaves out
// videokeyframeinterval. The read test depends on both: a zero and an absent parameter take
// different paths.
const std::string kProfileS0 =
    "videocodec=h264&resolution=1280x720&compression=30&fps=0&videokeyframeinterval=32&videobitrate=0";
const std::string kProfileS1 = "videocodec=h264&resolution=704x480&compression=60&fps=12&videobitrate=512";
// Each target serves twice, as the route scripted on the camera and as the wire text expected from
// the adapter, so a change here moves both sides together.
const std::string kS0 = "/axis-cgi/param.cgi?action=list&group=StreamProfile.S0.Parameters";
const std::string kS1 = "/axis-cgi/param.cgi?action=list&group=StreamProfile.S1.Parameters";
const std::string kMotionList = "/axis-cgi/operator/param.cgi?action=list&group=Motion";

// An AXIS camera as its CGIs answer, behind Digest.
struct AxisCamera {
    // Device info is looked up by address, so each camera in these tests takes a loopback address
    // that no other test uses. The qop is a parameter because one test varies what the Digest
    // challenge offers.
    explicit AxisCamera(const char* address, std::string qop = "auth") : http(address) {
        // The user and password must agree with those in the record that cameraRecord builds, or
        // no request would get past the 401.
        http.requireAuth({xlsim::Auth::digest, "root", "pa ss", "AXIS_ACCC8E", std::move(qop)});
        http.on("/axis-cgi/param.cgi?action=list&group=root.brand.prodnbr",
                xlsim::ScriptedReply::text("root.brand.prodnbr=P5534\n"));
        // Unsorted, with an unsupported (1024x640) and an unknown (1000x700) size among them.
        http.on("/axis-cgi/param.cgi?action=list&group=Properties.Image",
                xlsim::ScriptedReply::text("root.Properties.Image.Format=jpeg,mjpeg,h264\r\n"
                                           "root.Properties.Image.Resolution=1280x720,800x480,1024x640,1280x960,"
                                           "1000x700,800x600,704x480,320x240\r\n"));
        // The group is requested without the "root." prefix, but the reply line carries it, so a
        // reader of this table has to look for the longer key.
        http.on(kS0, xlsim::ScriptedReply::text("root.StreamProfile.S0.Parameters=" + kProfileS0 + "\n"));
        http.on(kS1, xlsim::ScriptedReply::text("root.StreamProfile.S1.Parameters=" + kProfileS1 + "\n"));
        http.on("/axis-cgi/param.cgi?action=list&group=root.Image.I0.Text.String",
                xlsim::ScriptedReply::text("root.Image.I0.Text.String=Gate A&B\n"));
        // The Name line is there to be skipped: three windows are to be read as the levels 70, 40
        // and 90, in the order of their lines.
        http.on(kMotionList, xlsim::ScriptedReply::text("root.Motion.M0.Name=Window\nroot.Motion.M0.Sensitivity=70\n"
                                                        "root.Motion.M1.Sensitivity=40\n"
                                                        "root.Motion.M2.Sensitivity=90\n"));
        // The trailing "*" lets one reply serve every target with this beginning. Tests script the
        // same pattern again to turn success into failure, and rely on the later script taking the
        // place of this one.
        http.on("/axis-cgi/param.cgi?action=update*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/axis-cgi/operator/param.cgi?action=update*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/axis-cgi/date.cgi*", xlsim::ScriptedReply::text("OK\n"));
        // PTZ commands are answered with 204 and no body, so the adapter has to accept that as
        // success; a check for 200 alone would turn the successful rows of the PTZ table false.
        http.on("/axis-cgi/com/ptz.cgi*", xlsim::ScriptedReply::text("", 204));
    }
    ServerInfo record() const { return xltest::cameraRecord(http.address(), http.port()); }
    // The targets the camera took since `from`, the 401 round of each request left out.
    Strings takenSince(size_t from) const { return xltest::authorisedSince(http, from); }
    // Counts the raw list, 401 rounds included, because takenSince expects an index into that
    // list. A count of authorised requests would start it at the wrong place.
    size_t count() const { return http.requests().size(); }
    // Open to the tests, which script replies anew in the middle of a run and wait on held
    // connections.
    xlsim::ScriptedCamera http;
};

// A table against the camera, the 401 round of each request left out.
void runTable(AxisCamera& camera, const std::vector<Call>& calls) {
    // The shared helper is handed the filter as a function from a start index to the targets taken
    // since, so each row is compared with its own requests and not with those of earlier rows.
    xltest::runTable(camera.http, calls, [&](size_t from) { return camera.takenSince(from); });
}

TEST(AXIS, LogsInThroughItsClassIdAfterReadingItsTables) {
    // Each test that goes through class IDs makes this call itself, so it can run alone or in any
    // order; the call therefore has to bear being repeated within one process.
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.61");
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    ASSERT_FALSE(client.empty());
    // Creating the client read the four tables: five GETs, each after its 401 round.
    EXPECT_EQ(camera.takenSince(0), (Strings{"/axis-cgi/param.cgi?action=list&group=root.brand.prodnbr",
                                             "/axis-cgi/param.cgi?action=list&group=Properties.Image", kS0, kS1,
                                             "/axis-cgi/param.cgi?action=list&group=root.Image.I0.Text.String"}));
    EXPECT_TRUE(client->login());
    std::string model;
    // The model name reaches the shared device info for this address as a result of the reads
    // above, so other parts can get it without going through the client.
    ASSERT_TRUE(RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.61")->GetModelName(model));
    EXPECT_EQ(model, "P5534");

    // No factory offers the device control; the client's getter does, and it refuses everything.
    EXPECT_TRUE(getComponentInstance<Quelto::Manager::IMurrel>(ClassID("AXIS"), ServerInfo::none).empty());
    // The getter for the device control belongs to the concrete client class and is reached here
    // by a cast from the pointer that the factory returned.
    auto* adapter = dynamic_cast<RPC::HttpRtsp::CHttpRtspClient*>(client.get());
    ASSERT_NE(adapter, nullptr);
    Quelto::Manager::IMurrel* murrel = adapter->getIMurrelManager();
    ASSERT_NE(murrel, nullptr);
    std::string text;
    unsigned count = 0;
    // Taken before the refused calls and compared after them: an unchanged count shows that each
    // refusal is decided locally, without even a 401 round.
    const size_t before = camera.count();
    EXPECT_FALSE(murrel->reboot());
    EXPECT_FALSE(murrel->restart());
    EXPECT_FALSE(murrel->getSerialNo(text));
    EXPECT_FALSE(murrel->getCPUCount(count));
    EXPECT_EQ(camera.count(), before);

    // A wrong password, and a camera that does not name its model, keep the client logged out.
    AxisCamera locked("127.0.0.62");
    ServerInfo wrong = locked.record();
    wrong.password = "other";
    // A wrong password does not stop the client from being created. Creation still gives a usable
    // object, and login() is what reports the failure.
    TComPtr<IClient> refused = createClient(ClassID("AXIS"), wrong);
    ASSERT_FALSE(refused.empty());
    EXPECT_FALSE(refused->login());
    AxisCamera nameless("127.0.0.60");
    // The reply is a normal 200 with a well-formed line, but its key is prodname and not prodnbr.
    // Login has to depend on the key that was asked for, not on having had some answer.
    nameless.http.on("/axis-cgi/param.cgi?action=list&group=root.brand.prodnbr",
                     xlsim::ScriptedReply::text("root.brand.prodname=AXIS P5534\n"));
    TComPtr<IClient> unnamed = createClient(ClassID("AXIS"), nameless.record());
    ASSERT_FALSE(unnamed.empty());
    EXPECT_FALSE(unnamed->login());
}

// A busy camera may leave one table unanswered and answer the next at once: the other tables are still read at
// construction. One that answers nothing costs the construction two waits, not one for each table, and each
// table it left unread is read when the host first asks for it, the sizes that the encode table names included.
TEST(AXIS, ReadsItsTablesPastOneUnansweredRequestAndWhatItLeftWhenFirstAsked) {
    RPC::HttpRtsp::initComponentLibrary();
    const std::string base = "/axis-cgi/param.cgi?action=list&group=root.brand.prodnbr";
    const std::string capability = "/axis-cgi/param.cgi?action=list&group=Properties.Image";
    const std::string title = "/axis-cgi/param.cgi?action=list&group=root.Image.I0.Text.String";
    // The order matters, because this list is compared as a sequence: it is the order in which
    // construction reads the tables. It also drives the loop that scripts the silent camera.
    const Strings everyTable = {base, capability, kS0, kS1, title};

    AxisCamera late("127.0.0.73");
    // Counts the calls of the handler, which runs on the camera's side while this thread is
    // blocked in createClient; hence the atomic.
    std::atomic<int> asked{0};
    late.http.on(base, [&](const xlsim::ScriptedRequest&) {
        xlsim::ScriptedReply reply = xlsim::ScriptedReply::text("root.brand.prodnbr=P5534\n");
        // Only the first call is held back. A delay on later ones too would hide whether one lost
        // answer ends the reading.
        if (asked++ == 0)
            reply.delay = 6s;  // past the client's 5 s
        return reply;
    });
    TComPtr<IClient> lateClient = createClient(ClassID("AXIS"), late.record());
    ASSERT_FALSE(lateClient.empty());
    // The base target appears once in the expected list, so the read that ran out of time is not
    // repeated during construction, and the four requests behind it are still sent.
    EXPECT_EQ(late.takenSince(0), everyTable);

    // Held open with nothing written, until the camera comes back.
    AxisCamera silent("127.0.0.74");
    // The handlers below hold this flag by reference, so one assignment brings the whole camera
    // back without scripting any route again.
    std::atomic<bool> answers{false};
    for (const std::string& target : everyTable) {
        xlsim::ScriptedReply normal =
            xlsim::ScriptedReply::text(target == base         ? "root.brand.prodnbr=P5534\n"
                                       : target == capability ? "root.Properties.Image.Resolution=1280x720,704x480\r\n"
                                       : target == kS0        ? "root.StreamProfile.S0.Parameters=" + kProfileS0 + "\n"
                                       : target == kS1        ? "root.StreamProfile.S1.Parameters=" + kProfileS1 + "\n"
                                                              : "root.Image.I0.Text.String=Gate\n");
        // The reply is captured by value because it is local to one pass of the loop, while the
        // handler is called long after that pass has ended.
        silent.http.on(target, [&answers, normal](const xlsim::ScriptedRequest&) {
            return answers ? normal : xlsim::ScriptedReply::rawBytes("", true);
        });
    }
    const auto start = std::chrono::steady_clock::now();
    TComPtr<IClient> silentClient = createClient(ClassID("AXIS"), silent.record());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(silentClient.empty());
    // With a wait of 5 s for each request, two waits take about 10 s and stay under the bound.
    // Three would already reach 15 s, and one for each of the five requests would take 25 s.
    EXPECT_LT(took, 15s);
    // After two requests in a row without an answer the rest are not sent, so neither profile nor
    // the title appears here.
    EXPECT_EQ(silent.takenSince(0), (Strings{base, capability}));

    answers = true;
    // ServerInfo::none names no camera, and two clients are alive at this point. The test
    // therefore makes this one current before it asks for the config manager.
    silentClient.setAsCurrentUser();
    auto config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("AXIS"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    // Leaves the two unanswered requests of the construction out of the comparison at the end of
    // the test.
    const size_t before = silent.count();
    Json::Value encode;
    ASSERT_TRUE(config->getConfig("Encode", encode));
    const Json::Value& main = encode["Encode"][0]["MainFormat"][0]["Video"];
    EXPECT_EQ(main["Width"].asInt(), 1280);
    EXPECT_EQ(main["Height"].asInt(), 720);
    // Asking for the encode table first fetches the capability that it needs for its sizes, then
    // both profiles. The base and title tables were left unread as well, but nothing here needs
    // them, so they are not requested.
    EXPECT_EQ(xltest::authorisedSince(silent.http, before), (Strings{capability, kS0, kS1}));
}

TEST(AXIS, EachPtzCallSendsItsStepOrNothing) {
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.63");
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    // No login() call comes before this: creating the client is enough for ServerInfo::none to
    // lead to its camera, and each request answers the Digest challenge itself.
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("AXIS"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    // The calls that take a Json command are made on the concrete class, while the rest of the
    // table goes through the interface. Both names refer to one object, which ptz keeps alive.
    auto* axis = dynamic_cast<RPC::HttpRtsp::CAXISPtzCtrl*>(ptz.get());
    ASSERT_NE(axis, nullptr);
    using Space = Quelto::Comm::IPtz::Space;
    // A command value as the host hands it to start and stop; a negative speed leaves "Speed" out.
    const auto start = [&](const char* member, const char* cmd, int speed) {
        // Copies are needed here: member, cmd and speed are parameters of the outer lambda and are
        // gone by the time the table runs the call.
        return [=] {
            Json::Value command;
            command[member]["cmd"] = cmd;
            if (speed >= 0)
                command["Speed"] = speed;
            return axis->start(0, command);
        };
    };
    const std::string p = "/axis-cgi/com/ptz.cgi?";
    // Worked speeds: 0.5 times 8 is 4, sent as 48; 0.9 gives 7.2, cut to 7 and sent as 84; 0.05
    // gives 0.4, cut to 0, raised to 1 and sent as 12; 3 gives 24, lowered to 8 and sent as 96.
    // Zoom, focus and iris pass on the sign of their value alone, as plus or minus 100, and a zoom
    // is sent when there is no pan or tilt beside it.
    runTable(camera,
             {
                 // Speed: the largest component, times 8, truncated, within 1 to 8; the camera counts 12 a step.
                 {"pan right 0.5",
                  [&] { return ptz->moveContinuously(Space(0.5f, 0, 0), 0); },
                  true,
                  {p + "move=right&speed=48"}},
                 {"left up 0.9",
                  [&] { return ptz->moveContinuously(Space(-0.2f, 0.9f, 0), 0); },
                  true,
                  {p + "move=upleft&speed=84"}},
                 {"down 0.05",
                  [&] { return ptz->moveContinuously(Space(0, -0.05f, 0), 0); },
                  true,
                  {p + "move=down&speed=12"}},
                 {"zoom counts for a pan",
                  [&] { return ptz->moveContinuously(Space(0.2f, 0, -0.9f), 0); },
                  true,
                  {p + "move=right&speed=84"}},
                 {"beyond 1",
                  [&] { return ptz->moveContinuously(Space(-3, -2, 0), 0); },
                  true,
                  {p + "move=downleft&speed=96"}},
                 {"zoom out", [&] { return ptz->moveContinuously(Space(0, 0, -1), 0); }, true, {p + "rzoom=-100"}},
                 {"zero vector", [&] { return ptz->moveContinuously(Space(0, 0, 0), 0); }, false, {}},
                 {"stop", [&] { return ptz->stopMove(); }, true, {p}},
                 {"stop again", [&] { return ptz->stopMove(); }, true, {p}},
                 {"preset set", [&] { return ptz->setPreset(3, "x"); }, true, {p + "setserverpresetno=3"}},
                 {"preset go", [&] { return ptz->gotoPreset(4); }, true, {p + "gotoserverpresetno=4"}},
                 {"preset clean", [&] { return ptz->removePreset(5); }, true, {p + "removeserverpresetno=5"}},
                 {"preset below 0", [&] { return ptz->gotoPreset(-1); }, false, {}},
                 {"focus near", [&] { return ptz->focusManually(0.3f); }, true, {p + "rfocus=100"}},
                 {"focus far", [&] { return ptz->focusManually(-2); }, true, {p + "rfocus=-100"}},
                 {"focus 0", [&] { return ptz->focusManually(0); }, false, {}},
                 {"iris larger", [&] { return ptz->adjustIris(0.5f); }, true, {p + "riris=100"}},
                 {"iris smaller", [&] { return ptz->adjustIris(-1); }, true, {p + "riris=-100"}},
                 {"iris 0", [&] { return ptz->adjustIris(0); }, false, {}},
                 {"moving",
                  [&] {
                      // The value is merely somewhere for an answer to go. The call returns false
                      // and sends nothing, so a caller must not read a state from it.
                      bool moving = true;
                      return ptz->isMoving(moving);
                  },
                  false,
                  {}},
                 // The host's command values: the speed as given, times 12, on pans alone.
                 {"pan left 2", start("Pan", "Left", 2), true, {p + "move=left&speed=24"}},
                 {"pan without speed", start("Pan", "Down", -1), true, {p + "move=down&speed=0"}},
                 {"pan stop", start("Pan", "Stop", 1), true, {p + "move=stop&speed=12"}},
                 {"unknown pan word", start("Pan", "Sideways", 2), true, {p + "move=stop&speed=24"}},
                 {"zoom tele", start("Zoom", "Tele", 5), true, {p + "rzoom=100"}},
                 {"unknown zoom word", start("Zoom", "Far", 2), false, {}},
                 {"unknown preset word", start("Preset", "Save", 2), false, {}},
                 {"no member",
                  [&] {
                      // An empty object, not null: it has the right type but none of the command
                      // members, and it has to be refused without a request.
                      Json::Value c(Json::objectValue);
                      return axis->start(0, c);
                  },
                  false,
                  {}},
                 {"stop a command",
                  [&] {
                      // The command's content makes no difference to stop(). This zoom and the
                      // null value in the next row both send the bare URL, the same text that
                      // stopMove sends.
                      Json::Value c;
                      c["Zoom"]["cmd"] = "Wide";
                      return axis->stop(0, c);
                  },
                  true,
                  {p}},
                 {"stop anything",
                  [&] {
                      Json::Value c;
                      return axis->stop(0, c);
                  },
                  true,
                  {p}},
                 {"absolute", [&] { return ptz->moveAbsolutely(Space(0, 0, 0)); }, false, {}},
                 {"tour", [&] { return ptz->startTour(1); }, false, {}},
                 {"home", [&] { return ptz->gotoHomePosition(); }, false, {}},
             });

    // A command the camera refuses is false.
    camera.http.on("/axis-cgi/com/ptz.cgi*", xlsim::ScriptedReply::text("no", 403));
    // The new script takes effect at once for every PTZ target, so a preset and a stop both show
    // that the camera's status decides the result.
    EXPECT_FALSE(ptz->gotoPreset(1));
    EXPECT_FALSE(ptz->stopMove());
}

TEST(AXIS, ReadsItsTablesAsTheCameraHasThem) {
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.64");
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    auto config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("AXIS"), ServerInfo::none);
    ASSERT_FALSE(config.empty());

    Json::Value base;
    ASSERT_TRUE(config->getConfig("Base", base));
    // The scripted replies carry the model alone; the manufacturer is filled in by the adapter.
    EXPECT_EQ(base["Manufacturer"].asString(), "AXIS");
    EXPECT_EQ(base["ModelName"].asString(), "P5534");
    Json::Value all;
    ASSERT_TRUE(config->getConfig("ALL", all));
    // "ALL" gives the base table and nothing more, in the same shape.
    EXPECT_EQ(all, base);

    // Largest first; the unsupported 1024x640 and the unknown 1000x700 are left out, and the list goes on.
    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    // Eight sizes are listed and six remain. By area they run 1280x960, 1280x720, 800x600,
    // 800x480, 704x480, 320x240. Both 800-wide sizes have the name SVGA, and the list keeps the
    // duplicate, so a name alone does not identify a size.
    Json::Value names(Json::arrayValue);
    for (const char* name : {"1_3M", "720P", "SVGA", "SVGA", "D1", "QVGA"})
        names.append(name);
    // This table is an array at its root, whereas the encode, title and motion tables sit under a
    // member with their own name.
    const Json::Value& offered = capability[0]["MainFormat"][0]["Video"];
    EXPECT_EQ(offered["ResolutionTypes"], names);
    EXPECT_EQ(offered["FPSMax"].asInt(), 30);
    EXPECT_EQ(offered["CompressionTypes"][0].asString(), "H.264");
    EXPECT_EQ(capability[0]["VideoFormat"].asString(), "PAL");
    EXPECT_EQ(capability[0]["ExtraFormat"], capability[0]["MainFormat"]);

    Json::Value encode;
    ASSERT_TRUE(config->getConfig("Encode", encode));
    // The qualities fit 6 minus compression / 20 in whole numbers: 30 gives 6 - 1 = 5, and 60
    // gives 6 - 3 = 3. Several compressions share one quality, so the camera's exact value is lost
    // on reading.
    struct Expected {
        const char* format;
        const char* compression;
        int quality, width, height, fps, bitRate, gop;
        const char* control;
    };
    // S0: a camera's 0 frames and 0 kbit/s read as 30 and 2048 with VBR. S1: 704x480 is measured as D1's
    // 704x576, and an absent key-frame interval reads as 2.
    for (const Expected& e : {Expected{"MainFormat", "h264", 5, 1280, 720, 30, 2048, 32, "VBR"},
                              Expected{"ExtraFormat", "h264", 3, 704, 576, 12, 512, 2, "CBR"}}) {
        const Json::Value& stream = encode["Encode"][0][e.format][0];
        const Json::Value& video = stream["Video"];
        EXPECT_TRUE(stream["VideoEnable"].asBool()) << e.format;
        // The codec keeps the camera's own spelling, "h264", while the capability table says
        // "H.264". The write test feeds both spellings back.
        EXPECT_EQ(video["Compression"].asString(), e.compression) << e.format;
        EXPECT_EQ(video["Quality"].asInt(), e.quality) << e.format;
        EXPECT_EQ(video["Width"].asInt(), e.width) << e.format;
        EXPECT_EQ(video["Height"].asInt(), e.height) << e.format;
        EXPECT_EQ(video["FPS"].asInt(), e.fps) << e.format;
        EXPECT_EQ(video["BitRate"].asInt(), e.bitRate) << e.format;
        EXPECT_EQ(video["GOP"].asInt(), e.gop) << e.format;
        // The control follows the camera's bit rate: 0 in S0 reads as VBR, and 512 in S1 as CBR.
        EXPECT_EQ(video["BitRateControl"].asString(), e.control) << e.format;
    }
    Json::Value cached;
    // Reading through the config manager also leaves the whole table, its "Encode" member
    // included, in the shared device info for this address.
    ASSERT_TRUE(RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.64")->GetCurVideoEncInfo(cached));
    EXPECT_EQ(cached, encode);

    // A profile without compression or bit rate reads as quality 6 and 0 kbit/s; one without fps fails.
    camera.http.on(kS1, xlsim::ScriptedReply::text("root.StreamProfile.S1.Parameters=videocodec=mjpeg"
                                                   "&resolution=320x240&fps=5\n"));
    // The new script shows up in this call, so the encode table is fetched from the camera again
    // even though a copy was stored just before.
    ASSERT_TRUE(config->getConfig("Encode", encode));
    const Json::Value& plain = encode["Encode"][0]["ExtraFormat"][0]["Video"];
    EXPECT_EQ(plain["Quality"].asInt(), 6);
    // Absent is not the same as zero: S0's explicit videobitrate=0 became 2048 above, while a
    // missing one stays 0. For fps the difference is larger, as 0 reads as 30 but a missing one
    // fails the whole table.
    EXPECT_EQ(plain["BitRate"].asInt(), 0);
    EXPECT_EQ(plain["Width"].asInt(), 320);
    camera.http.on(kS1, xlsim::ScriptedReply::text("root.StreamProfile.S1.Parameters=videocodec=h264"
                                                   "&resolution=320x240\n"));
    EXPECT_FALSE(config->getConfig("Encode", encode));

    // A title is read to the end of its line, "&" and all.
    Json::Value title;
    ASSERT_TRUE(config->getConfig("ChannelTitle", title));
    // In a stream profile "&" separates parameters, so a title cut by the same rule would end at
    // "Gate A".
    EXPECT_EQ(title["ChannelTitle"][0]["Name"].asString(), "Gate A&B");

    Json::Value motion;
    ASSERT_TRUE(config->getConfig("MotionDetect", motion));
    // No line of the camera's reply speaks of enabling; the flag accompanies a list that could be
    // read.
    EXPECT_TRUE(motion["MotionDetect"]["Enable"].asBool());
    Json::Value levels(Json::arrayValue);
    for (int level : {70, 40, 90})
        levels.append(level);
    EXPECT_EQ(motion["MotionDetect"]["Level"], levels);
    // The last window's line has no line end: its level is not taken.
    camera.http.on(kMotionList, xlsim::ScriptedReply::text("root.Motion.M0.Sensitivity=70\n"
                                                           "root.Motion.M1.Sensitivity=40"));
    ASSERT_TRUE(config->getConfig("MotionDetect", motion));
    // The one level left is M0's 70. M1's line ends with the text itself, so its 40 is dropped and
    // the read still succeeds.
    EXPECT_EQ(motion["MotionDetect"]["Level"].size(), 1u);

    Json::Value none;
    // Covers the refused names and the three calls after them: the count is compared once they
    // have all run, so none of them may touch the network.
    const size_t before = camera.count();
    for (const char* refused : {"VideoColor", "VideoWidget", "Network", "TimeSync", "Other"})
        EXPECT_FALSE(config->getConfig(refused, none)) << refused;
    // What the camera keeps nothing of is refused plainly, without the interface's "not supported".
    Quelto::Bascor::setLastError(0);
    int result = 0;
    EXPECT_FALSE(config->getDefault("Base", none));
    EXPECT_FALSE(config->restore(none, result));
    EXPECT_FALSE(config->saveFile());
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);
    EXPECT_EQ(camera.count(), before);
    EXPECT_EQ(config->getVersion().name, "HttpRtsp::CAXISConfigOprManager");

    // A reply that is not 200 fails the read.
    camera.http.on("/axis-cgi/param.cgi?action=list&group=root.Image.I0.Text.String",
                   xlsim::ScriptedReply::text("gone", 404));
    // The title was read successfully before, yet the call fails now: an earlier answer is not
    // handed out in place of a failed read.
    EXPECT_FALSE(config->getConfig("ChannelTitle", title));
}

TEST(AXIS, WritesEachTableAsOneUpdate) {
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.65");
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    auto config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("AXIS"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    Json::Value read;
    // The table as read is the starting point for each encode row, so these rows also check that
    // what getConfig produces is accepted by setConfig.
    ASSERT_TRUE(config->getConfig("Encode", read));
    // An arbitrary starting value. It is compared again after the table to show that setConfig
    // leaves this output alone, whether it succeeds or fails.
    int result = 7;
    // Builds the call for one row. The name and the change are copied into it because the row runs
    // later, while config, read and result are referred to and outlive the table.
    const auto set = [&](const char* name, std::function<void(Json::Value&)> change) {
        return [&config, &read, &result, name, change] {
            // Each run works on a fresh copy, so a change made in one row does not leak into the
            // next. Tables other than "Encode" start as an empty object.
            Json::Value table = std::string(name) == "Encode" ? read : Json::Value(Json::objectValue);
            change(table);
            return config->setConfig(name, table, result, 0);
        };
    };
    // The return type is spelled out because a lambda would otherwise return a copy, and the
    // assignments made through it would be lost.
    const auto video = [](Json::Value& t, const char* format) -> Json::Value& {
        return t["Encode"][0][format][0]["Video"];
    };
    const std::string update = "/axis-cgi/param.cgi?action=update";
    // The whole profile travels as one parameter value, so the "&" between its parts is sent as
    // %26; a bare one would start a new parameter of the request. S1 had no key-frame interval,
    // and the 2 it was read with is now sent explicitly.
    const std::string s1 =
        "&root_StreamProfile_S1_Parameters=resolution=704x480%26fps=12%26h264profile=main%26videobitrate=512"
        "%26videocodec=h264%26videokeyframeinterval=2%26compression=60";
    // In the first row S0's substituted 30 frames and 2048 kbit/s go out as real values, and
    // compression 30, read as quality 5, goes back as 20. Writing an unchanged table can therefore
    // still alter the camera. The row with width 1000 asks for 1000x720, which the camera does not
    // list, so nothing is sent.
    runTable(
        camera,
        {
            // What was read goes back as it came: the codec stays H.264 and the key-frame interval stays 32.
            {"encode as read",
             set("Encode", [](Json::Value&) {}),
             true,
             {update +
              "&root_StreamProfile_S0_Parameters=resolution=1280x720%26fps=30%26h264profile=main%26videobitrate=2048"
              "%26videocodec=h264%26videokeyframeinterval=32%26compression=20" +
              s1}},
            // The camera lists 800x480 and 800x600: 800x600 is sent as itself.
            {"encode 800x600",
             set("Encode",
                 [&](Json::Value& t) {
                     // The camera's two 800-wide sizes share a name, so choosing by name could
                     // send 800x480. Width and height together have to pick the entry.
                     video(t, "MainFormat")["Width"] = 800;
                     video(t, "MainFormat")["Height"] = 600;
                     video(t, "MainFormat")["Compression"] = "H.264";
                     // Quality 6 is the top of the scale and becomes compression 0; quality 1 in
                     // the next row becomes 100. Each step is worth 20.
                     video(t, "MainFormat")["Quality"] = 6;
                     // A disabled stream is left out of the request altogether, so its profile on
                     // the camera stays as it is.
                     t["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
                 }),
             true,
             {update +
              "&root_StreamProfile_S0_Parameters=resolution=800x600%26fps=30%26h264profile=main%26videobitrate=2048"
              "%26videocodec=h264%26videokeyframeinterval=32%26compression=0"}},
            // 704x576 goes back as the camera's own 704x480; another codec goes as mpeg4.
            {"encode D1 in MJPEG",
             set("Encode",
                 [&](Json::Value& t) {
                     video(t, "ExtraFormat")["Height"] = 576;
                     video(t, "ExtraFormat")["Compression"] = "MJPEG";
                     video(t, "ExtraFormat")["Quality"] = 1;
                     // The number 0 counts as disabled, just like the false used in the other
                     // rows.
                     t["Encode"][0]["MainFormat"][0]["VideoEnable"] = 0;
                 }),
             true,
             {update +
              "&root_StreamProfile_S1_Parameters=resolution=704x480%26fps=12%26h264profile=main%26videobitrate=512"
              "%26videocodec=mpeg4%26videokeyframeinterval=2%26compression=100"}},
            {"encode, neither enabled",
             set("Encode",
                 [](Json::Value& t) {
                     // With both streams disabled the update is still sent, without any parameter,
                     // and its 200 makes the call succeed.
                     t["Encode"][0]["MainFormat"][0]["VideoEnable"] = false;
                     t["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
                 }),
             true,
             {update}},
            {"encode at a size the camera lacks",
             set("Encode", [&](Json::Value& t) { video(t, "MainFormat")["Width"] = 1000; }),
             false,
             {}},
            {"encode of the wrong shape", set("Encode", [](Json::Value& t) { t["Encode"] = "all"; }), false, {}},
            // Every character outside the unreserved set is encoded, so a title cannot add parameters.
            {"title",
             set("ChannelTitle", [](Json::Value& t) { t["ChannelTitle"][0]["Name"] = "Gate A&B=1"; }),
             true,
             {update + "&root.Image.I0.Text.String=Gate%20A%26B%3D1"}},
            {"title missing", set("ChannelTitle", [](Json::Value&) {}), false, {}},
            // Three windows on the camera, two levels given: the third window takes the first level.
            {"motion",
             set("MotionDetect",
                 [](Json::Value& t) {
                     // The window list is read before the update, because the number of windows on
                     // the camera, not the number of levels given, decides how many sensitivities
                     // are written. This is why the row expects two requests.
                     t["MotionDetect"]["Level"].append(70);
                     t["MotionDetect"]["Level"].append(40);
                 }),
             true,
             {kMotionList,
              "/axis-cgi/operator/param.cgi?action=update&root.Motion.M0.Sensitivity=70"
              "&root.Motion.M1.Sensitivity=40&root.Motion.M2.Sensitivity=70"}},
            {"motion, no levels",
             set("MotionDetect", [](Json::Value& t) { t["MotionDetect"]["Level"] = Json::arrayValue; }),
             false,
             {}},
            {"motion, no Level",
             set("MotionDetect", [](Json::Value& t) { t["MotionDetect"]["Enable"] = true; }),
             false,
             {}},
            {"time",
             set("TimeSync",
                 [](Json::Value& t) {
                     // The host gives the fields as text. They are converted to numbers on the
                     // way, so the "07" below is sent as minute=7.
                     t["Date"]["Year"] = "2014";
                     t["Date"]["Month"] = "5";
                     t["Date"]["Day"] = "21";
                     t["Time"]["Hour"] = "15";
                     t["Time"]["Minute"] = "07";
                     t["Time"]["Second"] = "9";
                 }),
             true,
             {"/axis-cgi/date.cgi?action=set&year=2014&month=5&day=21&hour=15&minute=7&second=9"}},
            {"network", set("Network", [](Json::Value&) {}), false, {}},
            {"video colour", set("VideoColor", [](Json::Value&) {}), false, {}},
        });
    EXPECT_EQ(result, 7);

    // An update that the camera does not answer with 200 is false.
    camera.http.on("/axis-cgi/param.cgi?action=update*", xlsim::ScriptedReply::text("busy", 503));
    // The second pair of parentheses runs the call that set has built; here no table runner does
    // it.
    EXPECT_FALSE(set("Encode", [](Json::Value&) {})());
}

TEST(AXIS, TheClientSetsTheClockUnlessTheCameraSyncsByNtp) {
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.66");
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    const Quelto::Bascor::CTime time = Quelto::Bascor::CTime::breakTime(1400685328);
    // Built from the broken-down fields and not written out as a fixed date, so the comparison
    // holds in whatever time zone breakTime works.
    const std::string expected = "/axis-cgi/date.cgi?action=set&year=" + std::to_string(time.year) +
                                 "&month=" + std::to_string(time.month) + "&day=" + std::to_string(time.day) +
                                 "&hour=" + std::to_string(time.hour) + "&minute=" + std::to_string(time.minute) +
                                 "&second=" + std::to_string(time.second);
    const size_t before = camera.count();
    ASSERT_TRUE(client->setCurrentTime(time, 0));
    EXPECT_EQ(camera.takenSince(before), (Strings{expected}));
    // Such a camera answers 200 all the same.
    camera.http.on("/axis-cgi/date.cgi*", xlsim::ScriptedReply::text("Not allowed when NTP sync is enabled\n"));
    // The status alone cannot tell success here, since this reply is a 200 too; the text of the
    // body has to be looked at.
    EXPECT_FALSE(client->setCurrentTime(time, 0));
}

// Motion takes three complete pairs, each with its level at or above its threshold. 50/20, 20/20
// and 90/30 pass; with 5/20 as the second pair the other two are not enough. A pair whose value
// lacks its closing ";" is not complete.
TEST(AXIS, JudgesMotionOverOneRead) {
    struct Case {
        const char* text;
        bool motion;
    };
    const Case cases[] = {
        {"level=50;threshold=20;level=20;threshold=20;level=90;threshold=30;", true},  // equal counts
        {"group=0;level=50;threshold=20;group=1;level=5;threshold=20;level=90;threshold=30;", false},
        {"level=50;threshold=20;level=50;threshold=20;", false},
        {"level=50;threshold=20;level=50;threshold=20;level=50", false},  // the third level has no ";"
        {"level=50;threshold=20;level=50;threshold=20;level=50;threshold", false},
        // Words that only contain the keys are not the keys.
        {"level=50;threshold=20;level=50;threshold=20;sublevel=50;xthreshold=20;", false},
        {"level=abc;threshold=;level=1;threshold=0;level=0;threshold=0;", true},  // no digits read as 0
        {"", false},
    };
    // The judgement is a static function of the text alone, so this test needs neither the
    // component library nor a camera.
    for (const Case& c : cases)
        EXPECT_EQ(RPC::HttpRtsp::CAXISEventHandle::reportsMotion(c.text), c.motion) << c.text;
}

// The Authorization field names in the order sent, each value quoted.
Strings digestFields(const std::string& header) {
    // Stays empty for a header of another scheme, or for none, which then differs from any
    // expected list.
    Strings names;
    if (header.rfind("Digest ", 0) != 0)
        return names;
    // The length of "Digest ", so the first name starts right after the scheme.
    size_t at = 7;
    while (at < header.size()) {
        // In username="root",realm="x" the first =" stands after username. The name is the text
        // before it, and the search for the closing quote starts two characters on, past the = and
        // the opening quote.
        const size_t equals = header.find("=\"", at);
        const size_t close = equals == std::string::npos ? std::string::npos : header.find('"', equals + 2);
        // Reached when no further quoted value follows. An unquoted field ahead of a quoted one is
        // instead swallowed into the next name, as in nc=00000001,response, and fails the
        // comparison that way.
        if (close == std::string::npos)
            return {"unquoted"};
        names.push_back(header.substr(at, equals - at));
        at = close + 1;
        // A comma has to follow the closing quote directly. A space after the comma would become
        // part of the next name, so the comparison also fixes that the fields are sent without
        // spaces.
        if (at < header.size() && header[at] != ',')
            return {"unseparated"};
        // Steps over the comma. After the last field this moves past the end of the text, which
        // ends the loop.
        ++at;
    }
    return names;
}

TEST(AXIS, AnswersTheMotionStreamsChallengeAsOffered) {
    RPC::HttpRtsp::initComponentLibrary();
    struct Case {
        const char* address;
        const char* qop;  // what the camera offers
        Strings fields;
    };
    // Compared as a sequence, so this fixes the order of the fields as well as which ones are
    // present.
    const Strings full{"username", "realm", "nonce", "uri", "cnonce", "nc", "response", "qop"};
    const Case cases[] = {
        {"127.0.0.67", "auth", full},
        {"127.0.0.68", "auth,auth-int", full},
        // Without a qop the answer is RFC 2069's: no qop, nc or cnonce.
        {"127.0.0.69", "", {"username", "realm", "nonce", "uri", "response"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qop);
        AxisCamera camera(c.address, c.qop);
        xlsim::ScriptedReply stream;
        // Keeps the connection open after the headers, as a motion stream does, so that the test
        // can wait for it and later see it close.
        stream.hold = true;
        stream.contentType = "multipart/x-mixed-replace;boundary=--axismdb";
        camera.http.on(RPC::HttpRtsp::CAXISEventHandle::kMotionUri, stream);
        TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
        auto events = getComponentInstance<IEventManager>(ClassID("AXIS"), ServerInfo::none);
        ASSERT_FALSE(events.empty());
        struct Host {
            void onEvent(std::string, int, IEventManager::Action, const Json::Value*, const Json::Value*) {}
        } host;
        // One EventProc serves both attach and detach, since detach has to be given the listener
        // that was attached.
        const IEventManager::EventProc proc(&Host::onEvent, &host);
        ASSERT_TRUE(events->attach(proc));
        // The camera lets the stream through only for a right response.
        ASSERT_TRUE(camera.http.waitForHeld(1, 5s));
        // The list is copied first because the reference below points into it. The stream is
        // already held by now, so the last entry is the authorised request and not its 401 round.
        const auto requests = camera.http.requests();
        const xlsim::ScriptedRequest& last = requests.back();
        EXPECT_EQ(last.target, RPC::HttpRtsp::CAXISEventHandle::kMotionUri);
        EXPECT_EQ(last.header("Host"), camera.http.address() + ":" + std::to_string(camera.http.port()));
        const std::string authorization = last.header("Authorization");
        EXPECT_EQ(digestFields(authorization), c.fields) << authorization;
        // An empty qop has no such fields to check. Otherwise nc is 1 for the first use of the
        // nonce, in eight digits and quoted, and qop is "auth" even where auth-int was offered
        // beside it.
        if (!std::string(c.qop).empty()) {
            EXPECT_NE(authorization.find(",nc=\"00000001\","), std::string::npos) << authorization;
            EXPECT_NE(authorization.find(",qop=\"auth\""), std::string::npos) << authorization;
        }
        ASSERT_TRUE(events->detach(proc, true));
        // The camera notices the closed connection a little after detach returns, so the count is
        // waited for and not read once.
        EXPECT_TRUE(xltest::waitFor([&] { return camera.http.heldConnections() == 0; }));
    }
}

TEST(AXIS, ReportsAStartOnEveryReadWithMotionAndThenItsStop) {
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.70");
    xlsim::ScriptedReply stream;
    stream.hold = true;
    stream.contentType = "multipart/x-mixed-replace;boundary=--axismdb";
    camera.http.on(RPC::HttpRtsp::CAXISEventHandle::kMotionUri, stream);
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    auto events = getComponentInstance<IEventManager>(ClassID("AXIS"), ServerInfo::none);
    ASSERT_FALSE(events.empty());

    struct Host {
        // Events arrive from the reader of the stream while the test thread polls count(), so both
        // go through this lock.
        std::mutex mutex;
        std::vector<std::pair<std::string, int>> seen;  // code and action
        void onEvent(std::string code, int index, IEventManager::Action action, const Json::Value* data,
                     const Json::Value* extra) {
            std::lock_guard lock(mutex);
            // An event with another index or with data attached is not recorded, so it would show
            // up as a wait that runs out.
            if (index == 0 && data == nullptr && extra == nullptr)
                seen.emplace_back(code, action);
        }
        size_t count() {
            std::lock_guard lock(mutex);
            return seen.size();
        }
    } host;
    const IEventManager::EventProc proc(&Host::onEvent, &host);
    ASSERT_TRUE(events->attach(proc));
    // The refusal must not open a second stream either; the single held connection checked below
    // shows that.
    EXPECT_FALSE(events->attach(proc));  // attached already: nothing changes
    ASSERT_TRUE(camera.http.waitForHeld(1, 5s));
    EXPECT_EQ(camera.http.heldConnections(), 1u);

    // All three pairs reach their thresholds, the second with 20 against 20, so this text means
    // motion. In the next one the level 5 is under its threshold of 20, which is enough to end it.
    const std::string three =
        "--axismdb\r\nContent-Type: text/plain\r\n\r\ngroup=0;level=50;threshold=20;"
        "group=1;level=20;threshold=20;group=2;level=90;threshold=30;\r\n";
    const std::string two = "--axismdb\r\n\r\nlevel=50;threshold=20;level=5;threshold=20;level=90;threshold=30;\r\n";
    // Each text is sent once the previous one was reported, so that each lands in a read of its own.
    camera.http.sendHeld(three);
    ASSERT_TRUE(xltest::waitFor([&] { return host.count() >= 1; }));
    camera.http.sendHeld(three);
    ASSERT_TRUE(xltest::waitFor([&] { return host.count() >= 2; }));
    camera.http.sendHeld(two);
    ASSERT_TRUE(xltest::waitFor([&] { return host.count() >= 3; }));
    // Neither a read without the boundary nor one without motion reports anything while none is active.
    camera.http.sendHeld("<html>404</html>");
    camera.http.sendHeld(two);
    camera.http.sendHeld(three);
    // The fourth event has to come from the last text sent. Had one of the two before it been
    // reported, the list compared below would hold an extra entry.
    ASSERT_TRUE(xltest::waitFor([&] { return host.count() >= 4; }));
    {
        // The stream is still attached, so the list is compared under the lock. The block ends
        // before detach, so that a callback still running can take the mutex and finish.
        std::lock_guard lock(host.mutex);
        using Seen = std::vector<std::pair<std::string, int>>;
        // A start is not limited to the change of state: the second read with motion gives a
        // second start. The stop comes once, at the first read without motion.
        EXPECT_EQ(host.seen, (Seen{{"VideoMotion", IEventManager::kActionStart},
                                   {"VideoMotion", IEventManager::kActionStart},
                                   {"VideoMotion", IEventManager::kActionStop},
                                   {"VideoMotion", IEventManager::kActionStart}}));
    }
    ASSERT_TRUE(events->detach(proc, true));
    // The listener is already gone, so a second detach finds nothing to remove and says so.
    EXPECT_FALSE(events->detach(proc, true));
    EXPECT_TRUE(xltest::waitFor([&] { return camera.http.heldConnections() == 0; }));
}

TEST(AXIS, AttachFailsWhileTheCameraIsAwayAndLeavesNothingAttached) {
    RPC::HttpRtsp::initComponentLibrary();
    // Held by pointer so that the camera can be destroyed in the middle of the test while the
    // client made from it lives on.
    auto camera = std::make_unique<AxisCamera>("127.0.0.72");
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera->record());
    auto events = getComponentInstance<IEventManager>(ClassID("AXIS"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    camera.reset();  // nothing listens any more
    struct Host {
        void onEvent(std::string, int, IEventManager::Action, const Json::Value*, const Json::Value*) {}
    } host;
    const IEventManager::EventProc proc(&Host::onEvent, &host);
    // The connection is tried before attach returns, so the caller learns of the failure from the
    // result and not from missing events.
    EXPECT_FALSE(events->attach(proc));
    // False here means that the failed attach did not leave its listener registered; a leftover
    // one would be found and removed.
    EXPECT_FALSE(events->detach(proc, true));
}

TEST(AXIS, StreamsTheProfileOfEachStreamOnTheCachedPort) {
    // The RTSP camera below has to listen on a fixed port, so this check stands before anything is
    // opened.
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.71");
    xlsim::CameraOptions options;
    options.address = "127.0.0.71";
    options.port = 554;  // AXIS stores no RTSP port: it plays on 554
    // The client has one record for both cameras, so these must be the same user and password as
    // the HTTP camera's.
    options.credentials = {xlsim::Auth::digest, "root", "pa ss"};
    xlsim::RtspCamera rtsp(options);
    // These names are what the adapter asks for: "Quality" for the main stream and "Balanced" for
    // the extra one. They are separate from the S0 and S1 groups used to configure the profiles.
    for (const char* profile : {"Quality", "Balanced"})
        rtsp.addStream(xlsim::Stream{.path = std::string("/axis-media/media.amp?streamprofile=") + profile,
                                     .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    struct Case {
        Quelto::Stream::StreamType type;
        const char* uri;
    };
    for (const Case& c : {Case{Quelto::Stream::StreamType::kStreamMain,
                               "rtsp://127.0.0.71:554/axis-media/media.amp?streamprofile=Quality"},
                          Case{Quelto::Stream::StreamType::kStreamExtra,
                               "rtsp://127.0.0.71:554/axis-media/media.amp?streamprofile=Balanced"}}) {
        SCOPED_TRACE(c.uri);
        // The 2 is the channel given to the host with its frames; the URI has no place for it and
        // is the same for any channel.
        auto live = getComponentInstance<Quelto::Stream::IStreamSource>(ClassID("AXIS.MediaRealStream"),
                                                                        ServerInfo::none, 2, c.type, std::string());
        ASSERT_FALSE(live.empty());
        // One RTSP camera serves both passes, so the second has to look past the requests of the
        // first.
        const size_t before = rtsp.requests().size();
        xltest::FrameCount host;
        ASSERT_TRUE(live->start(host.proc()));
        // Waiting for several frames shows that media flows, which a completed handshake alone
        // would not.
        EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }));
        EXPECT_EQ(host.channel, 2);
        const auto requests = rtsp.requests();
        // Stops the test here if no request came, since the next line reads the entry at this
        // index.
        ASSERT_GT(requests.size(), before);
        EXPECT_EQ(requests[before].uri, c.uri);
        ASSERT_TRUE(live->stop(host.proc()));
        // Waits until the camera has ended this session, so the next pass starts with nothing
        // playing.
        EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
    }
}

}  // namespace
