// The core of the device service: capabilities, system and network operations, each in a child of its own.
#pragma once

#include <array>
#include <memory>

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifDeviceManagement final : public COnvifProtoCore {
public:
    explicit COnvifDeviceManagement(OnvifCoreKey key);

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "DeviceManagement"; }

private:
    std::array<std::unique_ptr<COnvifProtoChildCore>, 3> m_children;  // capabilities, system, network
};

}  // namespace RPC::Onvif
