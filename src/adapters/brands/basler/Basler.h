// Basler cameras: "/h264" on the camera's default RTSP port, the main stream with the query "?streame=0" that
// these cameras have always been sent, the extra one with "?stream=1".
#pragma once

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CBaslerMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    // The URL names no port, so the cached one goes unused.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CBaslerMediaSession) = default;
};

}  // namespace RPC::HttpRtsp
