#include "onvif/services/OnvifOthersMediaCfg.h"

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

constexpr OperationRow<COnvifOthersMediaCfg> kOperations[] = {
    {"GetStreamUri", &COnvifOthersMediaCfg::GetStreamUri},
    {"GetSnapShotUri", &COnvifOthersMediaCfg::GetSnapShotUrl},
    {"StartMulticastStreaming", &COnvifOthersMediaCfg::StartMulticastStreaming},
    {"StopMulticastStreaming", &COnvifOthersMediaCfg::StopMulticastStreaming},
    {"GetMetadataCfgs", &COnvifOthersMediaCfg::GetMetadataCfgs},
    {"GetVideoAnalyticsCfgs", &COnvifOthersMediaCfg::GetVideoAnalyticsCfgs},
    {"CreateOSD", &COnvifOthersMediaCfg::CreateOSD},
    {"DeleteOSD", &COnvifOthersMediaCfg::DeleteOSD},
    {"GetOSD", &COnvifOthersMediaCfg::GetOSD},
    {"GetOSDs", &COnvifOthersMediaCfg::GetOSDs},
    {"GetOSDOptions", &COnvifOthersMediaCfg::GetOSDOptions},
    {"SetOSD", &COnvifOthersMediaCfg::SetOSD},
};

constexpr Field kProfileToken[] = {{"ProfileToken", "trt:ProfileToken", text, required}};

// In the order of the media schema: the stream setup, then the profile.
constexpr Field kStreamSetup[] = {
    {"StreamSetup/Stream", "trt:StreamSetup/tt:Stream", text, byDefault, "RTP-Unicast"},
    {"StreamSetup/Transport/Protocol", "trt:StreamSetup/tt:Transport/tt:Protocol", text, byDefault, "RTSP"},
    {"ProfileToken", "trt:ProfileToken", text, required},
};

// A URI is never cut to fit: one of 256 characters or more fails the operation.
constexpr Field kMediaUri[] = {{"MediaUri/Uri", "MediaUri/Uri", shortText, required}};

int profileOperation(const OnvifCoreKey& key, const char* request, const Json::Value& in, Json::Value& out,
                     const char* function) {
    return perform(key, NamespaceSet::media, {.request = request, .in = kProfileToken, .selectResponse = false}, in,
                   out, function);
}

}  // namespace

int COnvifOthersMediaCfg::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifOthersMediaCfg::GetStreamUri(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media, {.request = "trt:GetStreamUri", .in = kStreamSetup, .out = kMediaUri},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifOthersMediaCfg::GetSnapShotUrl(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media, {.request = "trt:GetSnapshotUri", .in = kProfileToken, .out = kMediaUri},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifOthersMediaCfg::StartMulticastStreaming(const Json::Value& in, Json::Value& out) {
    return profileOperation(key(), "trt:StartMulticastStreaming", in, out, __PRETTY_FUNCTION__);
}

int COnvifOthersMediaCfg::StopMulticastStreaming(const Json::Value& in, Json::Value& out) {
    return profileOperation(key(), "trt:StopMulticastStreaming", in, out, __PRETTY_FUNCTION__);
}

}  // namespace RPC::Onvif
