/*
 * Drives COnvifPTZControl with JSON inputs and checks the XML body that reaches the device, the
 * JSON that comes back and the result code. The fixture tests talk to a simulated camera that
 * keeps its position and movement between calls, so the order of calls within a test matters;
 * replies that this camera does not give come from a ScriptedDevice with fixed XML. A result of 0
 * is success, -1 a failed call, -2 a name that is not known and -3 a null operation pointer.
 * Several tests also count the requests, because -1 alone does not tell whether anything was sent.
 */
#include "onvif/services/OnvifPTZControl.h"

#include <gtest/gtest.h>

#include <chrono>

#include "OnvifTestDevice.h"
#include "ScriptedDevice.h"

using namespace RPC::Onvif;
using onviftest::json;
using onviftest::run;
using onviftest::withMembers;

namespace {

using PtzMoves = onviftest::CameraTest<COnvifPTZControl, onviftest::Service::ptz>;

// A reply with prefixes of its own, for shapes that the simulated camera does not answer.
std::string ptzReply(const std::string& element, const std::string& content) {
    // The content must use p for elements of the PTZ service and q for those of the common schema,
    // since these are the two prefixes bound here. It is inserted as it stands, so any escaping is
    // up to the caller.
    return "<p:" + element +
           " xmlns:p=\"http://www.onvif.org/ver20/ptz/wsdl\" xmlns:q=\"http://www.onvif.org/ver10/schema\">" + content +
           "</p:" + element + ">";
}

}  // namespace

