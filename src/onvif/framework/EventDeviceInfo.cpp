#include "onvif/framework/EventDeviceInfo.h"

#include <string_view>

#include "base/Json.h"
#include "onvif/services/OnvifText.h"

namespace RPC::Onvif {

namespace {

struct Lifetime {
    std::string_view maker;
    int seconds;
};

// Cameras that drop a subscription they were granted for longer than they like, or that cannot be renewed
// often, each get the time they are known to keep.
constexpr Lifetime kLifetimes[] = {
    {"AXIS", 2592000},
    {"ZhongZhi", 2592000},
    {"Honeywell Video Systems", 8640000},
    {"Network Digital Video", 8640000},
    {"BOSCH", 60},
    {"Samsung Techwin", 60},
};
constexpr int kDefaultLifetime = 3600;

bool emptyOrEqual(const std::string& given, const std::string& own) { return given.empty() || given == own; }

}  // namespace

bool EventDeviceInfo::matches(const EventDeviceInfo& other) const {
    return other.address == address && emptyOrEqual(other.topic, topic) &&
           emptyOrEqual(other.sourceItemName, sourceItemName) && emptyOrEqual(other.dataItemName, dataItemName) &&
           (!other.channel || other.channel == channel);
}

int EventDeviceInfo::getSubscriptionLifetime() const {
    for (const Lifetime& lifetime : kLifetimes) {
        if (maker == lifetime.maker)
            return lifetime.seconds;
    }
    return kDefaultLifetime;
}

bool EventDeviceInfo::usesSubscriptionAddress() const {
    const std::string lower = toLower(maker);
    return lower == "panasonic" || lower == "samsung techwin" || lower == "sony";
}

void EventDeviceInfo::exchangeAxisReferenceParameters(Json::Value& request, const Json::Value& reply) {
    if (toLower(maker) != "axis")
        return;
    if (isJsonMember(reply, "SubscriptionReference", "ReferenceParameters", "Name")) {
        const Json::Value* name = findJson(reply, {"SubscriptionReference", "ReferenceParameters", "Name"});
        ReferenceParameter taken;
        if (referenceParameter)
            taken.name = referenceParameter->name;
        if (name->isString())
            taken.name = name->asString();
        taken.value = readInt(reply, {"SubscriptionReference", "ReferenceParameters", "Value"});
        // A name that is no text names no element; without one there is nothing to send back.
        if (taken.name.empty())
            referenceParameter.reset();
        else
            referenceParameter = std::move(taken);
        return;
    }
    if (!referenceParameter || !(request.isObject() || request.isNull()))
        return;
    Json::Value& parameters = request["SubscriptionReference"]["ReferenceParameters"];
    parameters["Value"] = referenceParameter->value;
    parameters["Name"] = referenceParameter->name;
}

}  // namespace RPC::Onvif
