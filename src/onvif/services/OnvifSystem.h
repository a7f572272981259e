// The system operations of the device service: the device's identity, its clock, its restart and the two
// ways of loading new firmware.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifSystem final : public COnvifProtoChildCore {
public:
    using COnvifProtoChildCore::COnvifProtoChildCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "System"; }

    int GetDeviceInfo(const Json::Value& in, Json::Value& out);
    int GetSystemDateAndTime(const Json::Value& in, Json::Value& out);
    int SetSystemDateAndTime(const Json::Value& in, Json::Value& out);
    int StartFirmwareUpgrade(const Json::Value& in, Json::Value& out);
    // The image travels as an MTOM attachment: "DataAddress" (the image's address in this process, a 64-bit
    // unsigned JSON integer) and "DataLength"; the caller keeps the image until the call returns.
    int UpgradeSystemFirmware(const Json::Value& in, Json::Value& out);
    int SystemReboot(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
