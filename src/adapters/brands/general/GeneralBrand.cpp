#include "adapters/brands/Brands.h"
#include "adapters/brands/general/General.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "base/Network.h"
#include "base/Url.h"

namespace RPC::HttpRtsp {

namespace {

// The camera's URL must accept a connection within this long.
constexpr int kReachableWaitUs = 3000000;
constexpr uint8_t kMulticast = 2;

}  // namespace

bool CGeneralMediaSession::SetGenealRtspUrl(Json::Value& options) {
    if (!options.isObject())
        return true;
    std::lock_guard lock(m_mutex);
    if (options["MainUrl"].isString())
        m_mainUrl = options["MainUrl"].asString();
    if (options["SubUrl"].isString())
        m_subUrl = options["SubUrl"].asString();
    if (options["protocol"].isIntegral()) {
        const int protocol = options["protocol"].asInt();
        camera().http().setSocketType(static_cast<uint8_t>(protocol));
        XL_LOG(kLogInfo, "SetRtspProtocol: protocol[%d]!\n", protocol);
    }
    return true;
}

std::optional<Kit::StreamTarget> CGeneralMediaSession::target(const Kit::Camera& camera, unsigned) {
    if (streamType() > Quelto::Media::kStreamExtra)
        XL_LOG(kLogError, "CGeneralMediaSession's streamType is error\n");
    std::string url;
    {
        std::lock_guard lock(m_mutex);
        url = streamType() == Quelto::Media::kStreamMain ? m_mainUrl : m_subUrl;
    }
    if (url.empty()) {
        XL_LOG(kLogError, streamType() == Quelto::Media::kStreamMain
                              ? "CGeneralMediaSession::CreatStreamUrl:oriental main stream url is nil!!!\n"
                              : "CGeneralMediaSession::CreatStreamUrl:oriental extra stream url is nil!!!\n");
        return std::nullopt;
    }
    XL_LOG(kLogInfo, "CreatStreamUrl: stream[%d] url[%s]\n", static_cast<int>(streamType()),
           RPC::urlForLog(url).c_str());
    const bool multicast = camera.server().socketType == kMulticast;
    if (multicast)
        XL_LOG(kLogInfo, "Set CLIENT_OPTION_MULTICAST_MODE\n");
    return Kit::StreamTarget{.url = url, .transport = multicast ? 1 : 0, .multicast = multicast};
}

CGeneralConfigOprManager::CGeneralConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& table) { return reachable(table); });
    alias("ALL", "Base");
    Json::Value scratch;
    if (!getConfig("Base", scratch))
        XL_LOG(kLogError, "CGeneralConfigOprManager::CGeneralConfigOprManager():getConfig() Failed! \n");
}

bool CGeneralConfigOprManager::reachable(Json::Value&) {
    XL_LOG(kLogInfo, "getConfig base,begin connect the server\n");
    const std::string url = camera().server().url;
    if (url.empty())
        return false;
    XL_LOG(kLogInfo, "strSrcUrl=%s\n", RPC::urlForLog(url).c_str());
    // The splitters drop user information and give 554 to an "rtsp://" URL without a port.
    std::string path, host;
    int port = 0;
    if (!RPC::splitRtspUrl(url, path, host, port) && !RPC::splitHttpUrl(url, path, host, port)) {
        XL_LOG(kLogError, "parse Url failed\n");
        return false;
    }
    if (port <= 0 || port > 65535 ||
        !RPC::connectServer(host.c_str(), static_cast<unsigned short>(port), kReachableWaitUs)) {
        XL_LOG(kLogError, "connect the server failed\n");
        return false;
    }
    return true;
}

const Kit::BrandRow& generalBrand() {
    static const Kit::BrandRow row{
        .name = "General",
        .factories = {Kit::Factory::config, Kit::Factory::userManager, Kit::Factory::recordedStream},
        .session = &Kit::sessionOf<CGeneralMediaSession>,
        .config = Kit::configOf<CGeneralConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
