// The CPKNC classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

class CCPKNCMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CCPKNCPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

class CCPKNCEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CCPKNCConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

class CCPKNCVideoTalkPeer : public Kit::CTalkPeer {
public:
    using CTalkPeer::CTalkPeer;
};

}  // namespace RPC::HttpRtsp
