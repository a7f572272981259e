// The record of one ONVIF event source: which camera, which topic and items, and what the event manager keeps of
// the camera's subscription. The notification listener, the event manager and the pull-point handler share it.
#pragma once

#include <json/value.h>

#include <optional>
#include <string>

namespace RPC::Onvif {

// A subscription manager's reference parameter, which Renew and Unsubscribe must carry back (WS-Addressing
// 1.0, 3.3). Only AXIS cameras are known to hand one out.
struct ReferenceParameter {
    std::string name;
    int value = 0;
};

struct EventDeviceInfo {
    EventDeviceInfo() = default;
    EventDeviceInfo(std::string deviceAddress, std::string deviceMaker, std::string deviceModel)
        : address(std::move(deviceAddress)), maker(std::move(deviceMaker)), model(std::move(deviceModel)) {}

    // Whether `other`, a notification at hand, belongs to this source: the same camera, each of topic, source
    // item name and data item name either left empty in `other` or equal, and the same channel unless `other`
    // names none. Values take no part.
    bool matches(const EventDeviceInfo& other) const;

    // The InitialTerminationTime to ask for, in seconds, by the maker's exact text.
    int getSubscriptionLifetime() const;
    // Whether Unsubscribe goes to the subscription's own address rather than to the event service.
    bool usesSubscriptionAddress() const;
    // For AXIS cameras only: takes the reference parameter from a Subscribe reply that holds one, else puts the
    // one taken earlier into a Renew or Unsubscribe request. A request is left alone when none was taken.
    void exchangeAxisReferenceParameters(Json::Value& request, const Json::Value& reply);

    std::string address;    // the camera, dotted IPv4
    std::string alarmName;  // one of the host's alarm names
    std::string topic;
    std::string sourceItemName;
    std::string sourceItemValue;
    std::string dataItemName;
    std::string dataItemValue;
    std::string maker;  // "Manufacturer" as the camera reports it
    std::string model;
    // The camera's channel whose video source the notification names; a record without one, as the event
    // manager's, stands for every channel.
    std::optional<int> channel;
    std::optional<ReferenceParameter> referenceParameter;
};

}  // namespace RPC::Onvif
