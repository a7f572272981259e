// The Yaan classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CYaanMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CYaanPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

class CYaanEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

}  // namespace RPC::HttpRtsp