// Compares each body as one string, which pins down element order, attribute order and number
// format together. Json::Value keeps members sorted by name, so the order cannot come from walking
// the input: Position would then precede ProfileToken, and space would precede x.
TEST_F(PtzMoves, RequestsCarryTheInputInTheSchemasOrder) {
    // The operation and the element are separate because their names can differ, as with PTZStop,
    // which is sent as Stop. A result of -1 still comes with a body here: the request went out and
    // the device refused it.
    struct Case {
        const char* operation;
        const char* element;  // as the device sees it
        const char* input;
        const char* body;
        int result;
    };
    // Zero is treated differently on the two axes: a Zoom of 0.0 beside a pan is dropped, while a
    // PanTilt of 0 and 0 beside a zoom is written. In the second AbsoluteMove the input names
    // Speed before Position and Zoom before PanTilt, and the body reverses both. The tour
    // operations take TourToken in the input and send it as PresetTourToken.
    const Case cases[] = {
        // A pure pan or tilt carries no zoom; the speeds are written as given, 0 included.
        {"ContinuousMove", "ContinuousMove",
         R"({"ContinuousMove": {"ProfileToken": "Profile_1_1",
                                "Velocity": {"PanTilt": {"x": 0.5, "y": -0.25}, "Zoom": {"x": 0.0}}}})",
         "<tptz:ContinuousMove><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:Velocity>"
         "<tt:PanTilt x=\"0.5\" y=\"-0.25\"/></tptz:Velocity></tptz:ContinuousMove>",
         0},
        {"ContinuousMove", "ContinuousMove",
         R"({"ContinuousMove": {"ProfileToken": "Profile_1_1",
                                "Velocity": {"PanTilt": {"x": 0, "y": 0}, "Zoom": {"x": 0.5}}}})",
         "<tptz:ContinuousMove><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:Velocity>"
         "<tt:PanTilt x=\"0\" y=\"0\"/><tt:Zoom x=\"0.5\"/></tptz:Velocity></tptz:ContinuousMove>",
         0},
        // Nothing to move: the device refuses.
        {"ContinuousMove", "ContinuousMove", "{}", "<tptz:ContinuousMove/>", -1},
        {"PTZStop", "Stop", R"({"Stop": {"ProfileToken": "Profile_1_1", "PanTilt": true, "Zoom": false}})",
         "<tptz:Stop><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PanTilt>true</tptz:PanTilt>"
         "<tptz:Zoom>false</tptz:Zoom></tptz:Stop>",
         0},
        {"AbsoluteMove", "AbsoluteMove",
         R"({"AbsoluteMove": {"ProfileToken": "Profile_1_1", "Position": {"Zoom": {"x": 0.5}}}})",
         "<tptz:AbsoluteMove><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:Position>"
         "<tt:Zoom x=\"0.5\"/></tptz:Position></tptz:AbsoluteMove>",
         0},
        {"AbsoluteMove", "AbsoluteMove",
         R"({"AbsoluteMove": {"ProfileToken": "Profile_1_1",
             "Speed": {"Zoom": {"x": 1}, "PanTilt": {"x": 0.5, "y": 0.5}},
             "Position": {"PanTilt": {"space": "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace",
                                      "y": -1, "x": 0.125}}}})",
         "<tptz:AbsoluteMove><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:Position><tt:PanTilt "
         "x=\"0.125\" y=\"-1\" space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace\"/>"
         "</tptz:Position><tptz:Speed><tt:PanTilt x=\"0.5\" y=\"0.5\"/><tt:Zoom x=\"1\"/></tptz:Speed>"
         "</tptz:AbsoluteMove>",
         0},
        // Markup in a value is text.
        {"SetPTZPreset", "SetPreset",
         R"({"SetPreset": {"ProfileToken": "Profile_1_1", "PresetName": "<b>Door</b> & gate"}})",
         "<tptz:SetPreset><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken>"
         "<tptz:PresetName>&lt;b&gt;Door&lt;/b&gt; &amp; gate</tptz:PresetName></tptz:SetPreset>",
         0},
        {"GotoPTZPreset", "GotoPreset", R"({"GotoPreset": {"ProfileToken": "Profile_1_1", "PresetToken": "9"}})",
         "<tptz:GotoPreset><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PresetToken>9</tptz:PresetToken>"
         "</tptz:GotoPreset>",
         -1},
        {"RemovePTZPreset", "RemovePreset", R"({"RemovePreset": {}})", "<tptz:RemovePreset/>", -1},
        {"GetPTZCfgOptions", "GetConfigurationOptions", R"({"ConfigurationToken": "PTZConfig_1"})",
         "<tptz:GetConfigurationOptions><tptz:ConfigurationToken>PTZConfig_1</tptz:ConfigurationToken>"
         "</tptz:GetConfigurationOptions>",
         0},
        {"OperatePresetTour", "OperatePresetTour",
         R"({"OperateTour": {"ProfileToken": "Profile_1_1", "TourToken": "T", "Operation": "Pause"}})",
         "<tptz:OperatePresetTour><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PresetTourToken>T"
         "</tptz:PresetTourToken><tptz:Operation>Pause</tptz:Operation></tptz:OperatePresetTour>",
         -1},
        {"RemovePresetTour", "RemovePresetTour", R"({"RemoveTour": {"ProfileToken": "Profile_1_1", "TourToken": "T"}})",
         "<tptz:RemovePresetTour><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PresetTourToken>T"
         "</tptz:PresetTourToken></tptz:RemovePresetTour>",
         -1},
    };
    // The trace prints the input rather than the operation, because ContinuousMove and
    // AbsoluteMove each occur more than once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(call(c.operation, c.input), c.result);
        // Runs for refused requests too, so a case with -1 still proves what was sent.
        EXPECT_EQ(sentBody(c.element), c.body);
    }
    // Every request is in the PTZ service's namespaces.
    const std::string envelope = device.requests().back().body;
    // Only the envelope of the last request is examined, since the loop compares bodies alone.
    EXPECT_NE(envelope.find("xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\""), std::string::npos);
    EXPECT_NE(envelope.find("xmlns:tt=\"http://www.onvif.org/ver10/schema\""), std::string::npos);
    EXPECT_NE(envelope.find("xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""), std::string::npos);
    // An ordinary PTZ request leaves out the imaging prefix; it does not declare every namespace
    // the library knows.
    EXPECT_EQ(envelope.find("xmlns:timg"), std::string::npos);
}

// One camera is moved to a place, set in motion and stopped, and the status is read after each
// step. Each reading depends on the move before it.
TEST_F(PtzMoves, StatusReportsWhatTheMovesDid) {
    Json::Value status;
    ASSERT_EQ(call("AbsoluteMove",
                   R"({"AbsoluteMove": {"ProfileToken": "Profile_1_1",
                       "Position": {"PanTilt": {"x": 0.5, "y": -0.5}, "Zoom": {"x": 0.25}}}})"),
              0);
    ASSERT_EQ(call("GetPTZStatus", R"({"GetStatus": {"ProfileToken": "Profile_1_1"}})", status), 0);
    EXPECT_EQ(sentBody("GetStatus"),
              "<tptz:GetStatus><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken></tptz:GetStatus>");
    // 0.5, -0.5 and 0.25 have exact binary forms, so they survive the way through text and can be
    // compared for equality.
    EXPECT_EQ(status["PTZStatus"]["Position"]["PanTilt"]["x"], 0.5);
    EXPECT_EQ(status["PTZStatus"]["Position"]["PanTilt"]["y"], -0.5);
    EXPECT_EQ(status["PTZStatus"]["Position"]["Zoom"]["x"], 0.25);
    EXPECT_EQ(status["PTZStatus"]["MoveStatus"]["PanTilt"], "Idle");
    EXPECT_EQ(status["PTZStatus"]["MoveStatus"]["Zoom"], "Idle");
    EXPECT_TRUE(status["PTZStatus"]["UtcTime"].isString());

    // The velocity has no Zoom, so only the pan and tilt axis may turn to Moving.
    ASSERT_EQ(call("ContinuousMove", R"({"ContinuousMove": {"ProfileToken": "Profile_1_1",
                                          "Velocity": {"PanTilt": {"x": 0.5, "y": 0}}}})"),
              0);
    ASSERT_EQ(call("GetPTZStatus", R"({"GetStatus": {"ProfileToken": "Profile_1_1"}})", status), 0);
    EXPECT_EQ(status["PTZStatus"]["MoveStatus"]["PanTilt"], "Moving");
    EXPECT_EQ(status["PTZStatus"]["MoveStatus"]["Zoom"], "Idle");

    // Ends the movement started above; the request names both axes although only one is moving.
    ASSERT_EQ(call("PTZStop", R"({"Stop": {"ProfileToken": "Profile_1_1", "PanTilt": true, "Zoom": true}})"), 0);
    ASSERT_EQ(call("GetPTZStatus", R"({"GetStatus": {"ProfileToken": "Profile_1_1"}})", status), 0);
    EXPECT_EQ(status["PTZStatus"]["MoveStatus"]["PanTilt"], "Idle");
}

