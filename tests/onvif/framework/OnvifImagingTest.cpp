// A channel's picture settings as the configuration manager's "Image" table carries them: the camera's ranges
// mapped onto the host's 0 to 100 (focus 1 to 8) and back.
#include "FrameworkCamera.h"
#include "onvif/framework/OnvifImaging.h"

namespace {

using namespace fwtest;
using namespace RPC::Onvif;

Json::Value channel0() { return json(R"({"RemoteChannel": 0, "streamType": "Main"})"); }

class Imaging : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(camera.started());
        camera.device().edit([](xlsim::DeviceState& s) {
            xlsim::ImagingOptions& o = s.imagingOptions;
            o.brightness = {0, 255};
            o.contrast = {-100, 100};
            o.colorSaturation = {10, 10};  // one value: no scale
            o.focusSpeed = {0, 1};
            o.nearLimit = {0, 10};
            o.farLimit = {5, 5};
            xlsim::ImagingSettings& settings = s.imaging.at(0).settings;
            settings.brightness = 127.5;
            settings.contrast = 0;
            settings.colorSaturation = 10;
            settings.sharpness = 30;
            settings.defaultSpeed = 0.5;
            settings.nearLimit = 5;
            settings.farLimit = 5;
        });
    }

    xlsim::ImagingSettings settings() { return camera.device().state().imaging.at(0).settings; }

    Camera camera{"127.0.0.52"};
    ServerInfo device = camera.info();
};

TEST_F(Imaging, ReadingMapsTheCamerasRangesOntoTheHostsScales) {
    Json::Value in = channel0();
    Json::Value table = json(R"({"RemoteChannel": 0})");
    ASSERT_TRUE(getImagingCfg(device, in, table));
    const Json::Value& host = table["ImagingSettings"];
    EXPECT_DOUBLE_EQ(50, host["Brightness"].asDouble());
    EXPECT_DOUBLE_EQ(50, host["Contrast"].asDouble());
    EXPECT_FALSE(host.isMember("ColorSaturation")) << "equal bounds give no scale";
    EXPECT_DOUBLE_EQ(30, host["Sharpness"].asDouble());
    // Not a number: handed on as the camera gives it.
    EXPECT_EQ("AUTO", host["WhiteBalance"]["Mode"].asString());
    EXPECT_EQ("AUTO", host["Focus"]["AutoFocusMode"].asString());
    EXPECT_DOUBLE_EQ(4.5, host["Focus"]["DefaultSpeed"].asDouble());
    EXPECT_DOUBLE_EQ(4.5, host["Focus"]["NearLimit"].asDouble());
    EXPECT_FALSE(host["Focus"].isMember("FarLimit"));
    EXPECT_EQ("VideoSource_1", table["VideoSourceToken"].asString());
    EXPECT_EQ("VideoSource_1", in["VideoSourceToken"].asString());
    EXPECT_EQ(0, table["RemoteChannel"].asInt());
}

TEST_F(Imaging, WritingMapsTheHostsValuesIntoTheCamerasRanges) {
    Json::Value in = channel0(), reply(Json::objectValue);
    in["ImagingSettings"] = json(R"({"Brightness": 50, "Contrast": 75, "ColorSaturation": 40})");
    ASSERT_TRUE(setImagingCfg(device, in, reply));
    EXPECT_DOUBLE_EQ(127.5, settings().brightness);
    EXPECT_DOUBLE_EQ(50, settings().contrast);
    EXPECT_DOUBLE_EQ(10, settings().colorSaturation);
    EXPECT_FALSE(holds(camera.lastBody("SetImagingSettings"), "Sharpness"));

    Json::Value read = channel0(), table(Json::objectValue);
    ASSERT_TRUE(getImagingCfg(device, read, table));
    EXPECT_DOUBLE_EQ(75, table["ImagingSettings"]["Contrast"].asDouble());

    // Not held within the range: the camera is told 1.5 times its span and refuses.
    in = channel0();
    in["ImagingSettings"] = json(R"({"Brightness": 150})");
    EXPECT_FALSE(setImagingCfg(device, in, reply));
    EXPECT_TRUE(holds(camera.lastBody("SetImagingSettings"), "<tt:Brightness>382.5"));
}

TEST_F(Imaging, WithoutTheCamerasOptionsNothingIsWrittenAndNothingConverted) {
    camera.device().misbehave("GetOptions", {.fault = xlsim::SoapFaultSpec{}});
    Json::Value in = channel0(), reply(Json::objectValue);
    in["ImagingSettings"] = json(R"({"Brightness": 50})");
    EXPECT_FALSE(setImagingCfg(device, in, reply));
    EXPECT_EQ(0u, camera.count("SetImagingSettings"));

    Json::Value read = channel0(), table(Json::objectValue);
    ASSERT_TRUE(getImagingCfg(device, read, table));
    EXPECT_DOUBLE_EQ(127.5, table["ImagingSettings"]["Brightness"].asDouble());
    EXPECT_FALSE(table["ImagingSettings"]["Focus"].isMember("NearLimit"));
}

}  // namespace
