#include "adapters/brands/acti/ACTi.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CACTiConfigOprManager";

}  // namespace

CACTiConfigOprManager::CACTiConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) { return readBase(t); });
    alias("ALL", "Base");
    refuse("Capability");
    refuse("Encode");
    refuseUsualWithMember();
    Json::Value scratch;
    if (getConfig("Base", scratch))
        XL_LOG(kLogError, "get Encode information failed\n");
    else
        XL_LOG(kLogError, "constructor:get Base Config failed!\n");
}

unsigned CACTiConfigOprManager::portOf(const std::string& body) {
    const size_t first = body.find('\'');
    if (first == std::string::npos) {
        if (!body.empty())
            XL_LOG(kLogError, "set streaming method falied!\n");
        return Kit::kDefaultRtspPort;
    }
    const size_t last = body.rfind('\'');
    const std::string text = last > first ? body.substr(first + 1, last - first - 1) : body.substr(first + 1);
    const long long port = Kit::leadingNumber(text).value_or(0);
    XL_LOG(kLogInfo, "CACTiConfigOprManager: RTSP port %lld\n", port);
    return port >= 1 && port <= 65535 ? static_cast<unsigned>(port) : Kit::kDefaultRtspPort;
}

bool CACTiConfigOprManager::readBase(Json::Value&) {
    // The adapter streams one H.264 picture.
    if (!Kit::cgiCommand(camera(), Kit::Query("/cgi-bin/cmd/encoder?VIDEO_STREAM=SINGLE&MEDIA=1&VIDEO_ENCODER=H264"),
                         kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "send http request about setConfigEncode failed!\n");
        XL_LOG(kLogError, "set SingleStream failed\n");
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    // The camera's answers to these two count whatever their status.
    if (!Kit::cgiCommand(camera(), Kit::Query("/cgi-bin/cmd/system?V2_STREAMING_METHOD=3"), kWho,
                         Kit::ReplyPolicy::anyStatus)) {
        XL_LOG(kLogError, "set streaming translate method falied!\n");
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    const auto reply =
        Kit::cgiCall(camera(), Kit::Query("/cgi-bin/cmd/system?V2_PORT_RTSP"), kWho, Kit::ReplyPolicy::anyStatus);
    if (!reply) {
        XL_LOG(kLogError, "query rtsp port falied! using port from GUI!\n");
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    Json::Value service;
    camera().cache().GetStreamServiceInfo(service);
    if (!service.isObject())
        service = Json::Value(Json::objectValue);
    service["Enable"] = true;
    service["Authorization"] = true;
    service["RtspPort"] = portOf(reply->body);
    service["RtpOverType"] = "RTP Over UDP";
    if (!camera().cache().UpdateStreamServiceInfo(service)) {
        XL_LOG(kLogError, "getStreamServiceInformation is failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
