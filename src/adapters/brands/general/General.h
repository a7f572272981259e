// "General": any camera that serves RTSP at a URL the host already knows. The host gives the URLs with the
// stream's options; the configuration answers "Base" by whether the camera accepts a connection.
#pragma once

#include <mutex>
#include <string>

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CGeneralMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;

    // "MainUrl", "SubUrl", and "protocol", which becomes the camera's transport byte (2: multicast).
    bool SetGenealRtspUrl(Json::Value& options) override;
    // The main URL for the main stream, the sub URL for any other; refused while it is empty.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The host knows the URL already.

private:
    std::mutex m_mutex;
    std::string m_mainUrl;
    std::string m_subUrl;

    XL_CLOSED_BY_DELETE(CGeneralMediaSession) = default;
};

class CGeneralConfigOprManager final : public Kit::CConfigManager {
public:
    // Asks for "Base" once, as a first test of the camera.
    explicit CGeneralConfigOprManager(CHttpClient& http);

private:
    bool reachable(Json::Value& table);
};

}  // namespace RPC::HttpRtsp
