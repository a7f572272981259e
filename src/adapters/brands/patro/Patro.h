// The Patro classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CPatroMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CPatroEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

}  // namespace RPC::HttpRtsp
