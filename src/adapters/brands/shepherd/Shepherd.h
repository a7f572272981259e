// Shepherd cameras: one RTSP address whose path carries the stream number and the camera's credentials.
#pragma once

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// "/&channel=0;&stream=<0 or 1>;&user=<name>;&pass=<password>;" on the cached RTSP port, whatever the channel.
// The camera takes the credentials only raw in the path, so a name or password with blanks or control
// characters cannot be sent. Its packets reach the wrapper's "$"-framed parse path.
class CShepherdMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.
    // The model name that the device cache holds for the camera; false while none is stored.
    // Hiding the base's table overload is meant: it is private, and the host reaches it through the base.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    bool GetManuFactoryModel(std::string& model);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
};

}  // namespace RPC::HttpRtsp
