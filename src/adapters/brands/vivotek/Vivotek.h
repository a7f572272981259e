// Vivotek cameras: the main stream on "/live4.sdp" and the extra stream on "/live.sdp", on channel 0 only. No
// factory offers the session; the managers make it for the name "Vivotek".
#pragma once

#include <optional>

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CVivotekMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.

    XL_CLOSED_BY_DELETE(CVivotekMediaSession) = default;
};

}  // namespace RPC::HttpRtsp
