// Profiles as the stream sources, snapshots and PTZ find them: by channel and stream, whatever order the camera
// lists them in; completed with an encoder where one is missing; and made up by maker for cameras that will not
// list them, but never over profiles that a camera did list.
#include <algorithm>

#include "FrameworkCamera.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifProfiles.h"

namespace {

using namespace fwtest;
using namespace RPC::Onvif;

// One instance serves all tests of the process and remembers what it has read of a device, so a
// test changes the camera before its first query or resets the state with modInfoState.
COnvifInfoCenter& center() { return COnvifInfoCenter::instance(); }

// Channels count from 0 here while the camera's tokens count from 1: channel 0 with "Main" is
// Profile_1_1, channel 1 with "Extra" is Profile_2_2.
Json::Value channelQuery(int channel, const char* stream) {
    Json::Value query(Json::objectValue);
    query["RemoteChannel"] = channel;
    query["streamType"] = stream;
    return query;
}

// The token of the profile that the query finds, or "(none)".
std::string tokenOf(const ServerInfo& device, Json::Value query) {
    // getProfile writes the profile it finds into the query itself, so this works on a copy and
    // reads the token only after the call succeeded.
    return center().getProfile(device, query) ? query["token"].asString() : "(none)";
}

// Each test gets a camera of its own with two video sources, which lists Profile_1_1, Profile_1_2,
// Profile_2_1 and Profile_2_2 in that order.
class Profiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(camera.started()); }

    void editMedia(const std::function<void(xlsim::Media&)>& change) {
        camera.device().edit([&](xlsim::DeviceState& s) { change(s.media); });
    }

    Camera camera{"127.0.0.41", 2};
};

TEST_F(Profiles, AreGroupedByVideoSourceInTheOrderSourcesFirstAppear) {
    // Listed as channel 1 main, channel 2 main, channel 1 sub, channel 2 sub, and a third of channel 2.
    editMedia([](xlsim::Media& m) {
        // The swap turns 1_1, 1_2, 2_1, 2_2 into 1_1, 2_1, 1_2, 2_2. Index 3 is untouched, so the
        // copy below is made from Profile_2_2 and shares its video source.
        std::swap(m.profiles[1], m.profiles[2]);
        xlsim::Profile third = m.profiles[3];
        third.token = "Profile_2_3";
        // Without an encoder this profile would be a candidate for completion; the checks below
        // show that its place as third keeps it from getting one.
        third.videoEncoder = "";
        m.profiles.push_back(third);
    });
    const ServerInfo device = camera.info();
    EXPECT_EQ("Profile_1_1", tokenOf(device, channelQuery(0, "Main")));
    EXPECT_EQ("Profile_1_2", tokenOf(device, channelQuery(0, "Extra")));
    EXPECT_EQ("Profile_2_1", tokenOf(device, channelQuery(1, "Main")));
    EXPECT_EQ("Profile_2_2", tokenOf(device, channelQuery(1, "Extra")));
    // Channel 2 lies past the last source, -1 below the first, and "Sub" is no stream name that
    // the query knows: each finds nothing instead of falling back to another profile.
    EXPECT_EQ("(none)", tokenOf(device, channelQuery(2, "Main")));
    EXPECT_EQ("(none)", tokenOf(device, channelQuery(-1, "Main")));
    EXPECT_EQ("(none)", tokenOf(device, channelQuery(0, "Sub")));

    Json::Value byToken = json(R"({"ProfileToken": "Profile_2_2"})");
    ASSERT_TRUE(center().getProfile(device, byToken));
    EXPECT_EQ("VideoSource_2", byToken["VideoSourceConfiguration"]["SourceToken"].asString());
    EXPECT_EQ("VideoEncoder_2_2", byToken["VideoEncoderConfiguration"]["token"].asString());
    EXPECT_EQ("H264", byToken["VideoEncoderConfiguration"]["Encoding"].asString());
    EXPECT_EQ("PTZNode_2", byToken["PTZConfiguration"]["NodeToken"].asString());
    EXPECT_EQ(50022, byToken["Multicast"]["Port"].asInt());
    EXPECT_EQ("(none)", tokenOf(device, json(R"({"ProfileToken": "Profile_9_9"})")));

    Json::Value all = json(R"({"RemoteChannel": 0, "streamType": "All"})");
    ASSERT_TRUE(center().getProfile(device, all));
    ASSERT_EQ(2u, all["Profiles"].size());
    ASSERT_EQ(3u, all["Profiles"][1].size());
    EXPECT_EQ("Profile_2_3", all["Profiles"][1][2]["token"].asString());
    // The third profile of a source is listed but never completed.
    EXPECT_FALSE(all["Profiles"][1][2].isMember("VideoEncoderConfiguration"));
    EXPECT_EQ(0u, camera.count("AddVideoEncoderConfiguration"));
    // A query that names no token, channel or stream gets the same grouped list as "All".
    Json::Value neither(Json::objectValue);
    ASSERT_TRUE(center().getProfile(device, neither));
    EXPECT_EQ(all["Profiles"], neither["Profiles"]);
    EXPECT_EQ(1u, camera.count("GetProfiles"));
}

