#include "onvif/services/OnvifReplayCtl.h"

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

constexpr OperationRow<COnvifReplayCtl> kOperations[] = {
    {"GetReplayUri", &COnvifReplayCtl::GetReplayUri},
    {"SetReplayConfiguration", &COnvifReplayCtl::SetReplayConfiguration},
    {"GetReplayConfiguration", &COnvifReplayCtl::GetReplayConfiguration},
    {"GetServiceCapabilities", &COnvifReplayCtl::GetServiceCapabilities},
};

// Every element of these requests is written, empty when the member is missing.
constexpr Field kReplayUriRequest[] = {
    {"StreamSetup/Stream", "trp:StreamSetup/tt:Stream", text, byDefault},
    {"StreamSetup/Transport/Protocol", "trp:StreamSetup/tt:Transport/tt:Protocol", text, byDefault},
    {"RecordingToken", "trp:RecordingToken", text, byDefault},
};
constexpr Field kReplayUri[] = {{"Uri", "Uri"}};

constexpr Field kSetConfiguration[] = {
    {"Configuration/SessionTimeout", "trp:Configuration/tt:SessionTimeout", text, byDefault},
};
constexpr Field kConfiguration[] = {{"Configuration/SessionTimeout", "Configuration/SessionTimeout"}};

// The schema makes RTP_RTSP_TCP an attribute of Capabilities; an element of the escaped name is read as well,
// and the attribute wins where both are there.
constexpr Field kCapabilities[] = {
    {"Capabilities/ReversePlayback", "Capabilities/@ReversePlayback", boolean, always},
    {"Capabilities/SessionTimeoutRange", "Capabilities/@SessionTimeoutRange"},
    {"Capabilities/RTP_USCORERTSP_USCORETCP", "Capabilities/RTP_USCORERTSP_USCORETCP"},
    {"Capabilities/RTP_USCORERTSP_USCORETCP", "Capabilities/@RTP_RTSP_TCP"},
};

// The replay service signs without a time stamp, on the device's clock.
int replay(const OnvifCoreKey& key, Operation operation, const Json::Value& in, Json::Value& out,
           const char* function) {
    operation.security = Security::withoutTimestamp;
    return perform(key, NamespaceSet::replay, operation, in, out, function);
}

}  // namespace

int COnvifReplayCtl::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifReplayCtl::GetReplayUri(const Json::Value& in, Json::Value& out) {
    return replay(key(),
                  {.request = "trp:GetReplayUri",
                   .in = kReplayUriRequest,
                   .out = kReplayUri,
                   .failLine = "GetReplayUriResponse fail!\n"},
                  in, out, __PRETTY_FUNCTION__);
}

int COnvifReplayCtl::SetReplayConfiguration(const Json::Value& in, Json::Value& out) {
    return replay(key(),
                  {.request = "trp:SetReplayConfiguration",
                   .in = kSetConfiguration,
                   .selectResponse = false,
                   .failLine = "SetReplayConfigurationResponse fail!\n"},
                  in, out, __PRETTY_FUNCTION__);
}

int COnvifReplayCtl::GetReplayConfiguration(const Json::Value& in, Json::Value& out) {
    return replay(key(),
                  {.request = "trp:GetReplayConfiguration",
                   .out = kConfiguration,
                   .failLine = "GetReplayConfigurationResponse fail!\n"},
                  in, out, __PRETTY_FUNCTION__);
}

int COnvifReplayCtl::GetServiceCapabilities(const Json::Value& in, Json::Value& out) {
    return replay(key(),
                  {.request = "trp:GetServiceCapabilities",
                   .out = kCapabilities,
                   .failLine = "GetServiceCapabilitiesResponse fail!\n"},
                  in, out, __PRETTY_FUNCTION__);
}

}  // namespace RPC::Onvif
