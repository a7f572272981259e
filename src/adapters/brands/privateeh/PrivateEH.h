// PrivateEH cameras: one H.264 stream on port 554, the same for the main and the extra stream.
#pragma once

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// "rtsp://address:554/h264" with GET_PARAMETER keep-alives; a stream type above 1 is refused.
class CPrivateEHMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CPrivateEHMediaSession) = default;
};

}  // namespace RPC::HttpRtsp
