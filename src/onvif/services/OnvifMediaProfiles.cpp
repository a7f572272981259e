#include "onvif/services/OnvifMediaProfiles.h"

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

constexpr OperationRow<COnvifMediaProfiles> kOperations[] = {
    {"GetProfiles", &COnvifMediaProfiles::GetProfiles},
    {"AddVideoEncodeCfgToProfile", &COnvifMediaProfiles::AddVideoEncodeCfgToProfile},
};

// What the framework keeps of a profile. The multicast settings come from inside the encoder configuration
// but sit under the profile; "SourceToken" is matched by its local name, whatever namespace a device puts it in.
constexpr Field kProfile[] = {
    {"token", "@token"},
    {"VideoEncoderConfiguration/token", "tt:VideoEncoderConfiguration/@token"},
    {"VideoEncoderConfiguration/Encoding", "tt:VideoEncoderConfiguration/tt:Encoding"},
    {"VideoSourceConfiguration/token", "tt:VideoSourceConfiguration/@token"},
    {"VideoSourceConfiguration/SourceToken", "tt:VideoSourceConfiguration/SourceToken"},
    {"Multicast/Address/IPv4Address", "tt:VideoEncoderConfiguration/tt:Multicast/tt:Address/tt:IPv4Address"},
    {"Multicast/Port", "tt:VideoEncoderConfiguration/tt:Multicast/tt:Port", integer, always},
    {"AudioSourceConfiguration/token", "tt:AudioSourceConfiguration/@token"},
    {"AudioEncoderConfiguration/token", "tt:AudioEncoderConfiguration/@token"},
    {"AudioEncoderConfiguration/Encoding", "tt:AudioEncoderConfiguration/tt:Encoding"},
    {"PTZConfiguration/token", "tt:PTZConfiguration/@token"},
    {"PTZConfiguration/NodeToken", "tt:PTZConfiguration/tt:NodeToken"},
    {"VideoAnalyticsConfiguration/token", "tt:VideoAnalyticsConfiguration/@token"},
};
// A device without profiles is of no use to the framework: that fails. A recorder lists several profiles for
// each of its channels, and every one is read; the bound only keeps a runaway reply from filling the memory.
constexpr int kMaxProfiles = 4096;
constexpr List kProfiles[] = {{"Profiles", "trt:Profiles", kProfile, kMaxProfiles, true}};
// The list is large and slow to build on some devices.
constexpr Timeouts kProfileTimeouts{.wholeMs = 20000, .recvMs = 20000};

constexpr Field kAddEncoder[] = {
    {"ProfileToken", "trt:ProfileToken", text, required},
    {"ConfigurationToken", "trt:ConfigurationToken", text, required},
};

}  // namespace

int COnvifMediaProfiles::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifMediaProfiles::GetProfiles(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media,
                   {.request = "trt:GetProfiles", .lists = kProfiles, .timeouts = kProfileTimeouts}, in, out,
                   __PRETTY_FUNCTION__);
}

int COnvifMediaProfiles::AddVideoEncodeCfgToProfile(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media,
                   {.request = "trt:AddVideoEncoderConfiguration", .in = kAddEncoder, .selectResponse = false}, in, out,
                   __PRETTY_FUNCTION__);
}

}  // namespace RPC::Onvif
