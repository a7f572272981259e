// The Xunmei classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CXunMeiMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CXunMeiPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

class CXunMeiEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CXunMeiConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

}  // namespace RPC::HttpRtsp
