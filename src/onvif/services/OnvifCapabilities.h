// "GetCapabilities": the first request to every ONVIF device, which yields the address of each service.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifCapabilities final : public COnvifProtoChildCore {
public:
    using COnvifProtoChildCore::COnvifProtoChildCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "Capabilities"; }

    // Goes to the key's address itself, not to "XAddr"; asks without credentials first, and signs the request
    // only when the device will not answer that.
    int GetCapabilities(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
