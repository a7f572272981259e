#include "onvif/services/OnvifImagingCfg.h"

#include <gtest/gtest.h>

#include "OnvifTestDevice.h"
#include "ScriptedDevice.h"

using namespace RPC::Onvif;
using onviftest::json;
using onviftest::run;
using onviftest::withMembers;

namespace {

using Imaging = onviftest::CameraTest<COnvifImagingCfg, onviftest::Service::imaging>;

constexpr const char* kSource = R"({"VideoSourceToken": "VideoSource_1"})";

std::string imagingReply(const std::string& element, const std::string& content) {
    return "<i:" + element +
           " xmlns:i=\"http://www.onvif.org/ver20/imaging/wsdl\" xmlns:q=\"http://www.onvif.org/ver10/schema\">" +
           content + "</i:" + element + ">";
}

}  // namespace

TEST_F(Imaging, OptionsGiveTheRangesOfTheVideoSource) {
    Json::Value options;
    ASSERT_EQ(call("GetOptions", kSource, options), 0);
    EXPECT_EQ(sentBody("GetOptions"),
              "<timg:GetOptions><timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken></timg:GetOptions>");
    // The camera describes white balance by gain ranges, which give no "WhiteBalance".
    EXPECT_EQ(options, json(R"({"ImagingOptions": {
        "Brightness": {"Min": 0.0, "Max": 100.0}, "Contrast": {"Min": 0.0, "Max": 100.0},
        "ColorSaturation": {"Min": 0.0, "Max": 100.0}, "Sharpness": {"Min": 0.0, "Max": 100.0},
        "Exposure": {"Iris": {"Min": 0.0, "Max": 10.0}},
        "Focus": {"DefaultSpeed": {"Min": 0.0, "Max": 1.0}, "NearLimit": {"Min": 0.0, "Max": 1.0},
                  "FarLimit": {"Min": 0.0, "Max": 1.0}, "AutoFocusModes": ["AUTO", "MANUAL"]}}})"));

    Json::Value moves;
    ASSERT_EQ(call("GetMoveOptions", kSource, moves), 0);
    EXPECT_EQ(moves, json(R"({"MoveOptions": {
        "Absolute": {"Position": {"Min": 0.0, "Max": 1.0}, "Speed": {"Min": 0.0, "Max": 1.0}},
        "Relative": {"Distance": {"Min": -1.0, "Max": 1.0}, "Speed": {"Min": 0.0, "Max": 1.0}},
        "Continuous": {"Speed": {"Min": -1.0, "Max": 1.0}}}})"));
}

TEST(ImagingReplies, AtMostTwentyFocusModesAndTextThatIsNoNumberReadsZero) {
    onviftest::ScriptedDevice device;
    std::string modes;
    for (int i = 0; i < 25; ++i)
        modes += "<q:AutoFocusModes>M" + std::to_string(i) + "</q:AutoFocusModes>";
    device.answer("GetOptions", imagingReply("GetOptionsResponse",
                                             "<i:ImagingOptions><q:Brightness><q:Min>dark</q:Min><q:Max>7.5 lux</q:Max>"
                                             "</q:Brightness><q:WhiteBalance><q:Min>1</q:Min><q:Max>2</q:Max>"
                                             "</q:WhiteBalance><q:Focus>" +
                                                 modes + "</q:Focus></i:ImagingOptions>"));
    COnvifImagingCfg core(device.key());
    Json::Value in = device.input();
    in["VideoSourceToken"] = "V";
    Json::Value options;
    ASSERT_EQ(run(core, "GetOptions", in, options), 0);
    const Json::Value& focusModes = options["ImagingOptions"]["Focus"]["AutoFocusModes"];
    ASSERT_EQ(focusModes.size(), 20u);
    EXPECT_EQ(focusModes[19], "M19");
    EXPECT_EQ(options["ImagingOptions"]["Brightness"], json(R"({"Min": 0.0, "Max": 7.5})"));
    EXPECT_EQ(options["ImagingOptions"]["WhiteBalance"], json(R"({"Min": 1.0, "Max": 2.0})"));

    // Imaging 1.0 devices name the focus status differently; it reads the same.
    device.answer("GetStatus", imagingReply("GetStatusResponse",
                                            "<i:ImagingStatus><q:FocusStatus><q:Position>0.25</q:Position>"
                                            "<q:MoveStatus>MOVING</q:MoveStatus></q:FocusStatus></i:ImagingStatus>"));
    Json::Value status;
    ASSERT_EQ(run(core, "GetStatus", in, status), 0);
    EXPECT_EQ(status, json(R"({"ImagingStatus": {"FocusStatus": {"Position": 0.25, "MoveStatus": "MOVING"}}})"));
}

