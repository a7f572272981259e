#include "onvif/services/OnvifPTZControl.h"

#include "onvif/services/OnvifExchange.h"
#include "onvif/services/OnvifText.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

constexpr OperationRow<COnvifPTZControl> kOperations[] = {
    {"ContinuousMove", &COnvifPTZControl::ContinuousMove},
    {"PTZStop", &COnvifPTZControl::PTZStop},
    {"SetPTZPreset", &COnvifPTZControl::SetPTZPreset},
    {"GotoPTZPreset", &COnvifPTZControl::GotoPTZPreset},
    {"RemovePTZPreset", &COnvifPTZControl::RemovePTZPreset},
    {"GetPTZPresets", &COnvifPTZControl::GetPTZPresets},
    {"Set3DZoom", &COnvifPTZControl::Set3DZoom},
    {"AbsoluteMove", &COnvifPTZControl::AbsoluteMove},
    {"GetPTZStatus", &COnvifPTZControl::GetPTZStatus},
    {"GetPresetTours", &COnvifPTZControl::GetPTZPresetTours},
    {"GetPresetTour", &COnvifPTZControl::GetPTZPresetTour},
    {"GetPresetTourOptions", &COnvifPTZControl::GetPresetTourOptions},
    {"CreatePresetTour", &COnvifPTZControl::CreatePTZPresetTour},
    {"ModifyPresetTour", &COnvifPTZControl::ModifyPresetTour},
    {"OperatePresetTour", &COnvifPTZControl::OperatePresetTour},
    {"RemovePresetTour", &COnvifPTZControl::RemovePresetTour},
    {"GetPTZCfgOptions", &COnvifPTZControl::GetPTZCfgOptions},
    {"SendAuxiliaryCommand", &COnvifPTZControl::SendAuxiliaryCommand},
};

// No space attribute and no Timeout: the device applies its default velocity space and time-out.
constexpr Field kContinuousMove[] = {
    {"ContinuousMove/ProfileToken", "tptz:ProfileToken"},
    {"ContinuousMove/Velocity/PanTilt/x", "tptz:Velocity/tt:PanTilt/@x", real},
    {"ContinuousMove/Velocity/PanTilt/y", "tptz:Velocity/tt:PanTilt/@y", real},
};
// Left out at 0, so that a pure pan or tilt carries no Zoom element.
constexpr const char* kZoomVelocity = "ContinuousMove/Velocity/Zoom/x";
constexpr Field kZoomVelocityField[] = {{kZoomVelocity, "tptz:Velocity/tt:Zoom/@x", real}};

constexpr Field kStop[] = {
    {"Stop/ProfileToken", "tptz:ProfileToken"},
    {"Stop/PanTilt", "tptz:PanTilt", boolean},
    {"Stop/Zoom", "tptz:Zoom", boolean},
};

// In the schema's order: profile, position, speed. The spaces are the caller's.
constexpr Field kAbsoluteMove[] = {
    {"AbsoluteMove/ProfileToken", "tptz:ProfileToken"},
    {"AbsoluteMove/Position/PanTilt/x", "tptz:Position/tt:PanTilt/@x", real},
    {"AbsoluteMove/Position/PanTilt/y", "tptz:Position/tt:PanTilt/@y", real},
    {"AbsoluteMove/Position/PanTilt/space", "tptz:Position/tt:PanTilt/@space"},
    {"AbsoluteMove/Position/Zoom/x", "tptz:Position/tt:Zoom/@x", real},
    {"AbsoluteMove/Position/Zoom/space", "tptz:Position/tt:Zoom/@space"},
    {"AbsoluteMove/Speed/PanTilt/x", "tptz:Speed/tt:PanTilt/@x", real},
    {"AbsoluteMove/Speed/PanTilt/y", "tptz:Speed/tt:PanTilt/@y", real},
    {"AbsoluteMove/Speed/PanTilt/space", "tptz:Speed/tt:PanTilt/@space"},
    {"AbsoluteMove/Speed/Zoom/x", "tptz:Speed/tt:Zoom/@x", real},
    {"AbsoluteMove/Speed/Zoom/space", "tptz:Speed/tt:Zoom/@space"},
};

constexpr Field kGetStatus[] = {{"GetStatus/ProfileToken", "tptz:ProfileToken"}};

constexpr const char* kPanTiltMoveStatus = "PTZStatus/MoveStatus/PanTilt";
constexpr const char* kZoomMoveStatus = "PTZStatus/MoveStatus/Zoom";
constexpr Field kStatus[] = {
    {"PTZStatus/Position/PanTilt/x", "PTZStatus/Position/PanTilt/@x", real, always},
    {"PTZStatus/Position/PanTilt/y", "PTZStatus/Position/PanTilt/@y", real, always},
    {"PTZStatus/Position/Zoom/x", "PTZStatus/Position/Zoom/@x", real, always},
    {kPanTiltMoveStatus, kPanTiltMoveStatus},
    {kZoomMoveStatus, kZoomMoveStatus},
    {"PTZStatus/UtcTime", "PTZStatus/UtcTime"},
};

