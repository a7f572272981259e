/*
 * Asks a device for the addresses of its ONVIF services and merges them into `out`. The request
 * goes out without credentials first; if receiving fails, the same exchange gets security data and
 * is sent once more. A step that fails ends the call through exchange.fail.
 */
#include "onvif/services/OnvifCapabilities.h"

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

constexpr OperationRow<COnvifCapabilities> kOperations[] = {
    {"GetCapabilities", &COnvifCapabilities::GetCapabilities},
};

// "All" is the ONVIF category that asks for every service's entry in one reply, from which
// kServices then picks the addresses.
constexpr Field kCategory[] = {{"Category", "tds:Category", text, unlessNull, "All"}};

constexpr Field kServices[] = {
    {"Capabilities/Device/XAddr", "Capabilities/Device/XAddr", shortText},
    {"Capabilities/Events/XAddr", "Capabilities/Events/XAddr", shortText},
    {"Capabilities/Media/XAddr", "Capabilities/Media/XAddr", shortText},
    {"Capabilities/PTZ/XAddr", "Capabilities/PTZ/XAddr", shortText},
    {"Capabilities/Imaging/XAddr", "Capabilities/Imaging/XAddr", shortText},
    {"Capabilities/Analytics/XAddr", "Capabilities/Analytics/XAddr", shortText},
    {"Capabilities/Extension/DeviceIO/XAddr", "Capabilities/Extension/DeviceIO/XAddr", shortText},
    {"Capabilities/Extension/Recording/XAddr", "Capabilities/Extension/Recording/XAddr", shortText},
    {"Capabilities/Extension/Search/XAddr", "Capabilities/Extension/Search/XAddr", shortText},
    {"Capabilities/Extension/Replay/XAddr", "Capabilities/Extension/Replay/XAddr", shortText},
};

// The %s takes the device's IP, which both sends pass when they fail.
constexpr const char* kOffline = "Device[%s] isn't on line or port is error!\n";

}  // namespace

int COnvifCapabilities::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifCapabilities::GetCapabilities(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::device, __PRETTY_FUNCTION__);
    const OnvifCoreKey& device = key();
    const std::optional<std::string> endpoint = deviceServiceAddress(device);
    if (!endpoint)
        return exchange.fail();
    if (!exchange.openAt(*endpoint, in, "tds:GetCapabilities", Security::none) || !exchange.write(kCategory, in))
        return exchange.fail();
    if (!exchange.send())
        return exchange.fail(kOffline, device.ip.c_str());
    // A failed receive leads to one retry with a login, whatever its cause. ONVIF lets a device
    // answer this request without authentication, so the first try does without.
    if (!exchange.receive(false)) {
        // The device wants a login after all.
        if (!exchange.addSecurity(in))
            return exchange.fail();
        if (!exchange.send())
            return exchange.fail(kOffline, device.ip.c_str());
        if (!exchange.receive(false))
            return exchange.fail();
    }
    // Read into a table of its own, so a reply that cannot be read leaves `out` as it was.
    Json::Value result(Json::objectValue);
    if (!exchange.reply().selectPart(Quelto::SOAPFramework::kPartBodyChild) || !exchange.read(kServices, result))
        return exchange.fail();
    mergeInto(out, result);
    return kCoreOk;
}

}  // namespace RPC::Onvif
