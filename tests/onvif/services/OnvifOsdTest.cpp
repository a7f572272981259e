// On-screen displays and metadata configurations through the media core, as the configuration manager keeps a
// channel title on a camera.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MediaDevice.h"
#include "ScriptedDevice.h"

using namespace RPC::Onvif;
using onviftest::MediaDevice;

namespace {

// The request built by titleOsd and the expectations of the options test both use this one URI, so
// the two stay in step.
constexpr const char* kYCbCr = "http://www.onvif.org/ver10/colorspace/YCbCr";

// A complete text OSD in the JSON shape that CreateOSD takes, with a negative and a fractional
// position, markup in its text, a fractional colour component and a different colour space for
// each colour. The first test uses it both as the request and as the base of the expected reply,
// so a change here moves both sides of that comparison.
Json::Value titleOsd() {
    Json::Value osd(Json::objectValue);
    osd["token"] = "TextOSD000";
    osd["VideoSourceConfigurationToken"] = "VideoSourceConfig_1";
    osd["Type"] = "Text";
    osd["Position"]["Type"] = "Custom";
    osd["Position"]["Pos"]["x"] = 0.25;
    osd["Position"]["Pos"]["y"] = -0.5;
    // A reference into osd, so the assignments below fill the object that is returned; with a
    // copy, TextString would stay null.
    Json::Value& text = osd["TextString"];
    text["Type"] = "Plain";
    text["PlainText"] = "<b>Gate</b> & yard";
    text["FontSize"] = 16;
    text["FontColor"]["Color"]["X"] = 235;
    text["FontColor"]["Color"]["Y"] = 128;
    text["FontColor"]["Color"]["Z"] = 128;
    text["FontColor"]["Color"]["Colorspace"] = kYCbCr;
    text["FontColor"]["Transparent"] = 1;
    text["BackgroundColor"]["Color"]["X"] = 16;
    text["BackgroundColor"]["Color"]["Y"] = 128;
    // The half goes out in the request as Z="128.5", but GetOSD reports 128, which the test has to
    // put into its expected value.
    text["BackgroundColor"]["Color"]["Z"] = 128.5;
    text["BackgroundColor"]["Color"]["Colorspace"] = "urn:example:rgb";
    text["BackgroundColor"]["Transparent"] = 0;
    return osd;
}

// Takes the object by value, so the caller's input keeps its members and can be reused for the
// next case. A member that already has this name is replaced.
Json::Value withMember(Json::Value in, const char* name, const Json::Value& value) {
    in[name] = value;
    return in;
}

}  // namespace

