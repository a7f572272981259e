// One camera as the brand objects see it: its shared HTTP client and what the device cache holds of it. Every
// value is read at each use, so what another object of the same camera stored since is taken into account.
#pragma once

#include <optional>
#include <string>

#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "xenolink/ServerInfo.h"

class CHttpClient;

namespace RPC::HttpRtsp::Kit {

inline constexpr unsigned kDefaultRtspPort = 554;

class Camera {
public:
    explicit Camera(CHttpClient& http) : m_http(&http) {}

    CHttpClient& http() const { return *m_http; }
    // A copy of the host's record (a brand may have corrected its transport byte).
    Quelto::Component::ServerInfo server() const;
    std::string address() const;
    int port() const;
    std::string user() const;
    std::string password() const;
    // What a request's Host header names: the camera's address, with the port (its HTTP port unless given) when
    // that is not 80.
    std::string authority(int port = 0) const;

    // The cache entry of this camera, keyed by its address.
    CHttpRtspDeviceBaseInfo& cache() const;
    // The cached "ModelName"; nothing while none is stored.
    std::optional<std::string> model() const;
    // The cached "RtspPort"; 554 when none, 0 or outside 1 to 65535 is stored.
    unsigned rtspPort() const;
    // The local address of the route to the camera: what it is told to push to. Empty when the camera
    // cannot be reached.
    std::string localAddress() const;

private:
    CHttpClient* m_http;
};

}  // namespace RPC::HttpRtsp::Kit
