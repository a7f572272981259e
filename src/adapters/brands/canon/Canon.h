// The Canon classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CCanonMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CCanonPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

}  // namespace RPC::HttpRtsp
