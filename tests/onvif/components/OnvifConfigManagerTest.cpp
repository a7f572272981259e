// The configuration tables of an ONVIF camera as a host reads and writes them through the "ConfigManager" of
// class ID "Onvif", against the simulated camera.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SettingsCamera.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/LastError.h"

namespace {

using namespace hosttest;
using Quelto::Component::getComponentInstance;
using Quelto::Manager::IConfigManager;

// Returns the manager of whichever client is the current user at the time of the call, so a test
// must open or choose its client first.
TComPtr<IConfigManager> configManager() { return getComponentInstance<IConfigManager>(kOnvif, ServerInfo::none); }

// The smallest table that most reads accept: the channel tells the manager what to fill in around
// it.
Json::Value channelTable(int channel) {
    Json::Value table(Json::objectValue);
    table["RemoteChannel"] = channel;
    return table;
}

bool set(IConfigManager& config, const char* name, const Json::Value& table) {
    // A value that setConfig has no reason to produce, so that a write to the result shows. The
    // check runs with every table the tests set, whether the write succeeds or not.
    int result = 7;
    const bool written = config.setConfig(name, table, result, 0);
    EXPECT_EQ(result, 7) << "setConfig writes no result";
    return written;
}

// What the camera holds of an encoder, as far as the host's table reaches.
std::string encoderState(const xlsim::VideoEncoderConfiguration& e) {
    // One string per encoder lets a whole camera be compared in one expectation, and a mismatch
    // prints both states in full.
    return e.encoding + " " + std::to_string(e.width) + "x" + std::to_string(e.height) + " q" +
           std::to_string(e.quality) + " fps" + std::to_string(e.frameRateLimit) + " i" +
           std::to_string(e.encodingInterval) + " br" + std::to_string(e.bitrateLimit) + " gop" +
           std::to_string(e.govLength) + " " + e.h264Profile + " " + e.mpeg4Profile;
}

// In the camera's own order: for a camera of one channel, index 0 is the main stream's encoder and
// index 1 the extra stream's.
std::vector<std::string> encoders(const Camera& camera) {
    std::vector<std::string> out;
    for (const auto& encoder : camera.state().media.videoEncoders)
        out.push_back(encoderState(encoder));
    return out;
}

// The host's side of each test: the ONVIF components, and the cameras that it opens with a logged-in client each.
class OnvifConfig : public testing::Test {
protected:
    // A repeated initialisation only answers -1, so each test can call it without knowing whether
    // another ran before.
    void SetUp() override { initOnvifComponentLibrary(); }

