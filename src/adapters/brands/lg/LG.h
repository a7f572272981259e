// The LG classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CLGMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

}  // namespace RPC::HttpRtsp
