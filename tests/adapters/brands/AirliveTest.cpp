// Airlive through its class IDs against the scripted camera, in both CGI dialects: the dialect found and
// published, the capability and encode tables read and written (stream profiles in "1.3MP_SDK", image
// parameters in "VGA_SDK"), and motion from the held motion-data stream, Digest included.
#include <gtest/gtest.h>

#include <thread>

#include "BrandTestSupport.h"
#include "adapters/brands/airlive/Airlive.h"
#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Json.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IPtz.h"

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
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;

// The initializer runs while this file's globals are set up, before gtest's main starts a test, so
// log output goes to the temporary folder from the first client on. The comma expression only
// gives the constant a value to hold.
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// A password that a query or a path must carry raw, "&" and all.
constexpr const char* kPassword = "se&cret";

// Prefix of a megapixel read; the group name is appended as it stands. The scripted answers and
// the expected targets share these two constants, so a change of path here moves both sides of the
// comparison together.
const std::string kList = "/param.cgi?action=list&group=";
const std::string kVgaList = "/cgi-bin/view/param?action=list&group=";

// A camera of the megapixel dialect with nine stream profiles; the "vga" profile comes after "qqvga" and
// "qvga", as on the camera.
struct MegapixelCamera {
    // Each answer is scripted for one exact target, so a read of any other group goes unanswered.
    // The first five are the ones asked for while the client is created; the rest are needed once
    // the encode table is read or written.
    explicit MegapixelCamera(const char* address) : http(address) {
        answer("Brand", "Brand.Brand=Airlive\nBrand.ProdShortName=AirCam 1.3MP\n");
        answer("ImageSource.I0.Video.DetectedType", "ImageSource.I0.Video.DetectedType=pal\n");
        answer("Image.I0.RateControl.MaxFPS", "Image.I0.RateControl.MaxFPS=25\n");
        answer("Properties.Image.Format", "Properties.Image.Format=jpeg,mpeg4,h264\n");
        answer("Properties.Image.Resolution", "Properties.Image.Resolution=1280x1024,640x480,320x240\n");
        // The index is the profile number, so the order matters: "h264 sxga" is profile 3 and
        // "h264 vga" profile 2. A search for "vga" that accepted part of a word would stop at
        // profile 0, whose "qqvga" ends in it.
        const char* descriptions[] = {"h264 qqvga", "h264 qvga",  "h264 vga", "h264 sxga", "mpeg4 vga",
                                      "mpeg4 qvga", "mpeg4 sxga", "jpeg vga", "jpeg sxga"};
        for (int n = 0; n < 9; ++n) {
            const std::string profile = "StreamProfile.S" + std::to_string(n);
            answer(profile + ".Description", profile + ".Description=" + descriptions[n] + "\n");
            // Rate and bit rate carry the profile number, so that a value read back tells which
            // profile it came from: profile 3 gives 13 and 1003, profile 2 gives 12 and 1002.
            answer(profile + ".Parameters", profile + ".Parameters=videocodec=h264&fps=" + std::to_string(10 + n) +
                                                "&videobitrate=" + std::to_string(1000 + n) + "\n");
            // The number that ends the name, not the profile's index, picks the parameter group.
            // "Profile2" leads to RateControl2 and Stream2, while profile 3 is called plain
            // "Profile" and leads to RateControl and Stream.
            answer(profile + ".Name", profile + ".Name=Profile" + (n == 3 ? std::string() : std::to_string(n)) + "\n");
        }
        answer("Image.I0.RateControl.Mode", "Image.I0.RateControl.Mode=auto\n");  // profile 3's, without suffix
        answer("Image.I0.RateControl2.Mode", "Image.I0.RateControl2.Mode=vbr\n");
        answer("Image.I0.RateControl1.Mode", "Image.I0.RateControl1.Mode=cbr\n");
        answer("Audio.A0.Enabled", "Audio.A0.Enabled=yes\n");
        // The star takes in an update with any parameters, so what was written has to be checked
        // from the recorded targets, not from the reply.
        http.on("/param.cgi?action=update*", xlsim::ScriptedReply::text("OK\n"));
    }
    void answer(const std::string& group, const std::string& body) {
        http.on(kList + group, xlsim::ScriptedReply::text(body));
    }
    xlsim::ScriptedCamera http;
};

