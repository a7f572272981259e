// The device IO service: the digital inputs that alarms come from.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifDeviceIOService final : public COnvifProtoCore {
public:
    using COnvifProtoCore::COnvifProtoCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "DeviceIOService"; }

    int GetDigitalInputs(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
