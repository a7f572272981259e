// Presets of the PTZ service, and the auxiliary switches of a maker's extension of it.
#include <string>

#include "base/Json.h"
#include "base/Settings.h"
#include "onvif/services/OnvifExchange.h"
#include "onvif/services/OnvifPTZControl.h"

namespace RPC::Onvif {

namespace {

// Without a token the device stores a new preset; with one it overwrites that preset.
constexpr Field kSetPreset[] = {
    {"SetPreset/ProfileToken", "tptz:ProfileToken"},
    {"SetPreset/PresetName", "tptz:PresetName"},
    {"SetPreset/PresetToken", "tptz:PresetToken"},
};
constexpr Field kNewPresetToken[] = {{"PresetToken", "PresetToken"}};

// No Speed: the device moves at its default speed.
constexpr Field kGotoPreset[] = {
    {"GotoPreset/ProfileToken", "tptz:ProfileToken"},
    {"GotoPreset/PresetToken", "tptz:PresetToken"},
};

constexpr Field kRemovePreset[] = {
    {"RemovePreset/ProfileToken", "tptz:ProfileToken"},
    {"RemovePreset/PresetToken", "tptz:PresetToken"},
};

constexpr Field kGetPresets[] = {{"GetPresets/ProfileToken", "tptz:ProfileToken"}};
// "token" in lower case, unlike the tours' "Token". The stored position is not read.
constexpr Field kPreset[] = {{"token", "@token"}, {"Name", "Name"}};
// A camera without presets answers an empty list: that is no failure.
constexpr List kPresets[] = {{"Preset", "tptz:Preset", kPreset}};

// The maker's switch service: ns2 for its operations, ns3 for a switch's Type and State.
constexpr const char* kSwitchPrefix = "ns2";
constexpr const char* kSwitchTypePrefix = "ns3";
constexpr const char* kGetSwitches = "ns2:GetPtzAuxSwitches";
constexpr const char* kSetSwitchState = "ns2:SetPtzAuxSwitchState";
constexpr Field kSwitchProfile[] = {{"AUXSwitches/ProfileToken", "ns2:ProfileToken"}};
constexpr Field kSwitch[] = {{"PtzAuxSwitchToken", "@token"}, {"Type", "ns3:Type"}, {"State", "ns3:State"}};
constexpr const char* kSwitchList = "Switches";
constexpr List kSwitches = {kSwitchList, "ns2:PtzAuxSwitch", kSwitch, 20};
constexpr Field kSwitchToken[] = {{"PtzAuxSwitchToken", "ns2:PtzAuxSwitchToken"}};
constexpr Field kSwitchState[] = {{"AUXSwitches/State", "ns2:State"}};

// The two URIs come from the settings; no standard names them.
bool registerSwitchNamespaces(Quelto::SOAPFramework::CSOAPMessage& message) {
    const Settings& site = settings();
    return message.addNamespace(kSwitchPrefix, site.onvifAuxSwitchNamespace.c_str()) == 0 &&
           message.addNamespace(kSwitchTypePrefix, site.onvifAuxSwitchTypeNamespace.c_str()) == 0;
}

std::string absolute(const char* element) { return std::string("/") + element; }

// The switch is chosen by its place in the device's list, not by the Type the device reports.
int switchIndex(const Json::Value& type) {
    if (!type.isString())
        return -1;
    if (type.asString() == "RainBrush")
        return 0;
    if (type.asString() == "Light")
        return 1;
    return -1;
}

}  // namespace

int COnvifPTZControl::SetPTZPreset(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::ptz,
                   {.request = "tptz:SetPreset",
                    .in = kSetPreset,
                    .out = kNewPresetToken,
                    .selectResponse = false,
                    .failLine = "SetPreset fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifPTZControl::GotoPTZPreset(const Json::Value& in, Json::Value& out) {
    return perform(
        key(), NamespaceSet::ptz,
        {.request = "tptz:GotoPreset", .in = kGotoPreset, .selectResponse = false, .failLine = "GotoPreset fail\n"}, in,
        out, __PRETTY_FUNCTION__);
}

int COnvifPTZControl::RemovePTZPreset(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::ptz,
                   {.request = "tptz:RemovePreset",
                    .in = kRemovePreset,
                    .selectResponse = false,
                    .failLine = "RemovePreset fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifPTZControl::GetPTZPresets(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::ptz,
                   {.request = "tptz:GetPresets",
                    .in = kGetPresets,
                    .lists = kPresets,
                    .selectResponse = false,
                    .failLine = "GetPresets fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

// Two exchanges: the device's switches, then the new state of the one that "Type" names.
int COnvifPTZControl::SendAuxiliaryCommand(const Json::Value& in, Json::Value&) {
    COnvifExchange list(key(), NamespaceSet::full, __PRETTY_FUNCTION__);
    if (findMember(in, kXAddr) == nullptr || findMember(in, "AUXSwitches/ProfileToken") == nullptr)
        return list.fail();
    if (settings().onvifAuxSwitchNamespace.empty() || settings().onvifAuxSwitchTypeNamespace.empty())
        return list.fail("the namespaces of the auxiliary-switch service are not set\n");

    // Declaring a namespace moves the request's context to the Envelope, so the paths below are absolute.
    if (!list.open(in, kGetSwitches) || !registerSwitchNamespaces(list.request()) ||
        !list.write(kSwitchProfile, in, absolute(kGetSwitches)) || !list.send() || !list.receive(false) ||
        !registerSwitchNamespaces(list.reply()))
        return list.fail();
    if (list.reply().getCount("./ns2:PtzAuxSwitch") < 0)
        return list.fail();
    Json::Value switches(Json::objectValue);
    list.read(kSwitches, switches);

    COnvifExchange set(key(), NamespaceSet::full, __PRETTY_FUNCTION__);
    const Json::Value* type = findMember(in, "AUXSwitches/Type");
    if (type == nullptr || findMember(in, "AUXSwitches/State") == nullptr)
        return set.fail();
    const std::string base = absolute(kSetSwitchState);
    if (!set.open(in, kSetSwitchState) || !registerSwitchNamespaces(set.request()) ||
        !set.write(kSwitchProfile, in, base))
        return set.fail();
    // Without such a switch the request still goes out, without a token: the device decides.
    const int index = switchIndex(*type);
    const Json::Value* chosen = index < 0 ? nullptr : findJson(switches, {kSwitchList, index});
    if ((chosen != nullptr && !set.write(kSwitchToken, *chosen, base)) || !set.write(kSwitchState, in, base) ||
        !set.send() || !set.receive(false))
        return set.fail();
    return kCoreOk;
}

}  // namespace RPC::Onvif
