// Aphd cameras: one RTSP URL on port 554 that carries the stream type and the credentials in its path.
#pragma once

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// "rtsp://address:554/type=0&id=1&user=U&password=P" ("type=1" for the extra stream, no type segment for
// stream type 2); the main stream and type 2 over TCP, the extra stream over UDP. Stream types above 2, and
// credentials with blanks or control characters, are refused.
class CAphdMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CAphdMediaSession) = default;
};

}  // namespace RPC::HttpRtsp
