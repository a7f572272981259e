// The core of the event service: push subscriptions (WS-BaseNotification) with their renewal and end, pull
// points and the messages pulled from them, the device's topic tree and the service's capabilities.
#pragma once

#include <mutex>
#include <string>

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

// The namespace of the reference parameters that some makers' subscription managers hand out ("dom0").
inline constexpr const char* kMakerEventNamespace = "http://www.axis.com/2009/event";

class COnvifEventHanding final : public COnvifProtoCore {
public:
    using COnvifProtoCore::COnvifProtoCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "EventHanding"; }

    int GetServiceCapabilities(const Json::Value& in, Json::Value& out);
    // "TopicSet": one entry per topic of the device's tree, whose "Source", "Key" and "Data" item descriptions
    // PullMessages takes back to type the values of the messages.
    int GetEventProperties(const Json::Value& in, Json::Value& out);
    int Subscribe(const Json::Value& in, Json::Value& out);
    // Renew and Unsubscribe act on "PullpointAddr" when the request names one, else on the subscription in
    // "SubscriptionReference"/"Address", else on the last one that Subscribe made here.
    int Renew(const Json::Value& in, Json::Value& out);
    int Unsubscribe(const Json::Value& in, Json::Value& out);
    int CreatePullPointSubscription(const Json::Value& in, Json::Value& out);
    int PullMessages(const Json::Value& in, Json::Value& out);

    // The address of the last subscription that Subscribe made on this core; empty before one.
    std::string subscriptionAddress() const;

private:
    enum class Outcome { done, failed, refused };
    Outcome unsubscribeAt(const std::string& destination, const std::string& to, bool pullPoint, const Json::Value& in,
                          Json::Value& out);
    std::string subscriptionOf(const Json::Value& in) const;

    mutable std::mutex m_mutex;
    std::string m_strSubscriptionAddr;
};

}  // namespace RPC::Onvif