// The reply has a MoveStatus and nothing else. The position is then reported as 0.0 on each axis,
// so zeros alone do not prove that the camera stated a position. A missing UtcTime, by contrast,
// gets no member. The states are brought to one spelling, "MOVING" to "Moving" and "iDLE" to
// "Idle", so callers can compare them as plain strings.
TEST(PtzStatus, AnAbsentPositionReadsZeroAndStatesAreCapitalised) {
    onviftest::ScriptedDevice device;
    device.answer("GetStatus", ptzReply("GetStatusResponse",
                                        "<p:PTZStatus><q:MoveStatus><q:PanTilt>MOVING</q:PanTilt><q:Zoom>iDLE</q:Zoom>"
                                        "</q:MoveStatus></p:PTZStatus>"));
    COnvifPTZControl core(device.key());
    Json::Value status;
    // The input has no GetStatus member, and the request is sent all the same.
    ASSERT_EQ(run(core, "GetPTZStatus", device.input(), status), 0);
    EXPECT_EQ(status, json(R"({"PTZStatus": {"Position": {"PanTilt": {"x": 0.0, "y": 0.0}, "Zoom": {"x": 0.0}},
                                              "MoveStatus": {"PanTilt": "Moving", "Zoom": "Idle"}}})"));
}

// Each kind of space is reported as an array under its own name, even when there is only one. A
// pan and tilt space has an XRange and a YRange, a zoom space only an XRange.
TEST_F(PtzMoves, ConfigurationOptionsListEverySpace) {
    Json::Value options;
    ASSERT_EQ(call("GetPTZCfgOptions", R"({"ConfigurationToken": "PTZConfig_1"})", options), 0);
    const Json::Value& spaces = options["PTZConfigurationOptions"]["Spaces"];
    EXPECT_EQ(spaces.size(), 8u);
    EXPECT_EQ(spaces["AbsolutePanTiltPositionSpace"][0],
              json(R"({"URI": "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace",
                       "XRange": {"Min": -1.0, "Max": 1.0}, "YRange": {"Min": -1.0, "Max": 1.0}})"));
    EXPECT_EQ(spaces["ZoomSpeedSpace"][0],
              json(R"({"URI": "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace",
                       "XRange": {"Min": 0.0, "Max": 1.0}})"));
    // The limits stay duration texts as the device sent them; they are not turned into seconds.
    EXPECT_EQ(options["PTZConfigurationOptions"]["PTZTimeout"], json(R"({"Min": "PT1S", "Max": "PT60S"})"));

    // Like-named spaces become a list; without spaces only the time-out range is there.
    onviftest::ScriptedDevice device;
    // From here on the local device hides the fixture's one, while call would still go to the
    // simulated camera. The scripted replies therefore need this second core and run.
    COnvifPTZControl scripted(device.key());
    // A pan and tilt space without a YRange; the expected result shows it filled in as 0.0 to 0.0.
    const std::string velocity =
        "<q:ContinuousPanTiltVelocitySpace><q:URI>v</q:URI><q:XRange><q:Min>-2</q:Min><q:Max>2</q:Max></q:XRange>"
        "</q:ContinuousPanTiltVelocitySpace>";
    device.answer("GetConfigurationOptions", ptzReply("GetConfigurationOptionsResponse",
                                                      "<p:PTZConfigurationOptions><q:Spaces>" + velocity + velocity +
                                                          "</q:Spaces></p:PTZConfigurationOptions>"));
    Json::Value two;
    ASSERT_EQ(run(scripted, "GetPTZCfgOptions", device.input(), two), 0);
    // The two spaces are identical and both are kept: entries with the same URI are not merged.
    EXPECT_EQ(two, json(R"({"PTZConfigurationOptions": {"Spaces": {"ContinuousPanTiltVelocitySpace": [
                             {"URI": "v", "XRange": {"Min": -2.0, "Max": 2.0}, "YRange": {"Min": 0.0, "Max": 0.0}},
                             {"URI": "v", "XRange": {"Min": -2.0, "Max": 2.0}, "YRange": {"Min": 0.0, "Max": 0.0}}]}}})"));
    device.answer("GetConfigurationOptions",
                  ptzReply("GetConfigurationOptionsResponse",
                           "<p:PTZConfigurationOptions><q:PTZTimeout><q:Max>PT5S</q:Max></q:PTZTimeout>"
                           "</p:PTZConfigurationOptions>"));
    Json::Value none;
    ASSERT_EQ(run(scripted, "GetPTZCfgOptions", device.input(), none), 0);
    // Only Max was sent, so Min is left out rather than given a default, unlike the missing YRange
    // above. Spaces is absent as well, not an empty object.
    EXPECT_EQ(none, json(R"({"PTZConfigurationOptions": {"PTZTimeout": {"Max": "PT5S"}}})"));
}