// The returned pointer is borrowed from the client and is valid only while that client lives. It
// is null if the client is of another type, and the tests use it without a check.
RPC::HttpRtsp::CHttpRtspClient* adapter(TComPtr<IClient>& client) {
    return dynamic_cast<RPC::HttpRtsp::CHttpRtspClient*>(client.get());
}

// Reads the stream selection from the device info kept under this address, without going through a
// client. Because that state belongs to the address, each camera in these tests has a loopback
// address of its own.
Json::Value selectionOf(const std::string& address) {
    Json::Value selection;
    CHttpRtspDeviceBaseInfo::instance(address)->GetCurNVREncoderInfo(selection);
    return selection;
}

// Builds a selection in the form that selectionOf returns, with codec and size names in lower
// case, unlike the "H.264" and "SXGA" of the capability table.
Json::Value words(const char* mainCodec, const char* mainSize, const char* extraCodec, const char* extraSize) {
    Json::Value selection;
    selection["MainFormat"] = mainCodec;
    selection["MainResolution"] = mainSize;
    selection["ExtraFormat"] = extraCodec;
    selection["ExtraResolution"] = extraSize;
    return selection;
}

// The requests of a profile search, which starts at profile 0 and stops at the match. The bound is
// inclusive: descriptions(3) gives four targets, S0 to S3.
std::vector<std::string> descriptions(int upTo) {
    std::vector<std::string> targets;
    for (int n = 0; n <= upTo; ++n)
        targets.push_back(kList + "StreamProfile.S" + std::to_string(n) + ".Description");
    return targets;
}

