// The PTZ service of a device: moves and status, presets, a maker's auxiliary switches (wiper, light) and the
// preset tours that the device runs by itself. There is no relative move.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifPTZControl final : public COnvifProtoCore {
public:
    using COnvifProtoCore::COnvifProtoCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "PtzControl"; }

    // Moves and status.
    int ContinuousMove(const Json::Value& in, Json::Value& out);
    int PTZStop(const Json::Value& in, Json::Value& out);
    int AbsoluteMove(const Json::Value& in, Json::Value& out);
    int Set3DZoom(const Json::Value& in, Json::Value& out);
    int GetPTZStatus(const Json::Value& in, Json::Value& out);
    int GetPTZCfgOptions(const Json::Value& in, Json::Value& out);

    // Presets and the auxiliary switches.
    int SetPTZPreset(const Json::Value& in, Json::Value& out);
    int GotoPTZPreset(const Json::Value& in, Json::Value& out);
    int RemovePTZPreset(const Json::Value& in, Json::Value& out);
    int GetPTZPresets(const Json::Value& in, Json::Value& out);
    // "AUXSwitches": "ProfileToken", "Type" ("RainBrush" is the device's first switch, "Light" its second) and
    // "State" ("Open" or "Close"). Needs the maker's namespaces in the settings.
    int SendAuxiliaryCommand(const Json::Value& in, Json::Value& out);

    // Preset tours.
    int GetPTZPresetTours(const Json::Value& in, Json::Value& out);
    int GetPTZPresetTour(const Json::Value& in, Json::Value& out);
    int GetPresetTourOptions(const Json::Value& in, Json::Value& out);
    int CreatePTZPresetTour(const Json::Value& in, Json::Value& out);
    int ModifyPresetTour(const Json::Value& in, Json::Value& out);
    int OperatePresetTour(const Json::Value& in, Json::Value& out);
    int RemovePresetTour(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