// The steps share one OSD held by the simulated camera and build on each other: the read needs the
// create, the change starts from what was read, and the last read needs the delete. The calls that
// later steps rely on are therefore asserted, which ends the test at the first one that fails.
TEST_F(MediaDevice, AnOsdIsCreatedReadChangedListedAndDeleted) {
    Json::Value out;
    ASSERT_EQ(run("CreateOSD", withMember(input(), "OSD", titleOsd()), out), 0);
    EXPECT_EQ(out["OSDToken"], "TextOSD000");

    // The request body is checked as text, because a successful result does not show how the
    // values were written.
    const std::string created = lastBody("CreateOSD");
    // Attributes print as "%g"; each colour keeps its own colour space; text that looks like markup is text.
    EXPECT_TRUE(contains(created, "<trt:OSD token=\"TextOSD000\"><tt:VideoSourceConfigurationToken>"));
    EXPECT_TRUE(contains(created, "<tt:Pos x=\"0.25\" y=\"-0.5\"/>"));
    // Whole numbers such as 235 carry no decimal point, while the background's 128.5 below keeps
    // its fraction.
    EXPECT_TRUE(contains(created,
                         "<tt:FontColor Transparent=\"1\"><tt:Color X=\"235\" Y=\"128\" Z=\"128\" "
                         "Colorspace=\"http://www.onvif.org/ver10/colorspace/YCbCr\"/></tt:FontColor>"));
    EXPECT_TRUE(contains(created,
                         "<tt:BackgroundColor Transparent=\"0\"><tt:Color X=\"16\" Y=\"128\" Z=\"128.5\" "
                         "Colorspace=\"urn:example:rgb\"/></tt:BackgroundColor>"));
    // Only the written form is escaped; the comparison of the read OSD below expects the original
    // "<b>Gate</b> & yard" again.
    EXPECT_TRUE(contains(created, "<tt:PlainText>&lt;b&gt;Gate&lt;/b&gt; &amp; yard</tt:PlainText>"));

    Json::Value read;
    ASSERT_EQ(run("GetOSD", withMember(input(), "OSDToken", "TextOSD000"), read), 0);
    // Whole objects are compared, so a missing or an additional member fails as well as a wrong
    // value. Json::Value also compares the stored type: the integer 128 is not equal to 128.0,
    // which is why the colour is set as an integer.
    Json::Value expected = titleOsd();
    expected["TextString"]["BackgroundColor"]["Color"]["Z"] = 128;  // read back as a whole number
    EXPECT_EQ(read["OSD"], expected) << read.toStyledString();

    // What GetOSD reported goes back through SetOSD with a new title at a fixed place.
    Json::Value changed = read["OSD"];
    changed["TextString"]["PlainText"] = "Gate 2";
    // The position is replaced as a whole, which drops the Pos coordinates that went with Custom;
    // setting only Type would leave them beside UpperLeft.
    changed["Position"] = Json::Value(Json::objectValue);
    changed["Position"]["Type"] = "UpperLeft";
    Json::Value none;
    ASSERT_EQ(run("SetOSD", withMember(input(), "OSD", changed), none), 0);
    // SetOSD has no result to report, so the output stays as empty as it went in.
    EXPECT_TRUE(none.empty());

    Json::Value listed;
    ASSERT_EQ(run("GetOSDs", withMember(input(), "ConfigurationToken", "VideoSourceConfig_1"), listed), 0);
    // One OSD was there before the test and one was created, so a SetOSD that added an OSD instead
    // of changing it would make three.
    ASSERT_EQ(listed["OSDs"].size(), 2u);
    EXPECT_EQ(listed["OSDs"][0]["token"], "OSD_1_1");  // the camera's own title
    EXPECT_EQ(listed["OSDs"][1], changed) << listed.toStyledString();

    // The output goes into none again, but only the result code counts here.
    ASSERT_EQ(run("DeleteOSD", withMember(input(), "OSDToken", "TextOSD000"), none), 0);
    Json::Value left;
    // Listing once more shows that the delete took the created OSD and left the camera's own title
    // in place.
    ASSERT_EQ(run("GetOSDs", withMember(input(), "ConfigurationToken", "VideoSourceConfig_1"), left), 0);
    ASSERT_EQ(left["OSDs"].size(), 1u);
    EXPECT_EQ(left["OSDs"][0]["token"], "OSD_1_1");

    // A token the camera does not hold is a fault: nothing is written.
    Json::Value kept(Json::objectValue);
    // The output starts with one member, so a failing call that cleared it or added to it would
    // change the size checked below.
    kept["Kept"] = true;
    EXPECT_EQ(run("GetOSD", withMember(input(), "OSDToken", "TextOSD000"), kept), kCoreFailed);
    EXPECT_EQ(kept.size(), 1u);
}

// The one value that goes in as XML: an image OSD names its picture in elements of its own.
TEST_F(MediaDevice, AnImageOsdTakesItsImageAsXml) {
    // No token is given here, so the one to read back with has to come from the reply.
    Json::Value osd(Json::objectValue);
    osd["VideoSourceConfigurationToken"] = "VideoSourceConfig_1";
    osd["Type"] = "Image";
    osd["Position"]["Type"] = "LowerRight";
    // Unlike PlainText, this string is put into the request unescaped. It therefore has to be
    // well-formed XML with its own tt: prefixes, or it would break the request around it.
    osd["Image"] = "<tt:ImgPath>http://127.0.0.1/osd/logo.bmp</tt:ImgPath>";
    Json::Value out;
    ASSERT_EQ(run("CreateOSD", withMember(input(), "OSD", osd), out), 0);
    ASSERT_TRUE(out["OSDToken"].isString());
    EXPECT_TRUE(contains(lastBody("CreateOSD"), "<tt:Image><tt:ImgPath>http://127.0.0.1/osd/logo.bmp</tt:ImgPath>"));

    Json::Value read;
    ASSERT_EQ(run("GetOSD", withMember(input(), "OSDToken", out["OSDToken"]), read), 0);
    // Image goes in as a string of XML but comes back as an object with an ImgPath member, so the
    // two directions do not share one shape.
    EXPECT_EQ(read["OSD"]["Image"]["ImgPath"], "http://127.0.0.1/osd/logo.bmp");
    EXPECT_EQ(read["OSD"]["Type"], "Image");
    EXPECT_FALSE(read["OSD"].isMember("TextString"));
}

