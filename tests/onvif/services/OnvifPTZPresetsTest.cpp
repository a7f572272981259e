/*
 * Runs the preset operations and the auxiliary switch command of COnvifPTZControl against a
 * simulated camera. The preset test carries one set of tokens through storing, listing, renaming,
 * recalling and removing, so its steps depend on their order. The switch command takes two
 * requests, a list of the switches and then a change of state for the token found at a fixed place
 * in that list. It also depends on namespaces taken from the environment, which a test has to set
 * before its first call.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "OnvifTestDevice.h"
#include "base/Settings.h"
#include "onvif/services/OnvifPTZControl.h"

using namespace RPC::Onvif;
using onviftest::json;
using onviftest::run;
using onviftest::withMembers;

namespace {

// The simulated camera's auxiliary-switch extension.
constexpr const char* kSwitchNamespace = "urn:xenolink:sim:ptz-aux";
// Declared in the envelope as ns3, next to ns2 for the switch requests themselves.
constexpr const char* kSwitchTypeNamespace = "urn:xenolink:sim:ptz-aux-types";

// Adds two helpers to the common camera fixture. Their checks are expectations, so a failed call
// is reported but the helper still returns, with a null value or an empty token.
class PtzPresets : public onviftest::CameraTest<COnvifPTZControl, onviftest::Service::ptz> {
protected:
    // Reads the list from the camera on each call, so a check sees the state after the latest
    // change.
    Json::Value presets() {
        Json::Value out;
        EXPECT_EQ(call("GetPTZPresets", json(R"({"GetPresets": {"ProfileToken": "Profile_1_1"}})"), out), 0);
        return out;
    }
    // Returns the token chosen by the device, or an empty string if the reply has none, since a
    // null Json::Value converts to one.
    std::string setPreset(const char* input) {
        Json::Value out;
        EXPECT_EQ(call("SetPTZPreset", json(input), out), 0);
        return out["PresetToken"].asString();
    }
};

// The maker's namespaces of the auxiliary switches as a site sets them, or left unset; the library reads its
// settings again for the test.
void setSwitchNamespaces(bool set) {
    // The environment belongs to the whole process and outlasts a test, so each test that depends
    // on it calls this first. The last argument of setenv, 1, replaces a value that is already
    // there.
    if (set) {
        ::setenv("XENOLINK_ONVIF_AUX_SWITCH_NAMESPACE", kSwitchNamespace, 1);
        ::setenv("XENOLINK_ONVIF_AUX_SWITCH_TYPE_NAMESPACE", kSwitchTypeNamespace, 1);
    } else {
        ::unsetenv("XENOLINK_ONVIF_AUX_SWITCH_NAMESPACE");
        ::unsetenv("XENOLINK_ONVIF_AUX_SWITCH_TYPE_NAMESPACE");
    }
    // Without this step the library would go on with the values it read earlier.
    RPC::Testing::rereadSettings();
}

}  // namespace

// Two presets, door and gate, are followed through the test. The device picks their tokens, so
// these are kept in variables and built into the later requests and expectations.
TEST_F(PtzPresets, WhatSetStoresGetListsGotoRecallsAndRemoveDrops) {
    // A camera without presets answers an empty list, which is no failure.
    EXPECT_FALSE(presets().isMember("Preset"));
    EXPECT_EQ(sentBody("GetPresets"),
              "<tptz:GetPresets><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken></tptz:GetPresets>");

    // A SetPreset request carries no position, so the camera stores where it stands; it has to be
    // moved to the place before the preset is made.
    ASSERT_EQ(call("AbsoluteMove", R"({"AbsoluteMove": {"ProfileToken": "Profile_1_1",
                                        "Position": {"PanTilt": {"x": 0.5, "y": 0.5}}}})"),
              0);
    const std::string door = setPreset(R"({"SetPreset": {"ProfileToken": "Profile_1_1", "PresetName": "<Door> & 1"}})");
    EXPECT_EQ(sentBody("SetPreset"),
              "<tptz:SetPreset><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PresetName>&lt;Door&gt; &amp; 1"
              "</tptz:PresetName></tptz:SetPreset>");
    const std::string gate = setPreset(R"({"SetPreset": {"ProfileToken": "Profile_1_1", "PresetName": "Gate"}})");
    ASSERT_FALSE(door.empty());
    // If both presets shared a token, the later steps could not show which one was changed or
    // removed.
    ASSERT_NE(door, gate);
    // The raw strings are broken up to insert the tokens. The list is expected in the order of
    // creation, with the name unescaped again.
    EXPECT_EQ(presets(), json(R"({"Preset": [{"token": ")" + door + R"(", "Name": "<Door> & 1"},
                                             {"token": ")" +
                              gate + R"(", "Name": "Gate"}]})"));

    // With a token the preset is overwritten; the device answers the same token.
    Json::Value renamed = json(R"({"SetPreset": {"ProfileToken": "Profile_1_1", "PresetName": "Yard"}})");
    // The token turns the same operation from adding a preset into overwriting gate.
    renamed["SetPreset"]["PresetToken"] = gate;
    Json::Value out;
    ASSERT_EQ(call("SetPTZPreset", renamed, out), 0);
    EXPECT_EQ(out["PresetToken"], gate);
    // gate keeps its second place in the list after the change.
    EXPECT_EQ(presets()["Preset"][1]["Name"], "Yard");

    // Moves the camera away first, otherwise the position checked after the recall would prove
    // nothing.
    ASSERT_EQ(call("AbsoluteMove", R"({"AbsoluteMove": {"ProfileToken": "Profile_1_1",
                                        "Position": {"PanTilt": {"x": -1, "y": -1}}}})"),
              0);
    Json::Value go = json(R"({"GotoPreset": {"ProfileToken": "Profile_1_1"}})");
    go["GotoPreset"]["PresetToken"] = door;
    ASSERT_EQ(call("GotoPTZPreset", go, out), 0);
    Json::Value status;
    ASSERT_EQ(call("GetPTZStatus", json(R"({"GetStatus": {"ProfileToken": "Profile_1_1"}})"), status), 0);
    // The values stored with door are back instead of -1 and -1.
    EXPECT_EQ(status["PTZStatus"]["Position"]["PanTilt"], json(R"({"x": 0.5, "y": 0.5})"));

    Json::Value remove = json(R"({"RemovePreset": {"ProfileToken": "Profile_1_1"}})");
    remove["RemovePreset"]["PresetToken"] = door;
    ASSERT_EQ(call("RemovePTZPreset", remove, out), 0);
    EXPECT_EQ(sentBody("RemovePreset"),
              "<tptz:RemovePreset><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken>"
              "<tptz:PresetToken>" +
                  door + "</tptz:PresetToken></tptz:RemovePreset>");
    // Only gate is left, under its new name.
    EXPECT_EQ(presets(), json(R"({"Preset": [{"token": ")" + gate + R"(", "Name": "Yard"}]})"));
}

// The command looks up the switches first and then sends the token it found. "RainBrush" stands
// for the first place in the list and "Light" for the second.
TEST_F(PtzPresets, AnAuxiliaryCommandSwitchesTheDevicesSwitchByItsPlace) {
    setSwitchNamespaces(true);
    // The device lists its light second; "Light" takes the second switch whatever Type the device reports.
    device.edit([](xlsim::DeviceState& s) { s.ptzNodes[0].switches[1].type = "Lamp"; });
    ASSERT_EQ(call("SendAuxiliaryCommand",
                   R"({"AUXSwitches": {"ProfileToken": "Profile_1_1", "Type": "Light", "State": "Open"}})"),
              0);
    EXPECT_EQ(sentBody("GetPtzAuxSwitches"),
              "<ns2:GetPtzAuxSwitches><ns2:ProfileToken>Profile_1_1</ns2:ProfileToken></ns2:GetPtzAuxSwitches>");
    // AuxSwitch_1_2 does not occur in the input; it was taken from the second entry of the list.
    EXPECT_EQ(sentBody("SetPtzAuxSwitchState"),
              "<ns2:SetPtzAuxSwitchState><ns2:ProfileToken>Profile_1_1</ns2:ProfileToken><ns2:PtzAuxSwitchToken>"
              "AuxSwitch_1_2</ns2:PtzAuxSwitchToken><ns2:State>Open</ns2:State></ns2:SetPtzAuxSwitchState>");
    const std::string envelope = device.requests("SetPtzAuxSwitchState").back().body;
    EXPECT_NE(envelope.find("xmlns:ns2=\"urn:xenolink:sim:ptz-aux\""), std::string::npos);
    EXPECT_NE(envelope.find("xmlns:ns3=\"urn:xenolink:sim:ptz-aux-types\""), std::string::npos);
    EXPECT_NE(envelope.find("xmlns:tev7="), std::string::npos);  // the full set
    // The camera's own state shows that the second switch changed and the first did not.
    EXPECT_EQ(device.state().ptzNodes[0].switches[1].state, "Open");
    EXPECT_EQ(device.state().ptzNodes[0].switches[0].state, "Close");

    ASSERT_EQ(call("SendAuxiliaryCommand",
                   R"({"AUXSwitches": {"ProfileToken": "Profile_1_1", "Type": "RainBrush", "State": "Open"}})"),
              0);
    EXPECT_EQ(device.state().ptzNodes[0].switches[0].state, "Open");

    // Without a second switch the request goes out without a token, and the device refuses it.
    device.edit([](xlsim::DeviceState& s) { s.ptzNodes[0].switches.resize(1); });
    EXPECT_EQ(call("SendAuxiliaryCommand",
                   R"({"AUXSwitches": {"ProfileToken": "Profile_1_1", "Type": "Light", "State": "Close"}})"),
              -1);
    EXPECT_EQ(sentBody("SetPtzAuxSwitchState"),
              "<ns2:SetPtzAuxSwitchState><ns2:ProfileToken>Profile_1_1</ns2:ProfileToken><ns2:State>Close</ns2:State>"
              "</ns2:SetPtzAuxSwitchState>");

    // Without a state the command ends after the list, before the second request.
    device.clearRequests();
    // The requests were cleared just before, so the counts from here on belong to the last four
    // commands alone.
    EXPECT_EQ(call("SendAuxiliaryCommand", R"({"AUXSwitches": {"ProfileToken": "Profile_1_1", "Type": "Light"}})"), -1);
    EXPECT_EQ(device.requests("GetPtzAuxSwitches").size(), 1u);
    EXPECT_EQ(sent(), 1u);
    // A device without switches fails the command after the list.
    device.edit([](xlsim::DeviceState& s) { s.ptzNodes[0].switches.clear(); });
    EXPECT_EQ(call("SendAuxiliaryCommand",
                   R"({"AUXSwitches": {"ProfileToken": "Profile_1_1", "Type": "Light", "State": "Open"}})"),
              -1);
    // One list request from this command and one from the command before; neither went on to set a
    // state.
    EXPECT_EQ(sent(), 2u);
    // Without a profile member nothing goes out.
    EXPECT_EQ(call("SendAuxiliaryCommand", R"({"AUXSwitches": {"Type": "Light", "State": "Open"}})"), -1);
    // A string in place of the object is refused in the same way as a missing profile, so the
    // count stays at 2.
    EXPECT_EQ(call("SendAuxiliaryCommand", R"({"AUXSwitches": "Light"})"), -1);
    EXPECT_EQ(sent(), 2u);
}

// The command is the one that succeeds in the test above, so the missing namespaces alone make it
// fail.
TEST_F(PtzPresets, AnAuxiliaryCommandWithoutTheMakersNamespacesSendsNothing) {
    setSwitchNamespaces(false);
    EXPECT_EQ(call("SendAuxiliaryCommand",
                   R"({"AUXSwitches": {"ProfileToken": "Profile_1_1", "Type": "Light", "State": "Open"}})"),
              -1);
    // Not even the list of switches is requested, since that request needs the namespace too.
    EXPECT_EQ(sent(), 0u);
}