// One client is taken through the whole life of a selection: bound by the first capability read,
// kept by an unchanged write, moved by a new size, and kept again when a write fails. The steps
// build on each other, so their order can't be changed freely.
TEST(AirliveConfig, FindsTheMegapixelDialectAndItsStreamProfiles) {
    // The library is initialised before createClient in each test that makes a client, since the
    // class ID is looked up among the registered components. Calling it again in the same process
    // does no harm to later tests.
    RPC::HttpRtsp::initComponentLibrary();
    MegapixelCamera camera("127.0.0.101");
    TComPtr<IClient> client =
        createClient(ClassID("Airlive"), xltest::cameraRecord("127.0.0.101", camera.http.port(), kPassword));
    ASSERT_FALSE(client.empty());
    // Creating the client has already sent these five requests, in this order, before any table is
    // asked for. The stream profiles are not among them.
    EXPECT_EQ(camera.http.targets(),
              (std::vector<std::string>{kList + "Brand", kList + "ImageSource.I0.Video.DetectedType",
                                        kList + "Image.I0.RateControl.MaxFPS", kList + "Properties.Image.Format",
                                        kList + "Properties.Image.Resolution"}));
    IConfigManager* config = adapter(client)->getConfigManager();  // no factory offers it
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(getComponentInstance<IConfigManager>(ClassID("Airlive"), ServerInfo::none).empty());
    EXPECT_TRUE(getComponentInstance<Quelto::Comm::IPtz>(ClassID("Airlive"), ServerInfo::none, 0).empty());

    Json::Value base;
    // "ALL" yields the base table, as "Base" does in the VGA test; the capability has to be asked
    // for by its own name.
    ASSERT_TRUE(config->getConfig("ALL", base));
    EXPECT_EQ(base["Manufacturer"].asString(), "Airlive");
    EXPECT_EQ(base["ModelName"].asString(), "AirCam 1.3MP");
    EXPECT_EQ(base["CgiProtocol"].asString(), "1.3MP_SDK");
    EXPECT_FALSE(base.isMember("Capability"));

    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    EXPECT_EQ(capability[0]["VideoFormat"].asString(), "PAL");
    const Json::Value& video = capability[0]["MainFormat"][0]["Video"];
    EXPECT_EQ(video["FPSMax"].asInt(), 25);
    // The camera lists jpeg, mpeg4 and h264. The jpeg entry is left out, and H.264 comes first
    // although the camera names it last, which is why the first binding below is to h264.
    EXPECT_EQ(video["CompressionTypes"], xltest::textArray({"H.264", "MPEG4"}));
    EXPECT_EQ(video["ResolutionTypes"], xltest::textArray({"SXGA", "VGA", "QVGA"}));
    EXPECT_EQ(capability[0]["ExtraFormat"], capability[0]["MainFormat"]);
    // The first read bound the streams to the first two sizes in the first codec; later reads keep that.
    EXPECT_EQ(selectionOf("127.0.0.101"), words("h264", "sxga", "h264", "vga"));

    // The selected profiles: sxga is profile 3 (no suffix), vga profile 2, not the qvga or qqvga before it.
    camera.http.clearRequests();
    Json::Value encode;
    ASSERT_TRUE(config->getConfig("Encode", encode));
    // These two refer to nodes inside encode, so they are used only until encode is filled again
    // by a later read.
    const Json::Value& main = encode["Encode"][0]["MainFormat"][0];
    const Json::Value& extra = encode["Encode"][0]["ExtraFormat"][0];
    EXPECT_EQ(main["Video"]["Width"].asInt(), 1280);
    EXPECT_EQ(main["Video"]["Height"].asInt(), 1024);
    EXPECT_EQ(main["Video"]["FPS"].asInt(), 13);
    EXPECT_EQ(main["Video"]["BitRate"].asInt(), 1003);
    // A write sends the table's word and not the camera's, so the unchanged write below sends
    // "cbr" for a mode that was read as "auto".
    EXPECT_EQ(main["Video"]["BitRateControl"].asString(), "CBR");  // "auto"
    EXPECT_EQ(main["Video"]["Compression"].asString(), "H.264");
    // No scripted answer carries a quality, so this value is supplied by the adapter.
    EXPECT_EQ(main["Video"]["Quality"].asInt(), 6);
    EXPECT_TRUE(main["AudioEnable"].asBool());
    EXPECT_EQ(extra["Video"]["Width"].asInt(), 640);
    EXPECT_EQ(extra["Video"]["FPS"].asInt(), 12);
    EXPECT_EQ(extra["Video"]["BitRateControl"].asString(), "VBR");

    // Written back unchanged: each stream's rate control goes to its own profile, and the selection stays.
    int result = 7;
    camera.http.clearRequests();
    ASSERT_TRUE(config->setConfig("Encode", encode, result, 0));
    // 7 is a marker that setConfig would not produce here: it survives a write that moves no
    // stream and, further down, one that fails. A write that rebinds a stream sets 1 instead.
    EXPECT_EQ(result, 7);
    // The main stream is finished before the extra stream begins, and each does the same three
    // steps: search the descriptions, read the name of the match, send one update. The second
    // search starts again at profile 0, so nothing is remembered from the first.
    std::vector<std::string> expected = descriptions(3);
    expected.push_back(kList + "StreamProfile.S3.Name");
    expected.push_back(
        "/param.cgi?action=update&Image.I0.RateControl.Mode=cbr&Image.I0.RateControl.TargetBitrate=1003"
        "&Image.I0.Stream.FPS=13");
    for (const std::string& target : descriptions(2))
        expected.push_back(target);
    expected.push_back(kList + "StreamProfile.S2.Name");
    expected.push_back(
        "/param.cgi?action=update&Image.I0.RateControl2.Mode=vbr&Image.I0.RateControl2.TargetBitrate=1002"
        "&Image.I0.Stream2.FPS=12");
    EXPECT_EQ(camera.http.targets(), expected);
    EXPECT_EQ(selectionOf("127.0.0.101"), words("h264", "sxga", "h264", "vga"));

    // A stream moved to another size rebinds the selection, and the next read follows it.
    Json::Value qvga = encode;
    // Only the extra stream changes. 320x240 is named qvga, which matches profile 1, so the
    // selection's extra size goes from vga to qvga while the main stream stays at sxga.
    qvga["Encode"][0]["ExtraFormat"][0]["Video"]["Width"] = 320;
    qvga["Encode"][0]["ExtraFormat"][0]["Video"]["Height"] = 240;
    ASSERT_TRUE(config->setConfig("EncodeExtra", qvga, result, 0));  // any name that begins with "Encode"
    EXPECT_EQ(result, 1);
    EXPECT_EQ(selectionOf("127.0.0.101"), words("h264", "sxga", "h264", "qvga"));
    ASSERT_TRUE(config->getConfig("Encode", encode));
    EXPECT_EQ(encode["Encode"][0]["ExtraFormat"][0]["Video"]["Height"].asInt(), 240);

    // A disabled stream keeps its profile; so does one whose update the camera refused, and the write fails.
    Json::Value disabled = qvga;
    disabled["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
    // The main stream asks for 640x480, so a successful write must turn sxga into vga. The extra
    // stream is disabled in the same table and must stay at qvga whatever happens to the main one.
    disabled["Encode"][0]["MainFormat"][0]["Video"]["Width"] = 640;
    disabled["Encode"][0]["MainFormat"][0]["Video"]["Height"] = 480;
    // Scripting the same pattern again replaces its earlier reply. Here updates are refused with
    // 503 while reads still work, so the failure comes after the profile has been found.
    camera.http.on("/param.cgi?action=update*", xlsim::ScriptedReply::text("busy", 503));
    result = 7;
    EXPECT_FALSE(config->setConfig("Encode", disabled, result, 0));
    EXPECT_EQ(result, 7);
    // The selection follows the camera's acceptance: the search had found vga, but with the update
    // refused the main stream is still bound to sxga.
    EXPECT_EQ(selectionOf("127.0.0.101"), words("h264", "sxga", "h264", "qvga"));
    camera.http.on("/param.cgi?action=update*", xlsim::ScriptedReply::text("OK\n"));
    ASSERT_TRUE(config->setConfig("Encode", disabled, result, 0));
    EXPECT_EQ(selectionOf("127.0.0.101"), words("h264", "vga", "h264", "qvga"));

    // Sizes that no profile or no name has; a lower-case name.
    Json::Value hd = encode;
    hd["Encode"][0]["MainFormat"][0]["Video"]["Width"] = 1280;
    hd["Encode"][0]["MainFormat"][0]["Video"]["Height"] = 720;
    camera.http.clearRequests();
    EXPECT_FALSE(config->setConfig("Encode", hd, result, 0));
    // All nine descriptions are read once and none matches 1280x720. The list ends there, so the
    // failure of the main stream also ends the write before the extra stream is searched.
    EXPECT_EQ(camera.http.targets(), descriptions(8));
    Json::Value odd = encode;
    // The height stays 1024, and 1000x1024 has no name to search for, so the write fails without a
    // single request, unlike the case above.
    odd["Encode"][0]["MainFormat"][0]["Video"]["Width"] = 1000;
    camera.http.clearRequests();
    EXPECT_FALSE(config->setConfig("Encode", odd, result, 0));
    EXPECT_TRUE(camera.http.targets().empty());
    // Table names are case-sensitive, and a name that isn't served, such as "Network", makes the
    // read fail.
    EXPECT_FALSE(config->setConfig("encode", encode, result, 0));
    EXPECT_FALSE(config->getConfig("Network", encode));
}

TEST(AirliveConfig, ResolutionNamesTakeBothSpellingsOf160x128) {
    using RPC::HttpRtsp::CAirliveConfigOprManager;
    // Besides the known sizes, the list fixes two fallbacks: text that is not a width and height
    // comes back as it is ("1080p"), while a width and height without a name gives "unsupported"
    // (1000x1000).
    const std::pair<const char*, const char*> cases[] = {
        {"1280x1024", "SXGA"}, {"640x480", "VGA"},           {"320x240", "QVGA"}, {"176x144", "QCIF"},
        {"160X128", "QQVGA"},  {"160x128", "QQVGA"},         {"1080p", "1080p"},  {"704x288", "BCIF"},
        {"160x120", "QQNHD"},  {"1000x1000", "unsupported"},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(CAirliveConfigOprManager::ResolveResolution(text), name) << text;
}

// A camera that answers only below /cgi-bin. Its reply keys begin with "root.", though the group
// in the request does not, so a value has to be found under the prefixed key.
struct VgaCamera {
    explicit VgaCamera(const char* address) : http(address) {
        answer("General.Brand", "root.General.Brand.Brand=Airlive\nroot.General.Brand.ProdShortName=AirCam VGA\n");
        answer("ImageSource.I0.SourceType", "root.ImageSource.I0.SourceType=ntsc\n");
        answer("Properties.Image.Format", "root.Properties.Image.Format=mpeg4,h264\n");
        answer("Properties.Image.Resolution", "root.Properties.Image.Resolution=640x480,320x240,160X128\n");
        answer("Image.I0.Appearance.Resolution", "root.Image.I0.Appearance.Resolution=640x480\n");
        answer("Image.I0.MPEG4.FPS", "root.Image.I0.MPEG4.FPS=20\n");
        answer("Image.I0.RateControl.Mode", "root.Image.I0.RateControl.Mode=VBR\n");
        answer("Image.I0.RateControl.TargetBitrate", "root.Image.I0.RateControl.TargetBitrate=768\n");
        // The two lines disagree on purpose of the check further down: audio exists but is not
        // enabled, and AudioEnable must come out false, so the Enabled line decides.
        answer("Properties.Audio.Audio", "root.Properties.Audio.Audio=yes\nroot.Audio.A0.Enabled=no\n");
        // Updates go to the admin path, while reads use the view path.
        http.on("/cgi-bin/admin/param?action=update*", xlsim::ScriptedReply::text("OK\n"));
    }
    void answer(const std::string& group, const std::string& body) {
        http.on(kVgaList + group, xlsim::ScriptedReply::text(body));
    }
    xlsim::ScriptedCamera http;
};

TEST(AirliveConfig, TheVgaDialectHasOneStreamOfImageParameters) {
    RPC::HttpRtsp::initComponentLibrary();
    VgaCamera camera("127.0.0.102");  // the megapixel request is not answered
    TComPtr<IClient> client =
        createClient(ClassID("Airlive"), xltest::cameraRecord("127.0.0.102", camera.http.port(), kPassword));
    // The megapixel request comes first for every new client; the VGA one is tried only after that
    // goes unanswered.
    EXPECT_EQ(camera.http.targets().front(), kList + "Brand");
    IConfigManager* config = adapter(client)->getConfigManager();
    Json::Value base;
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base["CgiProtocol"].asString(), "VGA_SDK");
    EXPECT_EQ(base["ModelName"].asString(), "AirCam VGA");

    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    EXPECT_EQ(capability[0]["VideoFormat"].asString(), "NTSC");
    // This camera is scripted without a maximum rate, so the 30 is the adapter's own figure.
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["FPSMax"].asInt(), 30);
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["ResolutionTypes"], xltest::textArray({"VGA", "QVGA", "QQVGA"}));
    EXPECT_FALSE(capability[0].isMember("ExtraFormat"));
    // The selection belongs to the stream profiles. In this dialect even a capability read
    // publishes none, and the value passed in stays null.
    EXPECT_TRUE(selectionOf("127.0.0.102").isNull());

    Json::Value encode;
    encode["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;  // the host's, left alone
    // The read fills the main stream into the table it is given and doesn't start from an empty
    // one, so what the caller has already put there for the extra stream remains.
    ASSERT_TRUE(config->getConfig("Encode", encode));
    const Json::Value& main = encode["Encode"][0]["MainFormat"][0];
    EXPECT_EQ(main["Video"]["Compression"].asString(), "MPEG4");
    EXPECT_EQ(main["Video"]["Width"].asInt(), 640);
    EXPECT_EQ(main["Video"]["Height"].asInt(), 480);
    EXPECT_EQ(main["Video"]["FPS"].asInt(), 20);
    EXPECT_EQ(main["Video"]["BitRate"].asInt(), 768);
    EXPECT_EQ(main["Video"]["BitRateControl"].asString(), "VBR");
    EXPECT_FALSE(main["AudioEnable"].asBool());
    EXPECT_FALSE(encode["Encode"][0]["ExtraFormat"][0]["VideoEnable"].asBool());

    int result = 7;
    camera.http.clearRequests();
    ASSERT_TRUE(config->setConfig("Encode", encode, result, 0));
    // One update carries size, rate control and frame rate together, with no lookup before it,
    // since there is no profile to find. The rate was read from Image.I0.MPEG4.FPS but is written
    // as Image.I0.Stream.FPS.
    EXPECT_EQ(camera.http.targets(),
              (std::vector<std::string>{"/cgi-bin/admin/param?action=update&Image.I0.Appearance.Resolution=640x480"
                                        "&Image.I0.RateControl.Mode=VBR&Image.I0.RateControl.TargetBitrate=768"
                                        "&Image.I0.Stream.FPS=20"}));
    EXPECT_EQ(result, 7);
    // With the only stream disabled there is nothing to write, and that counts as a failure. In
    // the megapixel dialect a table with one disabled stream still succeeds through the other.
    encode["Encode"][0]["MainFormat"][0]["VideoEnable"] = false;
    EXPECT_FALSE(config->setConfig("Encode", encode, result, 0));
}