// The cases fail before a request goes out, for want of a token, an OSD, an address or a supported
// operation. They are told apart from a refusal by the camera only through the empty request list,
// since both return kCoreFailed.
TEST_F(MediaDevice, OsdOperationsWithoutTheirTokenSendNothing) {
    // This OSD is present but has no token member, which is a different case from an input without
    // any OSD.
    Json::Value withoutToken(Json::objectValue);
    withoutToken["Type"] = "Text";
    // The address is the only thing missing here: the CreateOSD case below adds a complete OSD to
    // this input.
    Json::Value noAddress = input();
    noAddress.removeMember("XAddr");
    const struct {
        const char* operation;
        Json::Value in;
    } cases[] = {
        {"SetOSD", withMember(input(), "OSD", withoutToken)},
        {"SetOSD", input()},
        {"GetOSD", input()},
        {"DeleteOSD", input()},
        {"GetOSDs", input()},
        {"GetOSDOptions", input()},
        {"CreateOSD", withMember(noAddress, "OSD", titleOsd())},
        {"GetMetadataCfgs", noAddress},
        // Not supported at all.
        {"GetVideoAnalyticsCfgs", withMember(input(), "ConfigurationToken", "VideoAnalytics_1")},
    };
    // A fresh output for each case keeps a value written by one operation from being blamed on the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        Json::Value out;
        EXPECT_EQ(run(c.operation, c.in, out), kCoreFailed);
        EXPECT_TRUE(out.empty());
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_TRUE(device.requests().empty());

    // A token that is there but null goes without its element, and the camera refuses that.
    Json::Value out;
    // The member exists and holds null, so the presence check that stopped the plain GetOSD case
    // above lets it through.
    EXPECT_EQ(run("GetOSD", withMember(input(), "OSDToken", Json::Value()), out), kCoreFailed);
    // The number of requests is left open; the first one is enough to show the empty element.
    const auto sent = device.requests("GetOSD");
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(contains(sent.front().body, "<trt:GetOSD/>")) << sent.front().body;
}

