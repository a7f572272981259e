/*
 * Takes the preset tour operations of COnvifPTZControl through a simulated camera and checks both
 * ends: the XML body that goes out and the JSON that the reply turns into. The fixture gives the
 * camera three presets and adds two readers, one for a single tour and one for the list. The first
 * test follows one tour from creation to removal, so its steps depend on each other and on the
 * token that the first step returns. The other two check the options reply and the tours that are
 * refused before a request is made.
 */
#include <gtest/gtest.h>

#include "OnvifTestDevice.h"
#include "onvif/services/OnvifPTZControl.h"

using namespace RPC::Onvif;
using onviftest::json;
using onviftest::run;
using onviftest::withMembers;

namespace {

class PtzTours : public onviftest::CameraTest<COnvifPTZControl, onviftest::Service::ptz> {
protected:
    // An override replaces the base SetUp, so the base version has to be called by hand, and
    // before the device state is edited.
    void SetUp() override {
        SimDevice::SetUp();
        // Tokens as cameras give them: numbers, words, and numbers that do not print back the same.
        device.edit([](xlsim::DeviceState& s) {
            // The assignment replaces the node's whole preset list. "1" reads as the number 1 and
            // prints back as "1"; "007" would print back as "7", so it has to stay text.
            s.ptzNodes[0].presets = {{"1", "One", {}}, {"Preset_A", "A", {}}, {"007", "Seven", {}}};
        });
    }

    // Uses EXPECT_EQ because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. After a failed call the test goes on with whatever is in out.
    Json::Value tour(const std::string& token) {
        Json::Value out;
        EXPECT_EQ(
            call("GetPresetTour",
                 R"({"GetPresetTour": {"ProfileToken": "Profile_1_1", "PresetTourToken": ")" + token + R"("}})", out),
            0);
        return out["PresetTour"];
    }
    // Returns the whole output and not the list inside it, so that a caller can also check whether
    // the PresetTour member exists.
    Json::Value tours() {
        Json::Value out;
        EXPECT_EQ(call("GetPresetTours", R"({"GetTours": {"ProfileToken": "Profile_1_1"}})", out), 0);
        return out;
    }
};

}  // namespace

