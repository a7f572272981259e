// Baokang encoders: "/h264" for every stream, on the RTSP port of the host's record.
#pragma once

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CBaokangMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    // The port is the record's RTSP port, 554 when that is 0; the device cache is not asked.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CBaokangMediaSession) = default;
};

}  // namespace RPC::HttpRtsp