// Fixed replies show how odd values are read. They use the prefixes med and sch where the requests
// have trt and tt, so the reading must not depend on the prefix text.
TEST(OnvifOsd, ReadsColoursAsWholeNumbersAndTextOnlyWhereThereIsSome) {
    onviftest::ScriptedDevice device;
    COnvifMediaCfg core(device.key());
    // execute takes the operation's name by pointer, so the string needs a variable that outlives
    // the call.
    const std::string getOsd = "GetOSD";
    Json::Value in = device.input();
    in["OSDToken"] = "T1";

    device.answer("GetOSD",
                  "<med:GetOSDResponse><med:OSD token=\"T1\"><sch:VideoSourceConfigurationToken>V1"
                  "</sch:VideoSourceConfigurationToken><sch:Type>Text</sch:Type><sch:Position><sch:Type>Custom"
                  "</sch:Type><sch:Pos x=\"0.5\" y=\"1e-1\"/></sch:Position><sch:TextString><sch:Type>Plain</sch:Type>"
                  "<sch:FontSize>12px</sch:FontSize><sch:FontColor Transparent=\"2\"><sch:Color X=\"128.5\" Y=\"-3\" "
                  "Z=\"abc\"/></sch:FontColor><sch:BackgroundColor/></sch:TextString></med:OSD></med:GetOSDResponse>");
    Json::Value out;
    ASSERT_EQ(core.execute(&getOsd, in, out), 0);
    // This and the references below point into out, so the second reply is read into a Json::Value
    // of its own.
    const Json::Value& osd = out["OSD"];
    EXPECT_EQ(osd["Position"]["Pos"]["x"], 0.5);
    EXPECT_EQ(osd["Position"]["Pos"]["y"], 0.1);
    // Numbers are read from the front of the text and cut to whole ones: "12px" gives 12, "128.5"
    // gives 128, "-3" keeps its sign, and "abc" has no number at all and gives 0.
    EXPECT_EQ(osd["TextString"]["FontSize"], 12);
    const Json::Value& font = osd["TextString"]["FontColor"];
    EXPECT_EQ(font["Color"]["X"], 128);
    EXPECT_EQ(font["Color"]["Y"], -3);
    EXPECT_EQ(font["Color"]["Z"], 0);
    // A missing Colorspace or Transparent leaves its member out, whereas a missing X, Y or Z reads
    // as 0.
    EXPECT_FALSE(font["Color"].isMember("Colorspace"));
    EXPECT_EQ(font["Transparent"], 2);
    // The reply has an empty BackgroundColor element, which still yields a Color with three zeros.
    const Json::Value& background = osd["TextString"]["BackgroundColor"];
    EXPECT_EQ(background["Color"]["X"], 0);
    EXPECT_EQ(background["Color"]["Y"], 0);
    EXPECT_EQ(background["Color"]["Z"], 0);
    EXPECT_FALSE(background.isMember("Transparent"));
    EXPECT_FALSE(osd["TextString"].isMember("PlainText"));
    EXPECT_FALSE(osd.isMember("Image"));

    // This answer takes the place of the earlier one for GetOSD. It names T2 although the input
    // asks for T1, and the call succeeds all the same.
    device.answer("GetOSD",
                  "<med:GetOSDResponse><med:OSD token=\"T2\"><sch:Type>Image</sch:Type><sch:Image><sch:ImgPath>"
                  "logo.bmp</sch:ImgPath></sch:Image></med:OSD></med:GetOSDResponse>");
    Json::Value image;
    ASSERT_EQ(core.execute(&getOsd, in, image), 0);
    EXPECT_FALSE(image["OSD"].isMember("TextString"));
    EXPECT_FALSE(image["OSD"].isMember("Position"));
    EXPECT_EQ(image["OSD"]["Image"]["ImgPath"], "logo.bmp");

    // No OSD at all: success, and nothing to report.
    const std::string getOsds = "GetOSDs";
    // An empty response element is a valid answer, unlike a fault, so the result is 0 and the
    // output is not touched.
    device.answer("GetOSDs", "<med:GetOSDsResponse/>");
    Json::Value noneIn = device.input();
    noneIn["ConfigurationToken"] = "V1";
    Json::Value none;
    ASSERT_EQ(core.execute(&getOsds, noneIn, none), 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(MediaDevice, ReadsTheOsdOptionsOfAVideoSource) {
    Json::Value out;
    ASSERT_EQ(run("GetOSDOptions", withMember(input(), "ConfigurationToken", "VideoSourceConfig_1"), out), 0);
    const Json::Value& o = out["OSDOptions"];
    const Json::Value& maximum = o["MaximumNumberOfOSDs"];
    EXPECT_EQ(maximum["Total"], 8);
    EXPECT_EQ(maximum["Image"], 2);
    EXPECT_EQ(maximum["PlainText"], 4);
    EXPECT_EQ(maximum["Date"], 1);
    EXPECT_EQ(maximum["Time"], 1);
    EXPECT_EQ(maximum["DateAndTime"], 1);
    EXPECT_EQ(o["Type"].size(), 2u);
    EXPECT_EQ(o["Type"][1], "Image");
    ASSERT_EQ(o["PositionOption"].size(), 5u);
    EXPECT_EQ(o["PositionOption"][4], "Custom");

    const Json::Value& text = o["TextOption"];
    ASSERT_EQ(text["Type"].size(), 4u);
    EXPECT_EQ(text["Type"][3], "DateAndTime");
    EXPECT_EQ(text["FontSizeRange"]["Min"], 8);
    EXPECT_EQ(text["FontSizeRange"]["Max"], 64);
    EXPECT_EQ(text["DateFormat"][0], "yyyy-MM-dd");
    EXPECT_EQ(text["TimeFormat"].size(), 2u);

    // The camera describes the font colours as a list and the background colours as ranges. Each
    // colour reports only the form it was given, so a reader has to test which member is there.
    const Json::Value& colors = text["FontColor"]["Color"]["ColorList"];
    ASSERT_EQ(colors.size(), 2u);
    // The expected values are doubles because Json::Value compares types too: the colours in the
    // options are real numbers, while GetOSD reports whole ones.
    EXPECT_EQ(colors[0]["X"], 235.0);
    EXPECT_EQ(colors[1]["X"], 16.0);
    EXPECT_EQ(colors[1]["Z"], 128.0);
    EXPECT_EQ(colors[1]["Colorspace"], kYCbCr);
    EXPECT_FALSE(text["FontColor"]["Color"].isMember("ColorspaceRange"));
    EXPECT_EQ(text["FontColor"]["Transparent"]["Min"], 0);
    EXPECT_EQ(text["FontColor"]["Transparent"]["Max"], 2);

    const Json::Value& ranges = text["BackgroundColor"]["Color"]["ColorspaceRange"];
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0]["X"]["Min"], 16.0);
    EXPECT_EQ(ranges[0]["Z"]["Max"], 240.0);
    EXPECT_EQ(ranges[0]["Colorspace"], kYCbCr);
    EXPECT_FALSE(text["BackgroundColor"]["Color"].isMember("ColorList"));
    EXPECT_EQ(text["BackgroundColor"]["Transparent"]["Max"], 2);
    EXPECT_EQ(o["ImageOption"]["ImagePath"][0], "http://127.0.0.1/osd/logo.bmp");
}