// With no reply scripted, both detection requests fail. The client object still exists and offers
// its config manager, but login and table access are refused.
TEST(AirliveConfig, ACameraOfNeitherDialectServesNoTable) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.103");
    TComPtr<IClient> client =
        createClient(ClassID("Airlive"), xltest::cameraRecord("127.0.0.103", http.port(), kPassword));
    EXPECT_EQ(http.targets(), (std::vector<std::string>{kList + "Brand", kVgaList + "General.Brand"}));
    EXPECT_FALSE(client->login());
    IConfigManager* config = adapter(client)->getConfigManager();
    // Cleared after the login attempt, so the empty list at the end shows that the three table
    // calls fail inside the adapter and send nothing.
    http.clearRequests();
    Json::Value table;
    int result = 0;
    EXPECT_FALSE(config->getConfig("Capability", table));
    EXPECT_FALSE(config->getConfig("Encode", table));
    EXPECT_FALSE(config->setConfig("Encode", table, result, 0));
    EXPECT_TRUE(http.targets().empty());
}

// ---- Motion

TEST(AirliveEvents, LevelsAboveTheDialectsThresholdReportMotion) {
    using RPC::HttpRtsp::CAirliveEventHandle;
    struct Case {
        const char* text;
        int mode;
        bool motion;
    };
    // One record above the threshold is enough, wherever it stands in the text. The same 12 is
    // motion in modes 0 and 1 but not in mode 2, where 501 is; in mode 0 a level of 10 is not yet
    // enough. A record counts only if it is closed by a semicolon, is named exactly "level" and
    // holds a number.
    const Case cases[] = {
        {"level=3;level=12;", 1, true},  {"level=3;level=12;", 2, false}, {"level=3;level=12;", 0, true},
        {"level=3;level=10;", 0, false}, {"level=5;", 1, false},          {"level=12", 1, false},
        {"level=501;", 2, true},         {"nolevel=99;", 1, false},       {"level=x;", 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAirliveEventHandle::reportsMotion(c.text, c.mode), c.motion) << c.text << " in mode " << c.mode;

    // A record that one read cut off is judged whole with the rest of it, once.
    std::string buffer = "level=1";
    EXPECT_FALSE(CAirliveEventHandle::takeRecords(buffer, 1));
    // The buffer now reads "level=12;level=3". The closed record is judged as 12, not as the 1 and
    // the 2 that arrived separately, and is removed; "level=3" stays behind until its semicolon
    // comes.
    buffer += "2;level=3";
    EXPECT_TRUE(CAirliveEventHandle::takeRecords(buffer, 1));
    EXPECT_EQ(buffer, "level=3");
    buffer += ";";
    EXPECT_FALSE(CAirliveEventHandle::takeRecords(buffer, 1));
    EXPECT_EQ(buffer, "");
    // Text that never closes a record is not kept for ever: 3000 bytes without a semicolon are
    // dropped, so a stream of something else can't make the buffer grow without end.
    buffer = std::string(3000, 'x');
    EXPECT_FALSE(CAirliveEventHandle::takeRecords(buffer, 1));
    EXPECT_EQ(buffer, "");
}

// Scripts a reply that leaves the connection open, so that the test can push data into it later.
// All the work is in the constructor; the object keeps nothing and undoes nothing, but it has to
// be made before attach opens the stream.
struct HeldStream {
    explicit HeldStream(xlsim::ScriptedCamera& http, const std::string& target) {
        xlsim::ScriptedReply reply;
        reply.hold = true;
        http.on(target, reply);
    }
};

TEST(AirliveEvents, AMegapixelCameraReportsAStartAndAStopPerReport) {
    RPC::HttpRtsp::initComponentLibrary();
    MegapixelCamera camera("127.0.0.104");
    HeldStream held(camera.http, "/motion/motiondata.cgi");
    TComPtr<IClient> client =
        createClient(ClassID("Airlive"), xltest::cameraRecord("127.0.0.104", camera.http.port(), kPassword));
    IEventManager* events = adapter(client)->getEventManager();
    ASSERT_NE(events, nullptr);
    xltest::EventHost host;
    camera.http.clearRequests();
    ASSERT_TRUE(events->attach(host.proc()));
    // The same callback can't be attached twice; the refusal leaves the first attachment working,
    // as the events below show.
    EXPECT_FALSE(events->attach(host.proc()));
    // The stream is opened apart from the attach call, so the test waits for the connection before
    // it pushes data into it.
    ASSERT_TRUE(camera.http.waitForHeld(1));
    // The whole request is compared, so an added header would show. The megapixel camera is asked
    // without credentials even though the record holds a password.
    EXPECT_EQ(camera.http.requests().front().raw,
              "GET /motion/motiondata.cgi HTTP/1.1\r\nHost: " + camera.http.address() + ":" +
                  std::to_string(camera.http.port()) + "\r\n\r\n");

    camera.http.sendHeld("level=3;level=5;");  // not above 5
    camera.http.sendHeld("level=3;level=12;");
    ASSERT_TRUE(host.waitFor(2, 8s));
    EXPECT_EQ(host.events(), (std::vector<xltest::Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));
    // A camera that stays silent for a tick gets its connection made again.
    const size_t before = camera.http.requests().size();
    EXPECT_TRUE(camera.http.waitForRequests(before + 1, 8s));
    ASSERT_TRUE(events->detach(host.proc(), true));
    EXPECT_FALSE(events->detach(host.proc(), true));
    // The camera may see the connection close a little after detach returns, so the count is
    // polled instead of checked once.
    EXPECT_TRUE(xltest::waitFor([&] { return camera.http.heldConnections() == 0; }));
}

TEST(AirliveEvents, AVgaCameraIsAskedWithBasicAndThenWithDigestForItsOwnRequest) {
    RPC::HttpRtsp::initComponentLibrary();
    // The challenge is given once with a qop and once without, because the Digest answer takes a
    // different form in each case.
    for (const char* qop : {"auth", ""}) {
        // An empty string tests false through its first character. The second address keeps the
        // two rounds from sharing the state held for a camera.
        const char* address = *qop ? "127.0.0.105" : "127.0.0.106";
        VgaCamera camera(address);
        const std::string uri = "/cgi-bin/admin/detection?type=motion&group=1,2,3";
        HeldStream held(camera.http, uri);
        TComPtr<IClient> client =
            createClient(ClassID("Airlive"), xltest::cameraRecord(address, camera.http.port(), kPassword));
        // Turned on only after the client exists, so that finding the dialect needs no login and
        // the challenge meets the motion request alone. The password must equal kPassword, or the
        // stream would never be held.
        camera.http.requireAuth({xlsim::Auth::digest, "root", "se&cret", "Airlive", qop});
        camera.http.clearRequests();
        IEventManager* events = adapter(client)->getEventManager();
        xltest::EventHost host;
        ASSERT_TRUE(events->attach(host.proc()));
        ASSERT_TRUE(camera.http.waitForHeld(1, 8s)) << qop;
        const auto requests = camera.http.requests();
        // At least two, not exactly two, because a silent stream may already have been connected
        // again. The check also guards the indexing below.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[0].target, uri);
        // Basic credentials go out with the first request, before the camera has asked for any;
        // Digest follows once its challenge has come.
        EXPECT_EQ(requests[0].header("Authorization"), "Basic cm9vdDpzZSZjcmV0");
        EXPECT_EQ(requests[1].target, uri);
        EXPECT_EQ(requests[1].header("Host"), camera.http.address() + ":" + std::to_string(camera.http.port()));
        const std::string digest = requests[1].header("Authorization");
        // Digest computes its hash over the uri, so the field must repeat the request target with
        // its query. A path alone would not match what was sent.
        EXPECT_NE(digest.find("uri=\"" + uri + "\""), std::string::npos) << digest;
        EXPECT_EQ(digest.find("qop=") == std::string::npos, std::string(qop).empty()) << digest;

        // 400 would be motion for a megapixel camera but lies below this dialect's threshold; 600
        // is above it and gives the one pair of events.
        camera.http.sendHeld("level=400;");
        camera.http.sendHeld("level=600;");
        ASSERT_TRUE(host.waitFor(2, 8s));
        EXPECT_EQ(host.events(), (std::vector<xltest::Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));
        ASSERT_TRUE(events->detach(host.proc(), true));
    }
}

TEST(AirliveEvents, ACameraOfNoKnownDialectIsSentNothing) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.107");
    TComPtr<IClient> client =
        createClient(ClassID("Airlive"), xltest::cameraRecord("127.0.0.107", http.port(), kPassword));
    IEventManager* events = adapter(client)->getEventManager();
    // Drops the detection requests made during creation, so that whatever is recorded from here on
    // comes from attach.
    http.clearRequests();
    xltest::EventHost host;
    EXPECT_FALSE(events->attach(host.proc()));
    // A stream would be opened in the background, so an immediate look at the requests could miss
    // it; the pause gives it time to show.
    xltest::waitToSeeNothingHappen(200ms);
    EXPECT_TRUE(http.requests().empty());
    // The refused attach left nothing registered, so there is nothing to detach.
    EXPECT_FALSE(events->detach(host.proc(), true));
}

}  // namespace