TEST_F(Profiles, AProfileWithoutSourceHasNoPlace) {
    editMedia([](xlsim::Media& m) { m.profiles[0].videoSource = ""; });
    // Profile_1_1 drops out with its source, so Profile_1_2 becomes the first of channel 0 and
    // answers as "Main". Nothing is left for "Extra".
    EXPECT_EQ("Profile_1_2", tokenOf(camera.info(), channelQuery(0, "Main")));
    EXPECT_EQ("(none)", tokenOf(camera.info(), channelQuery(0, "Extra")));
}

TEST_F(Profiles, AStreamWithoutEncoderGetsACompatibleOne) {
    // The only encoder of channel 1 that a profile still uses is the main stream's: both streams share it.
    editMedia([](xlsim::Media& m) { m.profiles[1].videoEncoder = ""; });
    Json::Value extra = channelQuery(0, "Extra");
    ASSERT_TRUE(center().getProfile(camera.info(), extra));
    EXPECT_EQ("VideoEncoder_1_1", extra["VideoEncoderConfiguration"]["token"].asString());
    EXPECT_TRUE(holds(camera.lastBody("AddVideoEncoderConfiguration"), "Profile_1_2"));
    EXPECT_TRUE(holds(camera.lastBody("AddVideoEncoderConfiguration"), "VideoEncoder_1_1"));
    // The camera's own state is checked too: the encoder was attached to the profile on the
    // device, not merely filled into the answer.
    EXPECT_EQ("VideoEncoder_1_1", camera.device().state().media.profiles[1].videoEncoder);
    EXPECT_EQ(1u, camera.count("AddVideoEncoderConfiguration"));
}

TEST_F(Profiles, TheRecordCanTurnEncoderCompletionOff) {
    editMedia([](xlsim::Media& m) { m.profiles[1].videoEncoder = ""; });
    ServerInfo device = camera.info();
    device.encoderCompletionOff = true;
    Json::Value extra = channelQuery(0, "Extra");
    ASSERT_TRUE(center().getProfile(device, extra));
    EXPECT_FALSE(extra.isMember("VideoEncoderConfiguration"));
    EXPECT_EQ(0u, camera.count("GetCompatibleVideoEncoderConfigurations"));
}

TEST_F(Profiles, TheMakersOwnCamerasAreArrangedBySourceNumber) {
    camera.device().edit([](xlsim::DeviceState& s) {
        s.info.manufacturer = "Quelto";
        // Source numbers decide the channel here, in steps of a hundred as these cases show: "000"
        // becomes channel 0 and "200" channel 2, so channel 1 between them stays empty.
        s.media.videoSourceConfigurations[0].sourceToken = "200";
        s.media.videoSourceConfigurations[1].sourceToken = "000";
    });
    EXPECT_EQ("Profile_2_1", tokenOf(camera.info(), channelQuery(0, "Main")));
    EXPECT_EQ("Profile_1_2", tokenOf(camera.info(), channelQuery(2, "Extra")));
    EXPECT_EQ("(none)", tokenOf(camera.info(), channelQuery(1, "Main")));

    Json::Value grouped = json(R"({"Profiles": [
        [{"token": "a", "VideoSourceConfiguration": {"SourceToken": "1"}}],
        [{"token": "b", "VideoSourceConfiguration": {"SourceToken": "2"}}],
        [{"token": "c", "VideoSourceConfiguration": {"SourceToken": ""}}],
        [{"token": "d", "VideoSourceConfiguration": {"SourceToken": "99999999999999999999"}}],
        [{"token": "e"}]]})");
    Json::Value out(Json::objectValue);
    // Sources "1" and "2" both fall on place 0, where the later group, b, remains. An empty
    // number, one too large for an integer and a missing configuration get no place.
    ASSERT_TRUE(sortProfilesForQuelto(grouped, out));
    ASSERT_EQ(1u, out["Profiles"].size());
    EXPECT_EQ("b", out["Profiles"][0][0]["token"].asString());
}

