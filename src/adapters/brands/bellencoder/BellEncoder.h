// BellEncoder video encoders: one stream, "/cam/realmonitor?channel=1&subtype=00" on the cached RTSP port.
#pragma once

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CBellEncoderMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    // Refuses every stream but the main one. A record that asks for a transport these encoders lack is set to
    // UDP, for every later stream of the device.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CBellEncoderMediaSession) = default;
};

}  // namespace RPC::HttpRtsp