TEST_F(Imaging, WhatSetWritesGetReads) {
    ASSERT_EQ(call("SetImagingSettings", R"({"VideoSourceToken": "VideoSource_1", "ImagingSettings": {
                       "Sharpness": 70, "Focus": {"DefaultSpeed": 0.25, "AutoFocusMode": "MANUAL"},
                       "Exposure": {"Iris": 3}, "Contrast": 40, "ColorSaturation": 55.5, "Brightness": 60}})"),
              0);
    EXPECT_EQ(sentBody("SetImagingSettings"),
              "<timg:SetImagingSettings><timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken>"
              "<timg:ImagingSettings><tt:Brightness>60.000000</tt:Brightness><tt:ColorSaturation>55.500000"
              "</tt:ColorSaturation><tt:Contrast>40.000000</tt:Contrast><tt:Exposure><tt:Iris>3.000000</tt:Iris>"
              "</tt:Exposure><tt:Focus><tt:AutoFocusMode>MANUAL</tt:AutoFocusMode><tt:DefaultSpeed>0.250000"
              "</tt:DefaultSpeed></tt:Focus><tt:Sharpness>70.000000</tt:Sharpness></timg:ImagingSettings>"
              "</timg:SetImagingSettings>");
    Json::Value settings;
    ASSERT_EQ(call("GetImagingSettings", kSource, settings), 0);
    EXPECT_EQ(settings, json(R"({"ImagingSettings": {
        "Brightness": 60.0, "Contrast": 40.0, "ColorSaturation": 55.5, "Sharpness": 70.0,
        "WhiteBalance": {"Mode": "AUTO", "CrGain": 50.0, "CbGain": 50.0},
        "BacklightCompensation": {"Mode": "OFF", "Level": 0.0},
        "Exposure": {"MinIris": 0.0, "MaxIris": 10.0, "Iris": 3.0},
        "Focus": {"AutoFocusMode": "MANUAL", "DefaultSpeed": 0.25, "NearLimit": 0.1, "FarLimit": 0.0}}})"));

    struct Case {
        const char* settings;
        const char* sent;  // what goes inside timg:ImagingSettings
    };
    const Case cases[] = {
        {R"({"Exposure": {"MinIris": 1}})", ""},  // an exposure without an iris sends nothing of it
        {R"({"Brightness": null})", "<tt:Brightness>0.000000</tt:Brightness>"},  // a member that is there
        {R"({"Focus": {"FarLimit": 0.5}, "Exposure": 2})", "<tt:Focus><tt:FarLimit>0.500000</tt:FarLimit></tt:Focus>"},
        {"null", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_EQ(call("SetImagingSettings",
                       std::string(R"({"VideoSourceToken": "VideoSource_1", "ImagingSettings": )") + c.settings + "}"),
                  0);
        EXPECT_EQ(sentBody("SetImagingSettings"),
                  std::string("<timg:SetImagingSettings><timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken>") +
                      (*c.sent ? std::string("<timg:ImagingSettings>") + c.sent + "</timg:ImagingSettings>"
                               : std::string("<timg:ImagingSettings/>")) +
                      "</timg:SetImagingSettings>");
    }
}

TEST_F(Imaging, TheFocusMovesStopsAndReportsItsStatus) {
    ASSERT_EQ(
        call("Move", R"({"Move": {"VideoSourceToken": "VideoSource_1", "Focus": {"Continuous": {"Speed": 0.5}}}})"), 0);
    EXPECT_EQ(sentBody("Move"),
              "<timg:Move><timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken><timg:Focus><tt:Continuous>"
              "<tt:Speed>0.500000</tt:Speed></tt:Continuous></timg:Focus></timg:Move>");
    Json::Value status;
    ASSERT_EQ(call("GetStatus", kSource, status), 0);
    EXPECT_EQ(status["ImagingStatus"]["FocusStatus"]["MoveStatus"], "MOVING");
    EXPECT_TRUE(status["ImagingStatus"]["FocusStatus"]["Position"].isDouble());
    EXPECT_FALSE(status["ImagingStatus"]["FocusStatus"].isMember("Error"));

    ASSERT_EQ(call("Stop", kSource), 0);
    EXPECT_EQ(sentBody("Stop"), "<timg:Stop><timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken></timg:Stop>");
    ASSERT_EQ(
        call("Move", R"({"Move": {"VideoSourceToken": "VideoSource_1", "Focus": {"Absolute": {"Position": 0.75}}}})"),
        0);
    ASSERT_EQ(call("GetStatus", kSource, status), 0);
    EXPECT_EQ(status, json(R"({"ImagingStatus": {"FocusStatus": {"Position": 0.75, "MoveStatus": "IDLE"}}})"));
}

TEST_F(Imaging, InputsWithoutTheirTokenOrGroupSendNothing) {
    const char* cases[][2] = {
        {"Move", R"({"VideoSourceToken": "VideoSource_1", "Move": {"Focus": {"Continuous": {"Speed": 0.5}}}})"},
        {"Move", R"({"Move": {"VideoSourceToken": "VideoSource_1"}})"},
        {"Move", R"({"Move": {"VideoSourceToken": "VideoSource_1", "Focus": 0.5}})"},
        {"SetImagingSettings", kSource},
        {"SetImagingSettings", R"({"VideoSourceToken": "VideoSource_1", "ImagingSettings": "bright"})"},
        {"SetImagingSettings", R"({"VideoSourceToken": "VideoSource_1", "ImagingSettings": {"Brightness": "60"}})"},
        {"GetStatus", "{}"},
    };
    for (const auto& [operation, input] : cases) {
        SCOPED_TRACE(input);
        Json::Value out;
        EXPECT_EQ(call(operation, input, out), -1);
        EXPECT_TRUE(out.isNull());
    }
    Json::Value out;
    EXPECT_EQ(call("GetFocus", kSource, out), -2);
    EXPECT_EQ(core.execute(nullptr, input(onviftest::Service::imaging), out), -3);
    EXPECT_EQ(sent(), 0u);
}
