// The core of the analytics service: the rules of a video analytics configuration (cell motion and tamper
// detection) and the analytics modules that a device runs.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifVideoAnalytics final : public COnvifProtoCore {
public:
    using COnvifProtoCore::COnvifProtoCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "VideoAnalytics"; }

    int GetServiceCapabilities(const Json::Value& in, Json::Value& out);
    int GetSupportedRules(const Json::Value& in, Json::Value& out);
    int GetRules(const Json::Value& in, Json::Value& out);
    // Each non-null entry of "Rule" goes out as a Rule element of its own.
    int CreateRules(const Json::Value& in, Json::Value& out);
    int ModifyRules(const Json::Value& in, Json::Value& out);
    int DeleteRules(const Json::Value& in, Json::Value& out);
    int GetSupportedAnalyticsModules(const Json::Value& in, Json::Value& out);
    int GetAnalyticsModules(const Json::Value& in, Json::Value& out);
    // Listed for the framework, never sent: -1 at once.
    int CreateAnalyticsModules(const Json::Value& in, Json::Value& out);
    int ModifyAnalyticsModules(const Json::Value& in, Json::Value& out);
    int DeleteAnalyticsModules(const Json::Value& in, Json::Value& out);

private:
    int changeRules(const char* element, const char* failLine, const Json::Value& in, const char* function);
};

}  // namespace RPC::Onvif
