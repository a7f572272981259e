#include "onvif/services/OnvifNetwork.h"

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

using enum Kind;

constexpr OperationRow<COnvifNetwork> kOperations[] = {
    {"GetHostname", &COnvifNetwork::GetHostname},
    {"GetNTPSettings", &COnvifNetwork::GetNTPSettings},
};

// "FromDHCP" stays the device's text ("true", "false").
constexpr Field kHostname[] = {
    {"HostnameInformation/FromDHCP", "HostnameInformation/FromDHCP", shortText},
    {"HostnameInformation/Name", "HostnameInformation/Name", shortText},
};

// The first manual server only; servers learned from DHCP are not read.
constexpr Field kNtp[] = {
    {"NTPInformation/FromDHCP", "NTPInformation/FromDHCP", shortText},
    {"NTPInformation/NTPManual/Type", "NTPInformation/NTPManual/Type", shortText},
    {"NTPInformation/NTPManual/IPv4Address", "NTPInformation/NTPManual/IPv4Address", shortText},
    {"NTPInformation/NTPManual/DNSname", "NTPInformation/NTPManual/DNSname", shortText},
};

}  // namespace

int COnvifNetwork::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifNetwork::GetHostname(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::device, {.request = "tds:GetHostname", .out = kHostname}, in, out,
                   __PRETTY_FUNCTION__);
}

int COnvifNetwork::GetNTPSettings(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::device, {.request = "tds:GetNTP", .out = kNtp}, in, out, __PRETTY_FUNCTION__);
}

}  // namespace RPC::Onvif