// The scripted reply carries Total alone. The other five maxima are then reported as 0 rather than
// left out, so a caller can read each of them without a presence test.
TEST(OnvifOsd, OptionsWithOnlyATotalStillReportEveryMaximum) {
    onviftest::ScriptedDevice device;
    COnvifMediaCfg core(device.key());
    device.answer("GetOSDOptions",
                  "<med:GetOSDOptionsResponse><med:OSDOptions><sch:MaximumNumberOfOSDs Total=\"3\"/>"
                  "</med:OSDOptions></med:GetOSDOptionsResponse>");
    const std::string operation = "GetOSDOptions";
    Json::Value in = device.input();
    in["ConfigurationToken"] = "V1";
    Json::Value out;
    ASSERT_EQ(core.execute(&operation, in, out), 0);
    Json::Value expected(Json::objectValue);
    // Builds {Total: 3} with 0 for the five other names, all as integers, to compare the object in
    // one go.
    for (const char* name : {"Total", "Image", "PlainText", "Date", "Time", "DateAndTime"})
        expected[name] = std::string(name) == "Total" ? 3 : 0;
    EXPECT_EQ(out["OSDOptions"]["MaximumNumberOfOSDs"], expected);
    // The default zeros stop at the maxima: options such as Type or TextOption that the reply
    // lacks get no member.
    EXPECT_EQ(out["OSDOptions"].size(), 1u);
}

TEST_F(MediaDevice, ReportsTheFirstMetadataConfiguration) {
    device.edit([](xlsim::DeviceState& s) {
        s.media.metadata[0].topicFilter = "tns1:VideoSource/MotionAlarm";
        // The copy is made after the topic filter is set, so both configurations share it; name,
        // token and multicast TTL tell them apart. Reading TTL 1 rather than 9 below shows that
        // the first was taken.
        xlsim::MetadataConfiguration second = s.media.metadata[0];
        second.token = second.name = "Metadata_2";
        second.multicast.ttl = 9;
        s.media.metadata.push_back(second);
    });
    Json::Value out;
    ASSERT_EQ(run("GetMetadataCfgs", input(), out), 0);
    // Despite its plural name this is a single object, not an array.
    const Json::Value& c = out["Configurations"];
    EXPECT_EQ(c["Name"], "Metadata_1");
    EXPECT_EQ(c["UseCount"], 1);
    EXPECT_EQ(c["Events"]["Filter"]["TopicExpression"], "tns1:VideoSource/MotionAlarm");
    EXPECT_FALSE(c["Events"]["Filter"].isMember("MessageContent"));
    EXPECT_EQ(c["Analytics"], true);
    EXPECT_EQ(c["Multicast"]["Address"]["Type"], "IPv4");
    EXPECT_EQ(c["Multicast"]["Address"]["IPv4Address"], "239.0.1.1");
    EXPECT_EQ(c["Multicast"]["Port"], 50016);
    EXPECT_EQ(c["Multicast"]["TTL"], 1);
    EXPECT_EQ(c["Multicast"]["AutoStart"], false);
    // The operation has a longer name on the wire, and the request asks for the configurations
    // without naming a token.
    EXPECT_TRUE(contains(lastBody("GetMetadataConfigurations"), "<trt:GetMetadataConfigurations/>"));
}
