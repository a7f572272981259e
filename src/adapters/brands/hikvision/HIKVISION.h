// HIKVISION cameras over their RTSP interface: "/h264/ch1/main" and "/h264/ch1/sub" on the cached RTSP port.
#pragma once

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// A stream type other than main or extra is logged and played without a path.
class CHiKVisionMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CHiKVisionMediaSession) = default;
};

}  // namespace RPC::HttpRtsp
