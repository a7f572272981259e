#include "onvif/services/OnvifDeviceIOService.h"

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

constexpr OperationRow<COnvifDeviceIOService> kOperations[] = {
    {"GetDigitalInputs", &COnvifDeviceIOService::GetDigitalInputs},
};

constexpr Field kInput[] = {{"token", "@token"}};
// An input without a token leaves its place in the array empty.
constexpr List kInputs[] = {{"DigitalInputs", "DigitalInputs", kInput}};

}  // namespace

int COnvifDeviceIOService::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifDeviceIOService::GetDigitalInputs(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::deviceIO,
                   {.request = "tmd:GetDigitalInputs", .lists = kInputs, .failLine = "GetDigitalInputs fail!\n"}, in,
                   out, __PRETTY_FUNCTION__);
}

}  // namespace RPC::Onvif