// Groups the inputs that are turned down before anything is sent. The result codes separate a name
// the service does not know, -2, from a known name that cannot be carried out, -1.
TEST_F(PtzMoves, NamesInputsAndAddressesThatSendNothing) {
    struct Case {
        const char* operation;
        const char* members;
        int result;
    };
    // Values are not converted: "0.5" is refused as a speed and "true" as a flag, although both
    // could be parsed.
    const Case cases[] = {
        // The service has no such request: a zoom that silently did nothing would be taken for done.
        {"Set3DZoom", "{}", -1},
        // Names match exactly; the configurations have no operation here.
        {"GetPTZCfgs", "{}", -2},
        {"continuousmove", "{}", -2},
        // A number given as text, or a text as a list, is a table of the wrong shape.
        {"ContinuousMove", R"({"ContinuousMove": {"Velocity": {"PanTilt": {"x": "0.5", "y": 0}}}})", -1},
        {"ContinuousMove", R"({"ContinuousMove": {"Velocity": {"Zoom": {"x": "0.5"}}}})", -1},
        {"PTZStop", R"({"Stop": {"ProfileToken": ["Profile_1_1"]}})", -1},
        {"PTZStop", R"({"Stop": {"PanTilt": "true"}})", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        Json::Value out;
        EXPECT_EQ(call(c.operation, c.members, out), c.result);
        // Stricter than a test for emptiness, since an output turned into an empty object would
        // fail here.
        EXPECT_TRUE(out.isNull());
    }
    Json::Value out;
    // Set3DZoom gives the same result with a null input, so its refusal does not depend on the
    // members or the address.
    EXPECT_EQ(run(core, "Set3DZoom", Json::Value(), out), -1);
    // The GetStatus member is present, which leaves the removed address as the only reason for the
    // failure.
    Json::Value noAddress = withMembers(input(onviftest::Service::ptz), json(R"({"GetStatus": {}})"));
    noAddress.removeMember("XAddr");
    EXPECT_EQ(run(core, "GetPTZStatus", noAddress, out), -1);
    // The input is a usable one, so -3 comes from the null operation alone.
    EXPECT_EQ(core.execute(nullptr, input(onviftest::Service::ptz), out), -3);
    // Counts over the whole test, the table as well as the single calls after it.
    EXPECT_EQ(sent(), 0u);
}

TEST_F(PtzMoves, AFaultFailsEveryOperationAndLeavesTheOutputAlone) {
    // A receiver fault comes with HTTP 500, which the call does not retry.
    device.misbehave("*", {.fault = xlsim::SoapFaultSpec{.receiver = true, .subcode = "ter:Action"}});
    // These operations send their request even when the input has no members of their own, which
    // the count at the end relies on. SendAuxiliaryCommand is not among them, because it sends
    // nothing without a profile.
    const char* operations[] = {"ContinuousMove",   "PTZStop",           "SetPTZPreset",         "GotoPTZPreset",
                                "RemovePTZPreset",  "GetPTZPresets",     "AbsoluteMove",         "GetPTZStatus",
                                "GetPresetTours",   "GetPresetTour",     "GetPresetTourOptions", "CreatePresetTour",
                                "ModifyPresetTour", "OperatePresetTour", "RemovePresetTour",     "GetPTZCfgOptions"};
    for (const char* operation : operations) {
        SCOPED_TRACE(operation);
        // A member is put in beforehand, so an operation that clears or replaces the output on
        // failure is noticed.
        Json::Value out = json(R"({"Kept": 1})");
        EXPECT_EQ(run(core, operation, input(onviftest::Service::ptz), out), -1);
        EXPECT_EQ(out, json(R"({"Kept": 1})"));
    }
    // One request for each of the sixteen operations; a single retry would raise the number.
    EXPECT_EQ(sent(), std::size(operations));
}

// Covers two failures of the transport rather than of the service: a reply that breaks off early
// and a device that does not answer.
TEST_F(PtzMoves, ACutOffReplyOrASilentDeviceFailsWithinTheBudget) {
    Json::Value out;
    device.misbehave("GetPresets", {.cutAfter = 40});
    EXPECT_EQ(call("GetPTZPresets", R"({"GetPresets": {"ProfileToken": "Profile_1_1"}})", out), -1);
    // What arrived of the list before the break must not reach the caller as a shorter list.
    EXPECT_TRUE(out.isNull());

    device.misbehave("ContinuousMove", {.silent = true});
    // The steady clock cannot be set back or forward, so a change of the system time does not
    // distort the measurement.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call("ContinuousMove", R"({"ContinuousMove": {"ProfileToken": "Profile_1_1",
                                          "Velocity": {"PanTilt": {"x": 0.5, "y": 0}}}})"),
              -1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the call really waited for the device. The upper bound leaves no
    // room for a second wait of the same length: two waits of 4.5 seconds would take 9, beyond the
    // 7 allowed.
    EXPECT_GE(elapsed, std::chrono::milliseconds(4500));
    EXPECT_LT(elapsed, std::chrono::milliseconds(7000));
}
