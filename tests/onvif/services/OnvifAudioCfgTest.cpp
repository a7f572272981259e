// Audio sources and audio encoder configurations through the media core.
#include <gtest/gtest.h>

#include <string>

#include "MediaDevice.h"
#include "onvif/services/OnvifAudioCfg.h"

using namespace RPC::Onvif;
using onviftest::MediaDevice;

namespace {

Json::Value withMember(Json::Value in, const char* name, const Json::Value& value) {
    in[name] = value;
    return in;
}

Json::Value integers(std::initializer_list<int> values) {
    Json::Value array(Json::arrayValue);
    for (int v : values)
        array.append(v);
    return array;
}

}  // namespace

TEST_F(MediaDevice, ListsTheAudioSources) {
    device.edit([](xlsim::DeviceState& s) { s.media.audioSources.push_back({"AudioSource_2", 2}); });
    Json::Value out;
    ASSERT_EQ(run("GetAudioSources", input(), out), 0);
    ASSERT_EQ(out["AudioSources"].size(), 2u);
    EXPECT_EQ(out["AudioSources"][0]["Token"], "AudioSource_1");
    EXPECT_EQ(out["AudioSources"][0]["Channels"], 1);
    EXPECT_EQ(out["AudioSources"][1]["Channels"], 2);

    device.edit([](xlsim::DeviceState& s) { s.media.audioSources.clear(); });
    Json::Value none;
    ASSERT_EQ(run("GetAudioSources", input(), none), 0);
    EXPECT_FALSE(none.isMember("AudioSources"));
}

TEST_F(MediaDevice, AnAudioEncoderConfigurationIsReadChangedAndWrittenBack) {
    Json::Value read;
    ASSERT_EQ(run("GetAudioEncoderCfg", withMember(input(), "AudioConfigurationToken", "AudioEncoder_1"), read), 0);
    const Json::Value& c = read["Configuration"];
    EXPECT_EQ(c["Token"], "AudioEncoder_1");
    EXPECT_EQ(c["Name"], "AudioEncoder_1");
    EXPECT_EQ(c["UseCount"], 1);
    EXPECT_EQ(c["Encoding"], "G711");
    EXPECT_EQ(c["Bitrate"], 64);
    EXPECT_EQ(c["SampleRate"], 8);
    EXPECT_EQ(c["Multicast"]["Address"]["Type"], "IPv4");
    EXPECT_EQ(c["Multicast"]["Address"]["IPv4Address"], "239.0.1.1");
    EXPECT_EQ(c["Multicast"]["Port"], 50014);
    EXPECT_EQ(c["Multicast"]["TTL"], 1);
    EXPECT_EQ(c["Multicast"]["AutoStart"], false);
    EXPECT_EQ(c["SessionTimeout"], "PT60S");

    // Unchanged, and without ForcePersistence.
    Json::Value out;
    ASSERT_EQ(run("SetAudioEncoderCfg", withMember(input(), "Configuration", c), out), 0);
    EXPECT_TRUE(out.empty());
    const std::string same = lastBody("SetAudioEncoderConfiguration");
    EXPECT_TRUE(contains(same,
                         "<trt:SetAudioEncoderConfiguration><trt:Configuration token=\"AudioEncoder_1\"><tt:Name>"
                         "AudioEncoder_1</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>G711</tt:Encoding>"
                         "<tt:Bitrate>64</tt:Bitrate><tt:SampleRate>8</tt:SampleRate><tt:Multicast><tt:Address>"
                         "<tt:Type>IPv4</tt:Type><tt:IPv4Address>239.0.1.1</tt:IPv4Address></tt:Address><tt:Port>"
                         "50014</tt:Port><tt:TTL>1</tt:TTL><tt:AutoStart>0</tt:AutoStart></tt:Multicast>"
                         "<tt:SessionTimeout>PT60S</tt:SessionTimeout></trt:Configuration>"
                         "</trt:SetAudioEncoderConfiguration>"))
        << same;

    // Changed: the auto-start flag goes out as 1, and what was written reads back.
    Json::Value changed = c;
    changed["Encoding"] = "AAC";
    changed["Bitrate"] = 128;
    changed["SampleRate"] = 48;
    changed["Multicast"]["AutoStart"] = true;
    changed["Multicast"]["TTL"] = 4;
    Json::Value in = withMember(input(), "Configuration", changed);
    in["ForcePersistence"] = true;
    ASSERT_EQ(run("SetAudioEncoderCfg", in, out), 0);
    const std::string body = lastBody("SetAudioEncoderConfiguration");
    EXPECT_TRUE(contains(body, "<tt:AutoStart>1</tt:AutoStart>")) << body;
    EXPECT_TRUE(contains(body, "</trt:Configuration><trt:ForcePersistence>true</trt:ForcePersistence>")) << body;
    Json::Value again;
    ASSERT_EQ(run("GetAudioEncoderCfg", withMember(input(), "AudioConfigurationToken", "AudioEncoder_1"), again), 0);
    EXPECT_EQ(again["Configuration"], changed);

    // The camera refuses a rate it cannot encode.
    changed["Bitrate"] = 5;
    EXPECT_EQ(run("SetAudioEncoderCfg", withMember(input(), "Configuration", changed), out), kCoreFailed);
}

