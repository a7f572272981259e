// Shepherd cameras: one RTSP address whose path carries the stream number and the camera's credentials.
#pragma once

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// "/&channel=0;&stream=<0 or 1>;&user=<name>;&pass=<password>;" on the cached RTSP port, whatever the channel.
// The camera takes the credentials only raw in the path, so a name or password with blanks or control
// characters cannot be sent. Its packets reach the wrapper's "$"-framed parse path.
class CShepherdMediaSession final : public Kit::CModelNamingSession {
public:
    using CModelNamingSession::CModelNamingSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.

protected:
    const char* noModelLine() const override { return "CShepherdConfigOprManager::update baseinfo is failed\n"; }

    XL_CLOSED_BY_DELETE(CShepherdMediaSession) = default;
};

}  // namespace RPC::HttpRtsp