TEST_F(Profiles, ACameraThatWillNotListThemGetsItsMakersTokens) {
    camera.device().edit([](xlsim::DeviceState& s) { s.info.manufacturer = "AXIS"; });
    // GetProfiles is answered with a SOAP fault, so the direct call fails and a query finds
    // nothing. Tokens are made up only once generateDefProfileToken is called.
    camera.device().misbehave("GetProfiles", {.fault = xlsim::SoapFaultSpec{.receiver = true}});
    const ServerInfo device = camera.info();
    Json::Value in(Json::objectValue), out(Json::objectValue);
    EXPECT_FALSE(getProfiles(device, in, out));
    EXPECT_EQ("(none)", tokenOf(device, channelQuery(0, "Main")));

    ASSERT_TRUE(center().generateDefProfileToken(device, center().getDeviceInfoItem(device, "Manufacturer")));
    Json::Value main = channelQuery(0, "Main");
    ASSERT_TRUE(center().getProfile(device, main));
    EXPECT_EQ("quality_h264", main["token"].asString());
    EXPECT_EQ("VideoSource_1", main["VideoSourceConfiguration"]["SourceToken"].asString());
    EXPECT_EQ("8600", main["Multicast"]["Port"].asString());
    EXPECT_EQ("balanced_h264", tokenOf(device, channelQuery(0, "Extra")));
    // The made-up profiles cover channel 0 alone, though the camera has two sources.
    EXPECT_EQ("(none)", tokenOf(device, channelQuery(1, "Main")));

    // Operations name the maker's token.
    center().getSnapUrl(device, 0);
    EXPECT_TRUE(holds(camera.lastBody("GetSnapshotUri"), "quality_h264"));

    struct Case {
        const char* maker;
        bool known;
        const char* main;
        const char* extra;
    };
    // The maker's name must match in full and in letter case: a lower-case spelling, a longer name
    // and an empty one are unknown.
    const Case cases[] = {
        {"BOSCH", true, "0", "1"},
        {"HIKVISION", true, "Profile_1", "profile_2"},
        {"Honeywell", true, "Primary", "Secondary"},
        {"axis", false, "", ""},
        {"AXIS Communications", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        ServerInfo other = device;
        other.port = 1;  // a record of its own
        // The centre outlives each turn of the loop. Resetting every kind of information to state
        // 0 keeps the tokens made up for the previous maker from answering for this one.
        center().modInfoState(other, AllInfoTypes, 0);
        EXPECT_EQ(c.known, center().generateDefProfileToken(other, c.maker)) << c.maker;
        if (c.known) {
            EXPECT_EQ(c.main, tokenOf(other, channelQuery(0, "Main"))) << c.maker;
            EXPECT_EQ(c.extra, tokenOf(other, channelQuery(0, "Extra"))) << c.maker;
        }
    }
}

TEST_F(Profiles, DefaultsNeverReplaceProfilesTheCameraListed) {
    const ServerInfo device = camera.info();
    // This query makes the centre read the camera's list, and from then on generateDefProfileToken
    // refuses to replace it.
    EXPECT_EQ("Profile_1_1", tokenOf(device, channelQuery(0, "Main")));
    // Another client's GetProfiles failed and its login reaches for the maker's tokens.
    EXPECT_FALSE(center().generateDefProfileToken(device, "AXIS"));
    EXPECT_EQ("Profile_1_1", tokenOf(device, channelQuery(0, "Main")));

    // State 0 marks the profiles as not read. Now the defaults are accepted, and the next query is
    // answered from them although this camera would list its own.
    center().modInfoState(device, InfoType::Profiles, 0);
    EXPECT_TRUE(center().generateDefProfileToken(device, "AXIS"));
    EXPECT_EQ("quality_h264", tokenOf(device, channelQuery(0, "Main")));
    // Defaults give way to what the camera lists.
    Json::Value in(Json::objectValue), out(Json::objectValue);
    // The direct call also stores its list in the centre: the query after it finds the camera's
    // token without another state reset.
    ASSERT_TRUE(getProfiles(device, in, out));
    EXPECT_EQ("Profile_1_1", tokenOf(device, channelQuery(0, "Main")));
}

}  // namespace