TEST_F(PtzTours, ATourIsCreatedFilledReadAndRun) {
    Json::Value created;
    ASSERT_EQ(call("CreatePresetTour", R"({"CreateTour": {"ProfileToken": "Profile_1_1"}})", created), 0);
    EXPECT_EQ(sentBody("CreatePresetTour"),
              "<tptz:CreatePresetTour><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken></tptz:CreatePresetTour>");
    // The token is made by the device, so each later request and the expected JSON are put
    // together around it at run time.
    const std::string token = created["PresetTourToken"].asString();
    ASSERT_FALSE(token.empty());

    // An empty spot is left out and the spots after it still go; a preset token may be a number or a text.
    ASSERT_EQ(call("ModifyPresetTour", R"({"ModifyTour": {"ProfileToken": "Profile_1_1", "Tour": {
                       "Token": ")" + token +
                                           R"(", "AutoStart": true, "Status": {"State": "Idle"},
                       "StartingCondition": {"RecurringTime": 2, "Direction": "Backward"},
                       "TourSpot": [
                         {"PresetDetail": {"PresetToken": 1}, "StayTime": "PT5S",
                          "Speed": {"PanTilt": {"x": 0.5, "y": 0.5}, "Zoom": {"x": 0.25}}},
                         {}, null, {"Speed": {"PanTilt": {}}},
                         {"PresetDetail": {"PresetToken": "Preset_A"}},
                         {"PresetDetail": {"PresetToken": "007"}, "StayTime": "PT1S"}]}}})"),
              0);
    // Six spots go in and three come out: the empty object, the null and the spot whose PanTilt
    // has no values are dropped. The order of the elements is fixed by the writer and not by the
    // input: AutoStart is given first but follows Status, and StayTime follows Speed. The tour's
    // Token becomes an attribute.
    EXPECT_EQ(sentBody("ModifyPresetTour"),
              "<tptz:ModifyPresetTour><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PresetTour token=\"" +
                  token +
                  "\"><tt:Status><tt:State>Idle</tt:State></tt:Status><tt:AutoStart>true</tt:AutoStart>"
                  "<tt:StartingCondition><tt:RecurringTime>2</tt:RecurringTime><tt:Direction>Backward</tt:Direction>"
                  "</tt:StartingCondition><tt:TourSpot><tt:PresetDetail><tt:PresetToken>1</tt:PresetToken>"
                  "</tt:PresetDetail><tt:Speed><tt:PanTilt x=\"0.5\" y=\"0.5\"/><tt:Zoom x=\"0.25\"/></tt:Speed>"
                  "<tt:StayTime>PT5S</tt:StayTime></tt:TourSpot><tt:TourSpot><tt:PresetDetail><tt:PresetToken>"
                  "Preset_A</tt:PresetToken></tt:PresetDetail></tt:TourSpot><tt:TourSpot><tt:PresetDetail>"
                  "<tt:PresetToken>007</tt:PresetToken></tt:PresetDetail><tt:StayTime>PT1S</tt:StayTime></tt:TourSpot>"
                  "</tptz:PresetTour></tptz:ModifyPresetTour>");

    // A spot that goes home has no preset token, and gives none.
    device.edit([](xlsim::DeviceState& s) {
        // This fourth spot is put straight into the device state, so it does not pass through
        // ModifyPresetTour. It lands in tours[0], the tour created above.
        xlsim::TourSpot home;
        home.home = true;
        s.ptzNodes[0].tours[0].spots.push_back(home);
    });

    // What the tour reader gives can be written back: a token is a number only when it prints back the same.
    Json::Value expected = json(R"({"AutoStart": "true",
        "Status": {"State": "Idle", "CurrentTourSpot": {"Speed": {"PanTilt": {"x": 0.0, "y": 0.0}, "Zoom": {"x": 0.0}}}},
        "StartingCondition": {"RecurringTime": "2", "Direction": "Backward"},
        "TourSpot": [
          {"PresetDetail": {"PresetToken": 1}, "StayTime": "PT5S",
           "Speed": {"PanTilt": {"x": 0.5, "y": 0.5}, "Zoom": {"x": 0.25}}},
          {"PresetDetail": {"PresetToken": "Preset_A"},
           "Speed": {"PanTilt": {"x": 0.0, "y": 0.0}, "Zoom": {"x": 0.0}}},
          {"PresetDetail": {"PresetToken": "007"}, "StayTime": "PT1S",
           "Speed": {"PanTilt": {"x": 0.0, "y": 0.0}, "Zoom": {"x": 0.0}}},
          {"Speed": {"PanTilt": {"x": 0.0, "y": 0.0}, "Zoom": {"x": 0.0}}}]})");
    // The raw string above cannot hold a value known only at run time, so the token is added
    // afterwards.
    expected["Token"] = token;
    // Values of different JSON types are unequal, so this also fixes the types: AutoStart and
    // RecurringTime are text, speeds are real numbers. Spots sent without a speed come back with
    // zeros.
    EXPECT_EQ(tour(token), expected);
    // The list gives every token as text.
    expected["TourSpot"][0]["PresetDetail"]["PresetToken"] = "1";
    Json::Value listed = tours();
    ASSERT_EQ(listed["PresetTour"].size(), 1u);
    EXPECT_EQ(listed["PresetTour"][0], expected);

    // A running tour reports its current spot.
    const std::string operate =
        R"({"OperateTour": {"ProfileToken": "Profile_1_1", "TourToken": ")" + token + R"(", "Operation": ")";
    // The shared prefix stops inside the open text of Operation, so each call adds the word, the
    // closing quote and two braces.
    ASSERT_EQ(call("OperatePresetTour", operate + "Start\"}}"), 0);
    Json::Value running = tour(token);
    EXPECT_EQ(running["Status"]["State"], "Touring");
    // 0.25 is the zoom speed of the first spot; while the tour was idle the same member read 0.0.
    EXPECT_EQ(running["Status"]["CurrentTourSpot"]["Speed"]["Zoom"]["x"], 0.25);
    ASSERT_EQ(call("OperatePresetTour", operate + "Pause\"}}"), 0);
    EXPECT_EQ(tour(token)["Status"]["State"], "Paused");
    ASSERT_EQ(call("OperatePresetTour", operate + "Stop\"}}"), 0);
    EXPECT_EQ(tour(token)["Status"]["State"], "Idle");

    // Here the token goes under TourToken, whereas GetPresetTour takes it under PresetTourToken.
    ASSERT_EQ(
        call("RemovePresetTour", R"({"RemoveTour": {"ProfileToken": "Profile_1_1", "TourToken": ")" + token + "\"}}"),
        0);
    // With no tour left the member is missing altogether; it is not an empty list.
    EXPECT_FALSE(tours().isMember("PresetTour"));
}

