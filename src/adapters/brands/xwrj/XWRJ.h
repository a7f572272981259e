// XWRJ cameras: both streams on port 7070, with no path.
#pragma once

#include <optional>

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CXWRJMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    // rtsp://address:7070 whatever port is cached. A transport byte above 2 in the camera's record is set to 1
    // (UDP) for every user of the record.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.

    XL_CLOSED_BY_DELETE(CXWRJMediaSession) = default;
};

}  // namespace RPC::HttpRtsp