constexpr Field kConfigurationToken[] = {{"ConfigurationToken", "tptz:ConfigurationToken"}};

constexpr Field kPlaneSpace[] = {
    {"URI", "URI"},
    {"XRange/Min", "XRange/Min", real, always},
    {"XRange/Max", "XRange/Max", real, always},
    {"YRange/Min", "YRange/Min", real, always},
    {"YRange/Max", "YRange/Max", real, always},
};
constexpr Field kLineSpace[] = {
    {"URI", "URI"},
    {"XRange/Min", "XRange/Min", real, always},
    {"XRange/Max", "XRange/Max", real, always},
};
// Each space's JSON member is its element name.
constexpr List kSpaces[] = {
    {"AbsolutePanTiltPositionSpace", "AbsolutePanTiltPositionSpace", kPlaneSpace},
    {"AbsoluteZoomPositionSpace", "AbsoluteZoomPositionSpace", kLineSpace},
    {"RelativePanTiltTranslationSpace", "RelativePanTiltTranslationSpace", kPlaneSpace},
    {"RelativeZoomTranslationSpace", "RelativeZoomTranslationSpace", kLineSpace},
    {"ContinuousPanTiltVelocitySpace", "ContinuousPanTiltVelocitySpace", kPlaneSpace},
    {"ContinuousZoomVelocitySpace", "ContinuousZoomVelocitySpace", kLineSpace},
    {"PanTiltSpeedSpace", "PanTiltSpeedSpace", kLineSpace},
    {"ZoomSpeedSpace", "ZoomSpeedSpace", kLineSpace},
};
constexpr const char* kSpacesPath = "./PTZConfigurationOptions/Spaces";
constexpr Field kTimeoutRange[] = {
    {"PTZConfigurationOptions/PTZTimeout/Min", "PTZConfigurationOptions/PTZTimeout/Min"},
    {"PTZConfigurationOptions/PTZTimeout/Max", "PTZConfigurationOptions/PTZTimeout/Max"},
};

void capitalizeMember(Json::Value& result, const char* path) {
    if (const Json::Value* state = findMember(result, path); state != nullptr && state->isString())
        makeMember(result, path) = capitalize(state->asString());
}

}  // namespace

int COnvifPTZControl::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifPTZControl::ContinuousMove(const Json::Value& in, Json::Value&) {
    COnvifExchange exchange(key(), NamespaceSet::ptz, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tptz:ContinuousMove") || !exchange.write(kContinuousMove, in))
        return exchange.fail();
    const Json::Value* zoom = findMember(in, kZoomVelocity);
    const bool stillZoom = zoom != nullptr && (zoom->isNull() || (zoom->isNumeric() && zoom->asDouble() == 0.0));
    if (!stillZoom && !exchange.write(kZoomVelocityField, in))
        return exchange.fail();
    if (!exchange.send())
        return exchange.fail();
    if (!exchange.receive(false))
        return exchange.fail("ContinuousMove fail\n");
    return kCoreOk;
}

int COnvifPTZControl::PTZStop(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::ptz,
                   {.request = "tptz:Stop", .in = kStop, .selectResponse = false, .failLine = "PTZStop fail\n"}, in,
                   out, __PRETTY_FUNCTION__);
}

int COnvifPTZControl::AbsoluteMove(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::ptz,
                   {.request = "tptz:AbsoluteMove",
                    .in = kAbsoluteMove,
                    .selectResponse = false,
                    .failLine = "AbsoluteMove fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

// The service has no such request; a caller must not take the silence for a zoom.
int COnvifPTZControl::Set3DZoom(const Json::Value&, Json::Value&) {
    XL_LOG(kLogError, "Set3DZoom has no request in the PTZ service\n");
    XL_LOG(kLogError, "[ERRLN]\n");
    return kCoreFailed;
}

int COnvifPTZControl::GetPTZStatus(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::ptz, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tptz:GetStatus") || !exchange.write(kGetStatus, in) || !exchange.send())
        return exchange.fail();
    if (!exchange.receive(false))
        return exchange.fail("GetStatus fail\n");
    Json::Value result(Json::objectValue);
    exchange.read(kStatus, result);
    // ONVIF writes the states in capitals (IDLE, MOVING); callers compare "Idle" and "Moving".
    capitalizeMember(result, kPanTiltMoveStatus);
    capitalizeMember(result, kZoomMoveStatus);
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifPTZControl::GetPTZCfgOptions(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::ptz, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tptz:GetConfigurationOptions") || !exchange.write(kConfigurationToken, in) ||
        !exchange.send())
        return exchange.fail();
    if (!exchange.receive(false))
        return exchange.fail("GetConfigurationOptions fail\n");
    Json::Value spaces(Json::objectValue);
    for (const List& space : kSpaces)
        exchange.read(space, spaces, kSpacesPath);
    Json::Value result(Json::objectValue);
    if (!spaces.empty())
        makeMember(result, "PTZConfigurationOptions/Spaces") = std::move(spaces);
    exchange.read(kTimeoutRange, result);
    mergeInto(out, result);
    return kCoreOk;
}

}  // namespace RPC::Onvif
