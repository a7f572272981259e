// LG cameras: "Master-0" and "Slave-0" on the RTSP port of the device cache.
#pragma once

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// The main stream plays "/Master-0" and the extra stream "/Slave-0"; another stream type plays the bare
// address and port. The wrapper's keep-alive is left as it is.
class CLGMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CLGMediaSession) = default;
};

}  // namespace RPC::HttpRtsp
