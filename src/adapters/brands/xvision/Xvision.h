// The Xvision classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CXvisionMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CXvisionPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

class CXvisionEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CXvisionConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

}  // namespace RPC::HttpRtsp