TEST_F(PtzTours, OptionsGiveTheRangesAndDirections) {
    Json::Value options;
    ASSERT_EQ(call("GetPresetTourOptions", R"({"GetTourOptions": {"ProfileToken": "Profile_1_1"}})", options), 0);
    EXPECT_EQ(sentBody("GetPresetTourOptions"),
              "<tptz:GetPresetTourOptions><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken>"
              "</tptz:GetPresetTourOptions>");
    // Flags and RecurringTime limits are expected as text, the limits of the position spaces as
    // real numbers.
    EXPECT_EQ(options, json(R"({"Options": {"AutoStart": "true",
        "StartingCondition": {"RecurringTime": {"Min": "1", "Max": "10"},
                              "Direction": ["Forward", "Backward", "Random"]},
        "TourSpot": {"PresetDetail": {"Home": "true",
            "PanTiltPositionSpace": {"XRange": {"Min": -1.0, "Max": 1.0}, "YRange": {"Min": -1.0, "Max": 1.0}},
            "ZoomPositionSpace": {"XRange": {"Min": 0.0, "Max": 1.0}}}}}})"));
}

TEST_F(PtzTours, AModifiedTourOfTheWrongShapeSendsNothing) {
    // Each text becomes the value of TourSpot. In turn: an object in place of the list, a text in
    // place of a spot, a boolean token, a token with a fraction, and a speed that is no number. An
    // empty or null spot is different: the first test shows that it is skipped without an error.
    const char* spots[] = {
        R"({"PresetDetail": {"PresetToken": 1}})",  // not a list
        R"(["1"])",
        R"([{"PresetDetail": {"PresetToken": true}}])",
        R"([{"PresetDetail": {"PresetToken": 1.5}}])",
        R"([{"Speed": {"PanTilt": {"x": "fast"}}}])",
    };
    for (const char* list : spots) {
        SCOPED_TRACE(list);
        EXPECT_EQ(
            call("ModifyPresetTour",
                 std::string(R"({"ModifyTour": {"ProfileToken": "Profile_1_1", "Tour": {"TourSpot": )") + list + "}}}"),
            -1);
    }
    EXPECT_EQ(call("ModifyPresetTour", R"({"ModifyTour": {"Tour": {"AutoStart": "yes"}}})"), -1);
    // This has to stand before the next call, which does reach the device. One request from any of
    // the six refused calls above would make the count differ from zero.
    EXPECT_EQ(sent(), 0u);

    // Without a tour the request carries the profile alone, and the device refuses it.
    EXPECT_EQ(call("ModifyPresetTour", R"({"ModifyTour": {"ProfileToken": "Profile_1_1"}})"), -1);
    // The result -1 looks the same for a local refusal and for one by the device; the recorded
    // body shows that this request did go out.
    EXPECT_EQ(sentBody("ModifyPresetTour"),
              "<tptz:ModifyPresetTour><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken></tptz:ModifyPresetTour>");
}