TEST_F(MediaDevice, ListsTheAudioEncoderConfigurationsUnderTheirOwnNames) {
    Json::Value out;
    ASSERT_EQ(run("GetAudioEncoderCfgs", input(), out), 0);
    ASSERT_EQ(out["Configurations"].size(), 1u);
    const Json::Value& c = out["Configurations"][0];
    EXPECT_EQ(c["token"], "AudioEncoder_1");
    EXPECT_EQ(c["Encoding"], "G711");
    EXPECT_EQ(c["Multicast"]["Type"], "IPv4");
    EXPECT_EQ(c["Multicast"]["IPv4Address"], "239.0.1.1");
    EXPECT_FALSE(c["Multicast"].isMember("Address"));
    EXPECT_TRUE(c["Multicast"]["AutoStart"].isBool());
    EXPECT_EQ(c["Bitrate"], 64);
}

TEST_F(MediaDevice, ReadsTheRatesEachAudioEncodingOffers) {
    Json::Value in = input();
    in["AudioConfigurationToken"] = "AudioEncoder_1";
    in["ProfileToken"] = "Profile_1_1";
    Json::Value out;
    ASSERT_EQ(run("GetAudioEncoderCfgOptions", in, out), 0);
    EXPECT_TRUE(contains(lastBody("GetAudioEncoderConfigurationOptions"),
                         "<trt:ConfigurationToken>AudioEncoder_1</trt:ConfigurationToken><trt:ProfileToken>"
                         "Profile_1_1</trt:ProfileToken>"));
    EXPECT_EQ(out["AudioConfigurationToken"], "AudioEncoder_1");
    EXPECT_EQ(out["ProfileToken"], "Profile_1_1");
    const Json::Value& options = out["Options"]["Options"];
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0]["Encoding"], "G711");
    EXPECT_EQ(options[0]["BitrateList"]["Items"], integers({64}));
    EXPECT_EQ(options[1]["Encoding"], "AAC");
    EXPECT_EQ(options[1]["BitrateList"]["Items"], integers({32, 64, 128}));
    EXPECT_EQ(options[1]["SampleRateList"]["Items"], integers({16, 48}));
}

// The composite asks the profiles child first; addressed directly, this child refuses the name.
TEST_F(MediaDevice, GetProfilesNeverReachesTheAudioChild) {
    Json::Value out;
    ASSERT_EQ(run("GetProfiles", input(), out), 0);
    EXPECT_EQ(out["Profiles"].size(), 2u);

    COnvifAudioCfg audio(key());
    device.clearRequests();
    Json::Value none;
    EXPECT_EQ(run(audio, "GetProfiles", input(), none), kCoreFailed);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(device.requests().empty());

    // Every exchanging operation needs the service address.
    for (const char* operation : {"GetAudioSources", "GetAudioEncoderCfg", "GetAudioEncoderCfgs", "SetAudioEncoderCfg",
                                  "GetAudioEncoderCfgOptions"}) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(run(audio, operation, Json::Value(Json::objectValue), none), kCoreFailed);
    }
    EXPECT_TRUE(device.requests().empty());
}