    // A camera of its own at `address`, whose client the host holds, logged in, as its current user once the
    // camera has started.
    Camera& open(const char* address) {
        // Held through a pointer so that the reference returned to the test stays valid when a
        // later open() makes the vector grow.
        Camera& camera = *m_cameras.emplace_back(std::make_unique<Camera>(address));
        // A camera that failed to start gets no client here; the test sees it through its own
        // ASSERT on started().
        if (camera.started())
            m_clients.push_back(clientOf(camera));
        return camera;
    }

private:
    std::vector<std::unique_ptr<Camera>> m_cameras;  // they outlive their clients
    // Members are destroyed in reverse order, so the clients go before the cameras they talk to.
    // Holding them here also keeps the current user alive until the test ends.
    std::vector<TComPtr<Quelto::Component::IClient>> m_clients;
};

using OnvifConfigEncode = OnvifConfig;
using OnvifConfigCapability = OnvifConfig;
using OnvifConfigProfiles = OnvifConfig;
using OnvifConfigTables = OnvifConfig;

// ---- encoder settings

TEST_F(OnvifConfigEncode, ReadChangedWrittenAndReadAgainShowsTheChangeAndAnUnchangedWriteChangesNothing) {
    Camera& camera = open("127.0.0.60");
    ASSERT_TRUE(camera.started());
    TComPtr<IConfigManager> config = configManager();
    ASSERT_FALSE(config.empty());
    // Two requests for the manager give one object, so what one caller has read, another caller
    // can build on.
    EXPECT_EQ(config.get(), configManager().get());

    Json::Value table = channelTable(0);
    ASSERT_TRUE(config->getConfig("Encode", table));
    EXPECT_EQ(table["RemoteChannel"], 0);
    // These refer into `table`, so they stay meaningful only as long as it is not changed. The
    // edits further down are made on a copy.
    const Json::Value& main = table["Encode"][0]["MainFormat"][0];
    const Json::Value& extra = table["Encode"][0]["ExtraFormat"][0];
    EXPECT_TRUE(main["VideoEnable"].asBool());
    EXPECT_FALSE(main["AudioEnable"].asBool());
    EXPECT_EQ(main["VideoConfigurationToken"], "VideoEncoder_1_1");
    EXPECT_EQ(main["RemoteChannel"], 0);
    EXPECT_EQ(main["streamType"], "Main");
    // Compares the whole object, so a key too many fails as much as a wrong value.
    EXPECT_EQ(main["Video"], json(R"({"Compression": "H.264", "Width": 1920, "Height": 1080, "ImageSizeStr": "1080p",
                                      "Quality": 4, "FPS": 25, "EncodingInterval": 1, "BitRate": 4096,
                                      "BitRateControl": "CBR", "GOP": 50, "Profile": "Main"})"));
    EXPECT_EQ(extra["streamType"], "Extra");
    EXPECT_EQ(extra["Video"]["ImageSizeStr"], "NHD");
    EXPECT_EQ(extra["Video"]["BitRate"], 512);

    // Written back as it was read, it leaves the camera as it was.
    const std::vector<std::string> before = encoders(camera);
    ASSERT_TRUE(set(*config, "Encode", table));
    // Both streams are sent even though nothing in them differs; it is the camera's state that has
    // to stay as it was, not the traffic that has to be spared.
    EXPECT_EQ(camera.count("SetVideoEncoderConfiguration"), 2u);
    EXPECT_EQ(encoders(camera), before);

    Json::Value changed = table;
    Json::Value& mainVideo = changed["Encode"][0]["MainFormat"][0]["Video"];
    // Width and Height in the table are left at 1920 and 1080. That the camera ends up with a
    // width of 1280 shows that the size's name decides and the stale numbers beside it do not.
    mainVideo["ImageSizeStr"] = "720p";
    mainVideo["FPS"] = 15;
    mainVideo["GOP"] = 25;
    changed["Encode"][0]["ExtraFormat"][0]["Video"]["BitRate"] = 256;
    ASSERT_TRUE(set(*config, "Encode", changed));

    // A new table, so that the values checked below can come only from the camera and not from
    // what was just written.
    Json::Value again = channelTable(0);
    ASSERT_TRUE(config->getConfig("Encode", again));
    const Json::Value& video = again["Encode"][0]["MainFormat"][0]["Video"];
    EXPECT_EQ(video["ImageSizeStr"], "720p");
    EXPECT_EQ(video["Width"], 1280);
    EXPECT_EQ(video["FPS"], 15);
    EXPECT_EQ(video["GOP"], 25);
    EXPECT_EQ(again["Encode"][0]["ExtraFormat"][0]["Video"]["BitRate"], 256);
    EXPECT_EQ(camera.state().media.videoEncoders[0].width, 1280);
    EXPECT_EQ(camera.state().media.videoEncoders[1].bitrateLimit, 256);
}

TEST_F(OnvifConfigEncode, TheMainStreamIsWrittenWhenTheExtraStreamIsRefusedOrDisabled) {
    Camera& camera = open("127.0.0.61");
    ASSERT_TRUE(camera.started());
    TComPtr<IConfigManager> config = configManager();
    Json::Value table = channelTable(0);
    ASSERT_TRUE(config->getConfig("Encode", table));
    // Both streams get a new rate, 10 and 5, while the camera's extra stream stands at 15. The
    // rate each encoder ends with therefore tells which of the two writes arrived.
    table["Encode"][0]["MainFormat"][0]["Video"]["FPS"] = 10;
    table["Encode"][0]["ExtraFormat"][0]["Video"]["FPS"] = 5;

    // The extra stream goes first; its refusal shows in the result, and the main stream is written all the same.
    camera.device().misbehave("SetVideoEncoderConfiguration",
                              {.fault = xlsim::SoapFaultSpec{.receiver = true}, .times = 1});
    // The fault applies once and so meets the first request sent. The extra stream keeping its 15
    // while the main one takes 10 is what shows their order.
    EXPECT_FALSE(set(*config, "Encode", table));
    EXPECT_EQ(camera.count("SetVideoEncoderConfiguration"), 2u);
    EXPECT_EQ(camera.state().media.videoEncoders[0].frameRateLimit, 10);
    EXPECT_EQ(camera.state().media.videoEncoders[1].frameRateLimit, 15);

    // A disabled extra stream is not written at all.
    camera.device().clearRequests();
    // With the extra stream disabled, the main stream's request is the only one left, so the
    // single fault set further down falls on that one.
    table["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
    table["Encode"][0]["MainFormat"][0]["Video"]["FPS"] = 12;
    EXPECT_TRUE(set(*config, "Encode", table));
    EXPECT_EQ(camera.count("SetVideoEncoderConfiguration"), 1u);
    EXPECT_EQ(camera.state().media.videoEncoders[0].frameRateLimit, 12);
    EXPECT_EQ(camera.state().media.videoEncoders[1].frameRateLimit, 15);

    // A main stream the camera refuses fails the write.
    camera.device().misbehave("SetVideoEncoderConfiguration",
                              {.fault = xlsim::SoapFaultSpec{.receiver = true}, .times = 1});
    EXPECT_FALSE(set(*config, "Encode", table));

    // Tables of the wrong shape are refused before anything is sent.
    camera.device().clearRequests();
    for (const char* text : {R"([{"RemoteChannel": 0}])", R"({"Encode": []})", R"({"RemoteChannel": "0"})",
                             R"({"RemoteChannel": 0, "Encode": 5})", R"({"RemoteChannel": 0, "Encode": [[]]})",
                             R"({"RemoteChannel": 0, "Encode": [{"MainFormat": [7]}]})"}) {
        // Kept apart from the constant text because getConfig takes the table by reference and may
        // write to it, which is also why the write is tried first.
        Json::Value wrong = json(text);
        EXPECT_FALSE(set(*config, "Encode", wrong)) << text;
        EXPECT_FALSE(config->getConfig("Encode", wrong)) << text;
    }
    // Covers the reads and the writes of all the shapes above: the tables are checked before a
    // request is built.
    EXPECT_TRUE(camera.device().requests().empty());
}

// ---- capabilities

TEST_F(OnvifConfigCapability, ReportsWhatEachStreamCanDoAndNoExtraStreamWhereThereIsNone) {
    Camera& camera = open("127.0.0.62");
    ASSERT_TRUE(camera.started());
    TComPtr<IConfigManager> config = configManager();

    // This table is an array of records, one for each channel asked about, where the other tables
    // are a single object.
    Json::Value table = json(R"([{"RemoteChannel": 0}])");
    ASSERT_TRUE(config->getConfig("Capability", table));
    EXPECT_EQ(table[0]["VideoFormat"], "PAL");
    EXPECT_EQ(table[0]["RemoteChannel"], 0);
    for (const char* format : {"MainFormat", "ExtraFormat"}) {
        SCOPED_TRACE(format);
        const Json::Value& video = table[0][format][0]["Video"];
        // The order of the list is part of the comparison, since JSON arrays compare element by
        // element.
        EXPECT_EQ(video["CompressionTypes"], json(R"(["H.264", "MPEG4", "MJPEG"])"));
        EXPECT_EQ(video["FPSMax"], 30);
        EXPECT_EQ(video["ResolutionTypes"][0], "1080p");
        EXPECT_EQ(video["RemoteChannel"], 0);
        EXPECT_EQ(video["streamType"], std::string(format) == "MainFormat" ? "Main" : "Extra");
    }

    // Refused: an object, a record without its channel, a stream of the wrong shape.
    for (const char* text : {R"({"RemoteChannel": 0})", "[{}]", "[]", R"([{"RemoteChannel": 0, "MainFormat": {}}])"}) {
        // The last of these names its channel properly and fails only because a stream is an
        // object where an array is expected.
        Json::Value wrong = json(text);
        EXPECT_FALSE(config->getConfig("Capability", wrong)) << text;
    }

    // A channel of one profile has no extra stream.
    Camera single("127.0.0.63");
    ASSERT_TRUE(single.started());
    // The camera starts with two profiles on its one source, so removing the last leaves the main
    // stream alone.
    single.device().edit([](xlsim::DeviceState& s) { s.media.profiles.pop_back(); });
    // The variable is not used again but must be kept: it holds the client that became the current
    // user, and the manager fetched next belongs to it.
    auto other = clientOf(single);
    TComPtr<IConfigManager> singleConfig = configManager();
    Json::Value one = json(R"([{"RemoteChannel": 0}])");
    ASSERT_TRUE(singleConfig->getConfig("Capability", one));
    EXPECT_TRUE(one[0]["MainFormat"][0]["Video"].isMember("CompressionTypes"));
    // The key must be missing altogether, since a host takes its presence as a sign that there is
    // a second stream.
    EXPECT_FALSE(one[0].isMember("ExtraFormat"));
}

// ---- profiles by channel

TEST_F(OnvifConfigProfiles, EachVideoSourceIsAChannelAndTheMakersOwnCamerasNumberThemByToken) {
    // What a lookup of one channel has to return: its source, and that source's profiles in the
    // camera's order.
    struct Expected {
        int channel;
        std::string source;
        std::vector<std::string> profiles;
    };
    struct Case {
        const char* what;
        const char* address;
        int channels;
        std::function<void(xlsim::DeviceState&)> edit;
        int maxChannelId;
        std::vector<Expected> expected;
        // A channel the camera does not have. It need not lie above the highest one, as the last
        // row shows.
        int unknownChannel;
    };
    const Case cases[] = {
        {"two sources, in order of first appearance",
         "127.0.0.64",
         2,
         [](xlsim::DeviceState&) {},
         1,
         {{0, "VideoSource_1", {"Profile_1_1", "Profile_1_2"}}, {1, "VideoSource_2", {"Profile_2_1", "Profile_2_2"}}},
         2},
        {"three profiles on one source are one channel",
         "127.0.0.65",
         1,
         [](xlsim::DeviceState& s) {
             // Copying the second profile keeps its video source, so the new one joins the same
             // channel and adds no channel of its own.
             s.media.profiles.push_back(s.media.profiles[1]);
             s.media.profiles.back().token = "Profile_1_3";
         },
         1,
         {{0, "VideoSource_1", {"Profile_1_1", "Profile_1_2", "Profile_1_3"}}},
         1},
        {"the maker's own cameras number sources in hundreds",
         "127.0.0.66",
         2,
         [](xlsim::DeviceState& s) {
             // For this maker the number comes from the source's token and not from the order of
             // appearance: "200" gives channel 2 and "000" gives channel 0. The highest ID is
             // therefore 2, and channel 1 between them does not exist.
             s.info.manufacturer = "Quelto";
             s.media.videoSourceConfigurations[0].sourceToken = "200";
             s.media.videoSourceConfigurations[1].sourceToken = "000";
         },
         2,
         {{2, "200", {"Profile_1_1", "Profile_1_2"}}, {0, "000", {"Profile_2_1", "Profile_2_2"}}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera camera(c.address, c.channels);
        ASSERT_TRUE(camera.started());
        camera.device().edit(c.edit);
        // The client is left without a login here. A login reads the profiles by itself, and the
        // lookup below could then not be seen to fail before the first read.
        auto client = clientOf(camera, false);
        TComPtr<IConfigManager> config = configManager();

        Json::Value lookup = json(R"({"Channel": 0})");
        EXPECT_FALSE(config->getConfig("RemoteChnProfiles", lookup)) << "before any profile read";

        Json::Value profiles(Json::objectValue);
        // This read is what fills the channel table; the lookups that follow are answered from it.
        ASSERT_TRUE(config->getConfig("Profiles", profiles));
        EXPECT_EQ(profiles["Profiles"].size(), camera.state().media.profiles.size());
        EXPECT_EQ(profiles["Profiles"][0]["token"], "Profile_1_1");

        for (const Expected& e : c.expected) {
            Json::Value table(Json::objectValue);
            table["Channel"] = e.channel;
            ASSERT_TRUE(config->getConfig("RemoteChnProfiles", table)) << e.channel;
            EXPECT_EQ(table["Result"]["MaxChannelId"], c.maxChannelId);
            EXPECT_EQ(table["Result"]["VideoSourceToken"], e.source);
            Json::Value tokens(Json::arrayValue);
            for (const std::string& token : e.profiles)
                tokens.append(token);
            EXPECT_EQ(table["Result"]["ProfileTokens"], tokens);
        }
        // A channel that is not there is no error: the call succeeds and returns the highest ID
        // without a source or profiles. A host can thus ask with -1 to learn how many channels to
        // expect.
        for (const int channel : {-1, c.unknownChannel}) {
            Json::Value table(Json::objectValue);
            table["Channel"] = channel;
            ASSERT_TRUE(config->getConfig("RemoteChnProfiles", table)) << channel;
            EXPECT_EQ(table["Result"], json(R"({"MaxChannelId": )" + std::to_string(c.maxChannelId) + "}"));
        }
        Json::Value noChannel(Json::objectValue);
        // Leaving the channel out is refused, unlike naming one that does not exist.
        EXPECT_FALSE(config->getConfig("RemoteChnProfiles", noChannel));
    }
}

// A recorder of twelve channels lists three profiles for each: every channel is there, the last one too.
TEST_F(OnvifConfigProfiles, ARecordersThirtySixProfilesGiveEveryOneOfItsTwelveChannels) {
    // Twelve channels with two profiles each make 24 to begin with; the edit below adds one to
    // each channel.
    Camera camera("127.0.0.67", 12);
    ASSERT_TRUE(camera.started());
    camera.device().edit([](xlsim::DeviceState& s) {
        std::vector<xlsim::Profile> profiles;
        for (const xlsim::Profile& p : s.media.profiles) {
            profiles.push_back(p);
            // The suffix with its underscore picks the second profile of each channel:
            // "Profile_12_2" matches, "Profile_12_1" does not.
            if (p.token.ends_with("_2")) {
                profiles.push_back(p);
                // Changes the last character alone, so "Profile_12_2" becomes "Profile_12_3" and
                // stays next to its siblings on the same source.
                profiles.back().token.back() = '3';
            }
        }
        // Replaced after the loop, because the loop still walks the old list through references.
        s.media.profiles = profiles;
    });
    // 12 * 3 = 36. If the simulated camera's default profiles changed, the test would stop here
    // and not fail later for an unclear reason.
    ASSERT_EQ(camera.state().media.profiles.size(), 36u);
    auto client = clientOf(camera);
    TComPtr<IConfigManager> config = configManager();

    Json::Value lookup = json(R"({"Channel": 11})");
    ASSERT_TRUE(config->getConfig("RemoteChnProfiles", lookup));
    // Channels count from 0, so the twelfth is 11, while the simulated camera's names count from
    // 1.
    EXPECT_EQ(lookup["Result"]["MaxChannelId"], 11);
    EXPECT_EQ(lookup["Result"]["VideoSourceToken"], "VideoSource_12");
    EXPECT_EQ(lookup["Result"]["ProfileTokens"], json(R"(["Profile_12_1", "Profile_12_2", "Profile_12_3"])"));

    // The encoder table finds its way by channel too, so the last channel must also be known to it
    // and not just to the lookup.
    Json::Value encode = channelTable(11);
    ASSERT_TRUE(config->getConfig("Encode", encode));
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["VideoConfigurationToken"], "VideoEncoder_12_1");
}

// ---- identity, picture, detection

TEST_F(OnvifConfigTables, BaseImageAndDetectionRulesGoThroughTheCamerasServices) {
    Camera& camera = open("127.0.0.67");
    ASSERT_TRUE(camera.started());
    TComPtr<IConfigManager> config = configManager();

    // The channel is only echoed back: the identity belongs to the device as a whole, so the table
    // is filled for a channel other than 0 as well.
    Json::Value base = channelTable(1);
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base, json(R"({"RemoteChannel": 1, "Manufacturer": "Xenolink Sim", "Model": "SimCam 2",
                             "ModelName": "SimCam 2", "FirmwareVersion": "2.0.1", "SerialNumber": "SIM-0001",
                             "HardwareId": "sim-hw-1"})"));

    Json::Value image = channelTable(0);
    ASSERT_TRUE(config->getConfig("Image", image));
    EXPECT_EQ(image["RemoteChannel"], 0);
    EXPECT_DOUBLE_EQ(image["ImagingSettings"]["Brightness"].asDouble(), 50);
    // Changed in the table that was read, so the write carries the other picture settings along
    // with their present values.
    image["ImagingSettings"]["Brightness"] = 80;
    ASSERT_TRUE(set(*config, "Image", image));
    EXPECT_DOUBLE_EQ(camera.state().imaging[0].settings.brightness, 80);

    Json::Value cover = channelTable(0);
    ASSERT_TRUE(config->getConfig("VideoCover", cover));
    EXPECT_EQ(cover["TamperDetectorRuleName"], "MyTamperDetectorRule");
    // A table straight from a read has to be accepted as it is.
    EXPECT_TRUE(set(*config, "VideoCover", cover));

    Json::Value motion = channelTable(0);
    ASSERT_TRUE(config->getConfig("MotionDetect", motion));
    EXPECT_EQ(motion["MotionDetectRuleName"], "MyMotionDetectorRule");
    ASSERT_EQ(motion["MotionDetect"]["Region"]["Rows"].size(), 18u);
    // The rule written is the one the read found, whatever name the host's table gives.
    for (Json::Value& row : motion["MotionDetect"]["Region"]["Rows"])
        row = 0;
    // One row set and seventeen cleared: the second read can then show both that the value
    // survives and that it stays in its place.
    motion["MotionDetect"]["Region"]["Rows"][0] = 3;
    // A name the camera has no rule for. Had it been used in the request, the camera would have
    // been asked to change the wrong rule.
    motion["MotionDetectRuleName"] = "Somebody else's";
    camera.device().clearRequests();
    ASSERT_TRUE(set(*config, "MotionDetect", motion));
    // Looks at the request itself, as the name sent cannot be told from the call's result.
    EXPECT_NE(camera.lastBody("ModifyRules").find("Name=\"MyMotionDetectorRule\""), std::string::npos);
    Json::Value reread = channelTable(0);
    ASSERT_TRUE(config->getConfig("MotionDetect", reread));
    const Json::Value& rows = reread["MotionDetect"]["Region"]["Rows"];
    // Fatal, because the loop below goes by the size it finds and would pass without a check on an
    // empty list.
    ASSERT_EQ(rows.size(), 18u);
    for (Json::ArrayIndex row = 0; row < rows.size(); ++row)
        EXPECT_EQ(rows[row].asInt(), row == 0 ? 3 : 0) << row;

    Json::Value array(Json::arrayValue);
    // An array where an object is expected is turned down by reads and writes alike.
    EXPECT_FALSE(config->getConfig("Base", array));
    EXPECT_FALSE(config->getConfig("Image", array));
    EXPECT_FALSE(config->getConfig("MotionDetect", array));
    EXPECT_FALSE(set(*config, "VideoCover", array));
    EXPECT_FALSE(set(*config, "Image", array));
}

TEST_F(OnvifConfigTables, RefusesWhatItDoesNotServeAndLeavesTheLastErrorAlone) {
    ServerInfo nowhere;
    nowhere.address = "127.0.0.68";
    nowhere.port = 80;
    auto client = Quelto::Component::createClient(kOnvif, nowhere);
    // The manager comes from the current user, so even a client that never logs in serves to reach
    // it.
    client.setAsCurrentUser();
    TComPtr<IConfigManager> config = configManager();
    ASSERT_FALSE(config.empty());
    const Quelto::Bascor::CVersion version = config->getVersion();
    EXPECT_EQ(version.name, "OnvifClientConfigManager");
    EXPECT_STREQ(version.revisionText, "Onvif_VERSION_SVN_REVISION");

    // Cleared first, so that the check at the end can tell whether any of the refusals in between
    // left a code.
    Quelto::Bascor::setLastError(0);
    Json::Value table(Json::objectValue);
    for (const char* name : {"VideoColor", "TimeSync", "ALL", "BlindDetect", "Network"})
        EXPECT_FALSE(config->getConfig(name, table)) << name;
    // A null name is refused like an unknown one and must not be read as a string.
    EXPECT_FALSE(config->getConfig(nullptr, table));
    // The first four can be read but not written; the other two are not served in either
    // direction.
    for (const char* name : {"Base", "Capability", "Profiles", "RemoteChnProfiles", "TimeSync", "Network"})
        EXPECT_FALSE(set(*config, name, table)) << name;
    EXPECT_FALSE(set(*config, nullptr, table));
    int result = 0;
    EXPECT_FALSE(config->config(table));
    EXPECT_FALSE(config->deleteFile());
    EXPECT_FALSE(config->saveFile());
    EXPECT_FALSE(config->getDefault("Encode", table));
    EXPECT_FALSE(config->setDefault("Encode", table));
    // An empty callback is enough here, since attaching is refused whatever is passed.
    EXPECT_FALSE(config->attach("Encode", IConfigManager::ChangeProc()));
    EXPECT_FALSE(config->attachVerify("Encode", IConfigManager::ChangeProc()));
    EXPECT_FALSE(config->restore(table, result));
    EXPECT_FALSE(config->restoreExcept(table, result));
    // This differs from the user manager, whose refusals set kErrorNotSupported: a host that looks
    // at the last error after this manager's false finds nothing new.
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);
    // None of the refused reads may have added a key to the host's table.
    EXPECT_EQ(table, Json::Value(Json::objectValue));
}

// A host's table may hold anything under the keys that a table fills: the operation answers, and nothing throws.
TEST_F(OnvifConfigTables, KeysOfTheWrongKindThrowNothing) {
    Camera& camera = open("127.0.0.70");
    ASSERT_TRUE(camera.started());
    TComPtr<IConfigManager> config = configManager();
    Json::Value known = channelTable(0);
    // Widget writes are refused until the channel has been read. Without this read the malformed
    // tables below would be turned away early and never reach the code that looks into their keys.
    ASSERT_TRUE(config->getConfig("VideoWidget", known));

    struct Case {
        const char* name;
        const char* table;
    };
    // The channel is valid in most rows, so that the wrong kind is met further inside, at the key
    // the row is about. The few others are wrong at the root or in the channel itself.
    const Case cases[] = {
        {"Base", R"({"RemoteChannel": 0, "Model": [1], "ModelName": {"x": 1}})"},
        {"Image", R"({"RemoteChannel": 0, "ImagingSettings": 5})"},
        {"Image", R"({"RemoteChannel": 0, "ImagingSettings": {"Focus": 5}})"},
        {"MotionDetect", R"({"RemoteChannel": 0, "MotionDetect": 5})"},
        {"MotionDetect", R"({"RemoteChannel": 0, "MotionDetect": {"Region": []}})"},
        {"VideoCover", R"({"RemoteChannel": 0, "TamperDetectorRuleName": []})"},
        {"Encode",
         R"({"RemoteChannel": 0, "Encode": [{"MainFormat": [{"Video": 5}], "ExtraFormat": [{"Video": []}]}]})"},
        {"Capability", R"([{"RemoteChannel": 0, "MainFormat": [{"Video": {"ResolutionTypes": 5}}]}])"},
        {"VideoWidget", R"({"RemoteChannel": 0, "VideoWidget": 5})"},
        {"VideoWidget", R"({"RemoteChannel": 0, "VideoWidget": {"ChannelTitle": {"Rect": 5}, "TimeTitle": []}})"},
        {"ChannelTitle", R"({"RemoteChannel": 0, "ChannelTitle": "x"})"},
        {"ChannelTitle", R"({"RemoteChannel": 0, "ChannelTitle": [5]})"},
        {"ChannelTitle", R"([1, 2])"},
        {"VideoWidget", R"("text")"},
        {"RemoteChnProfiles", R"({"Channel": 0, "Result": 5})"},
        {"RemoteChnProfiles", R"({"Channel": [0]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.table);
        // The read may alter its table in place, so the write below parses the text anew and gets
        // the wrong kinds as they were given.
        Json::Value read = json(c.table);
        // The answer itself is left open, as some of these tables can be filled in spite of the
        // odd key; what counts is that no exception reaches the host.
        EXPECT_NO_THROW(config->getConfig(c.name, read));
        const Json::Value written = json(c.table);
        EXPECT_NO_THROW(set(*config, c.name, written));
    }
}

// ---- on-screen items

class OnvifOsd : public ::testing::Test {
protected:
    void SetUp() override {
        initOnvifComponentLibrary();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests need
        // not check the camera again.
        ASSERT_TRUE(camera.started());
    }

    // Called by each test and not from SetUp, because the tests first edit the items the camera
    // holds. The client is stored in the fixture and so stays the current user after this returns.
    TComPtr<IConfigManager> login() {
        client = clientOf(camera);
        return configManager();
    }

    // Positions are in ONVIF's coordinates, from -1 to 1 with y pointing up. The item is tied to
    // the first video source, which is channel 0.
    static xlsim::Osd osd(const char* token, const char* textType, double x, double y) {
        xlsim::Osd item;
        item.token = token;
        item.videoSourceConfigurationToken = "VideoSourceConfig_1";
        item.x = x;
        item.y = y;
        item.hasText = true;
        item.textType = textType;
        return item;
    }

    std::vector<xlsim::Osd> osds() { return camera.state().media.osds; }
    // Takes a new snapshot on each call and returns a pointer into it, or null if the token is not
    // there. The pointer is good until the next call, so tests use it at once and do not keep it.
    const xlsim::Osd* osdNamed(const std::string& token) {
        m_osds = osds();
        for (const xlsim::Osd& item : m_osds)
            if (item.token == token)
                return &item;
        return nullptr;
    }

    // Makes a table with the two positions and nothing else. The host's scale runs from 0 to 8192
    // with y pointing down, so x = left / 4096 - 1 and y = 1 - top / 4096: a left of 2048 and a
    // top of 6144 become -0.5 and -0.5. There is no channel in it, so a test that means a certain
    // one adds it.
    static Json::Value widgetMove(double left, double top, double timeLeft, double timeTop) {
        Json::Value table(Json::objectValue);
        table["VideoWidget"]["ChannelTitle"]["Rect"] =
            json("[" + std::to_string(left) + "," + std::to_string(top) + ", 0, 0]");
        table["VideoWidget"]["TimeTitle"]["Rect"] =
            json("[" + std::to_string(timeLeft) + "," + std::to_string(timeTop) + ", 0, 0]");
        return table;
    }

    // Declared before the client, so that it is destroyed after it. Two channels, because the
    // items have to be kept apart by channel.
    Camera camera{"127.0.0.69", 2};
    TComPtr<Quelto::Component::IClient> client;
    // Backs the pointers that osdNamed() returns.
    std::vector<xlsim::Osd> m_osds;
};

// Items burn into the camera's recordings: a read makes none, and what the camera lacks reads as absent. The host
// gets an item by writing it.
TEST_F(OnvifOsd, ACameraWithoutItemsReadsThemAsAbsentAndGetsThemWhenTheHostWritesThem) {
    // The simulated camera has items of its own, which must go before the login if the first read
    // is to find none.
    camera.device().edit([](xlsim::DeviceState& s) { s.media.osds.clear(); });
    TComPtr<IConfigManager> config = login();

    // Before any read nothing is known, and nothing is sent.
    camera.device().clearRequests();
    // Without a read the manager does not know which items exist, and writing blindly might make a
    // second copy of one.
    EXPECT_FALSE(set(*config, "VideoWidget", widgetMove(0, 0, 0, 0)));
    Json::Value title = json(R"({"ChannelTitle": [{"Name": "x"}]})");
    EXPECT_FALSE(set(*config, "ChannelTitle", title));
    EXPECT_TRUE(camera.device().requests().empty());

    Json::Value table = channelTable(0);
    ASSERT_TRUE(config->getConfig("VideoWidget", table));
    // Absence has two forms: the widget table becomes an empty object, the title table an empty
    // array.
    EXPECT_EQ(table["VideoWidget"], json("{}"));
    Json::Value name = json(R"({"RemoteChannel": 1, "ChannelTitle": [{}]})");
    ASSERT_TRUE(config->getConfig("ChannelTitle", name));
    EXPECT_EQ(name["ChannelTitle"], json("[]"));
    EXPECT_EQ(camera.count("CreateOSD"), 0u);
    EXPECT_TRUE(osds().empty());

    // Written, the items are made where the host puts them, the title with the host's name.
    Json::Value widget = widgetMove(2048, 6144, 8192, 0);
    // Channel 1's title was read last, so the table states which channel it means.
    widget["RemoteChannel"] = 0;
    widget["VideoWidget"]["ChannelTitle"]["Name"] = "Gate";
    ASSERT_TRUE(set(*config, "VideoWidget", widget));
    // One request for the title and one for the time, as the table gives a position for both.
    EXPECT_EQ(camera.count("CreateOSD"), 2u);
    // Fatal, since the lines that follow go through the pointer.
    ASSERT_NE(osdNamed("TextOSD000"), nullptr);
    EXPECT_EQ(osdNamed("TextOSD000")->plainText, "Gate");
    EXPECT_EQ(osdNamed("TextOSD000")->x, -0.5);
    EXPECT_EQ(osdNamed("TextOSD000")->y, -0.5);
    ASSERT_NE(osdNamed("TimeOSD000"), nullptr);
    EXPECT_EQ(osdNamed("TimeOSD000")->textType, "DateAndTime");
    // The right edge: 8192 / 4096 - 1 = 1.
    EXPECT_EQ(osdNamed("TimeOSD000")->x, 1.0);

    // Read again, they are found in the camera's list, and nothing more is made.
    Json::Value again = channelTable(0);
    ASSERT_TRUE(config->getConfig("VideoWidget", again));
    EXPECT_EQ(again["VideoWidget"]["ChannelTitle"]["Name"], "Gate");
    // An item has a position but no size here, so the right and bottom values repeat the left and
    // top ones. The exact match also shows that the conversion loses nothing on the way there and
    // back.
    EXPECT_EQ(again["VideoWidget"]["ChannelTitle"]["Rect"], json("[2048.0, 6144.0, 2048.0, 6144.0]"));
    EXPECT_EQ(again["VideoWidget"]["TimeTitle"]["Rect"], json("[8192.0, 0.0, 8192.0, 0.0]"));
    EXPECT_EQ(again["VideoWidget"]["TimeTitle"]["TimeFormat"], "HH:mm:ss");

    // The other channel's title, written by name alone, is made at the bottom left.
    name["ChannelTitle"] = json(R"([{"Name": "Yard"}])");
    // The table still carries RemoteChannel 1 from the read, which sends the new title to the
    // second video source.
    ASSERT_TRUE(set(*config, "ChannelTitle", name));
    EXPECT_EQ(camera.count("CreateOSD"), 3u);
    const std::vector<xlsim::Osd> made = osds();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made.back().videoSourceConfigurationToken, "VideoSourceConfig_2");
    EXPECT_EQ(made.back().plainText, "Yard");
    // -1 is the left edge, the default when the host gives a name without a position.
    EXPECT_EQ(made.back().x, -1.0);
    Json::Value yard = json(R"({"RemoteChannel": 1, "ChannelTitle": [{}]})");
    ASSERT_TRUE(config->getConfig("ChannelTitle", yard));
    EXPECT_EQ(yard["ChannelTitle"][0]["Name"], "Yard");
    // Still three: the title that was written is recognised in the camera's list and not made anew
    // by the read.
    EXPECT_EQ(camera.count("CreateOSD"), 3u);
}

TEST_F(OnvifOsd, TitlesAreFoundMovedAndRenamedKeepingTheirText) {
    // Two plain texts and a clock on the same source: the manager must settle on one title and
    // keep to it in the later writes.
    camera.device().edit([](xlsim::DeviceState& s) {
        xlsim::Osd title = osd("Title", "Plain", 0, 0);
        title.plainText = "Gate";
        title.fontColor = xlsim::OsdColor{.x = 10, .y = 20, .z = 30, .transparent = 1};
        xlsim::Osd second = osd("Second", "Plain", 0.5, 0.5);
        second.plainText = "Yard";
        xlsim::Osd clock = osd("Clock", "DateAndTime", 0.5, 0.5);
        clock.timeFormat = "HH:mm";
        s.media.osds = {title, second, clock};
    });
    TComPtr<IConfigManager> config = login();

    Json::Value table = channelTable(0);
    ASSERT_TRUE(config->getConfig("VideoWidget", table));
    const Json::Value& title = table["VideoWidget"]["ChannelTitle"];
    EXPECT_EQ(title["Name"], "Gate");  // the first of two plain texts
    // The middle of the picture: (0 + 1) * 4096 = 4096 both ways.
    EXPECT_EQ(title["Rect"], json("[4096.0, 4096.0, 4096.0, 4096.0]"));
    EXPECT_EQ(title["FrontColor"], json("[10, 20, 30, 1]"));
    // The item has no background colour, so this is the value the manager reports in its absence.
    EXPECT_EQ(title["BackColor"], json("[255, 255, 255, 0]"));
    // x = 0.5 gives (0.5 + 1) * 4096 = 6144, and y = 0.5 gives (1 - 0.5) * 4096 = 2048, as y is
    // turned round.
    EXPECT_EQ(table["VideoWidget"]["TimeTitle"]["Rect"], json("[6144.0, 2048.0, 6144.0, 2048.0]"));
    EXPECT_EQ(table["VideoWidget"]["TimeTitle"]["TimeFormat"], "HH:mm");
    EXPECT_EQ(camera.count("CreateOSD"), 0u);

    // Moved, the title keeps its text.
    ASSERT_TRUE(set(*config, "VideoWidget", widgetMove(2048, 6144, 8192, 0)));
    ASSERT_NE(osdNamed("Title"), nullptr);
    EXPECT_EQ(osdNamed("Title")->x, -0.5);
    EXPECT_EQ(osdNamed("Title")->y, -0.5);
    // The written table holds no name. The text must therefore come from the earlier read, or the
    // move would wipe it.
    EXPECT_EQ(osdNamed("Title")->plainText, "Gate");
    EXPECT_EQ(osdNamed("Clock")->x, 1.0);
    EXPECT_EQ(osdNamed("Clock")->y, 1.0);
    // The second plain text was not taken for the title, so the move passes it by.
    EXPECT_EQ(osdNamed("Second")->x, 0.5);

    Json::Value name = json(R"({"RemoteChannel": 0, "ChannelTitle": [{}]})");
    ASSERT_TRUE(config->getConfig("ChannelTitle", name));
    EXPECT_EQ(name["ChannelTitle"][0]["Name"], "Gate");
    // Contains characters with a meaning in XML, which must be escaped in the request for the
    // camera to receive the same text.
    name["ChannelTitle"][0]["Name"] = "Gate <2> & more";
    ASSERT_TRUE(set(*config, "ChannelTitle", name));
    EXPECT_EQ(osdNamed("Title")->plainText, "Gate <2> & more");
    // The counterpart of the move: the table has no position, and the title stays where the last
    // write put it.
    EXPECT_EQ(osdNamed("Title")->x, -0.5);

    // A later move sends the new text.
    ASSERT_TRUE(set(*config, "VideoWidget", widgetMove(4096, 4096, 8192, 0)));
    // The manager has to remember the name it wrote, not just the one it read, or this move would
    // bring back the old text.
    EXPECT_EQ(osdNamed("Title")->plainText, "Gate <2> & more");
    EXPECT_EQ(osdNamed("Title")->x, 0.0);

    // Refusals are reported: a title move, a time move, a renaming.
    const xlsim::Misbehaviour refuse{.fault = xlsim::SoapFaultSpec{.receiver = true}, .times = 1};
    // The fault applies to one request, and the title's comes first. The clock's own move then
    // goes through, to 0 / 4096 - 1 = -1, while the call as a whole still answers false.
    camera.device().misbehave("SetOSD", refuse);
    EXPECT_FALSE(set(*config, "VideoWidget", widgetMove(0, 0, 0, 0)));
    EXPECT_EQ(osdNamed("Clock")->x, -1.0) << "the time title moves all the same";
    camera.device().misbehave("SetOSD", refuse);
    EXPECT_FALSE(set(*config, "ChannelTitle", name));
    // A position that is not an array of numbers makes the write fail.
    Json::Value badRect = json(R"({"VideoWidget": {"ChannelTitle": {"Rect": "here"}}})");
    EXPECT_FALSE(set(*config, "VideoWidget", badRect));
}

TEST_F(OnvifOsd, EachChannelKeepsItsOwnItems) {
    camera.device().edit([](xlsim::DeviceState& s) {
        // Moves the second of the camera's own items to the other video source, so that each
        // channel has one title and neither has a clock.
        s.media.osds[1].videoSourceConfigurationToken = "VideoSourceConfig_2";
        s.media.osds[1].plainText = "Second channel";
    });
    TComPtr<IConfigManager> config = login();
    // The order matters for the write without a channel further down: channel 1 is read last.
    for (const int channel : {0, 1}) {
        Json::Value table = channelTable(channel);
        ASSERT_TRUE(config->getConfig("VideoWidget", table)) << channel;
    }
    const std::vector<xlsim::Osd> before = osds();
    ASSERT_EQ(before.size(), 2u);  // each channel's title; reading made no time item

    // Channel 0 named: only its items move, and its title keeps its own text.
    Json::Value first = widgetMove(2048, 2048, 2048, 2048);
    // Overrides the default of the last channel read, which would be channel 1.
    first["RemoteChannel"] = 0;
    ASSERT_TRUE(set(*config, "VideoWidget", first));
    EXPECT_EQ(osdNamed("OSD_1_1")->x, -0.5);
    EXPECT_EQ(osdNamed("OSD_1_1")->plainText, "Channel 1");
    // The simulated item was never given a position, so an empty value means that no write has
    // touched it.
    EXPECT_EQ(osdNamed("OSD_2_1")->x, std::nullopt);

    // No channel named: the one read last.
    ASSERT_TRUE(set(*config, "VideoWidget", widgetMove(6144, 6144, 6144, 6144)));
    // 6144 / 4096 - 1 = 0.5. Channel 0's title keeps its -0.5 from the write before, so the move
    // without a channel went to one channel and not to both.
    EXPECT_EQ(osdNamed("OSD_2_1")->x, 0.5);
    EXPECT_EQ(osdNamed("OSD_2_1")->plainText, "Second channel");
    EXPECT_EQ(osdNamed("OSD_1_1")->x, -0.5);

    // A channel never read is not written.
    Json::Value third = widgetMove(0, 0, 0, 0);
    third["RemoteChannel"] = 2;
    // The camera has two channels, 0 and 1, so number 2 was neither read nor could it be. The
    // write is refused instead of falling back to the channel read last.
    EXPECT_FALSE(set(*config, "VideoWidget", third));
}

TEST_F(OnvifOsd, ACameraThatRefusesToMakeItemsFailsTheWriteThatAsksForThem) {
    camera.device().edit([](xlsim::DeviceState& s) { s.media.osds.clear(); });
    // Without `times` the fault does not wear off, so each attempt to make an item meets it.
    camera.device().misbehave("CreateOSD", {.fault = xlsim::SoapFaultSpec{.receiver = true}});
    TComPtr<IConfigManager> config = login();
    Json::Value table = channelTable(0);
    // The read succeeds on a camera that would refuse to make items, because it never asks for
    // one; the count below confirms it.
    EXPECT_TRUE(config->getConfig("VideoWidget", table));
    Json::Value title = json(R"({"RemoteChannel": 0, "ChannelTitle": [{}]})");
    EXPECT_TRUE(config->getConfig("ChannelTitle", title));
    EXPECT_EQ(camera.count("CreateOSD"), 0u);

    // The items are missing, so moving them means making them, and the camera's refusal becomes
    // the result of the write.
    EXPECT_FALSE(set(*config, "VideoWidget", widgetMove(0, 0, 0, 0)));
    title["ChannelTitle"][0]["Name"] = "Gate";
    EXPECT_FALSE(set(*config, "ChannelTitle", title));
    // The camera was really asked. Without this check, a write refused before anything was sent
    // would pass as well.
    EXPECT_GT(camera.count("CreateOSD"), 0u);
    EXPECT_TRUE(osds().empty());

    // A missing channel, the wrong root and a widget entry of the wrong kind are each refused on a
    // read, although the channel itself has been read before.
    for (const char* text : {"{}", "[]", R"({"RemoteChannel": 0, "VideoWidget": 3})"}) {
        Json::Value wrong = json(text);
        EXPECT_FALSE(config->getConfig("VideoWidget", wrong)) << text;
    }
}

}  // namespace
