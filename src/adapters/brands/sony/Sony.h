// The Sony classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

class CSonyMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CSonyPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

class CSonyEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CSonyConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

class CSonyDeviceCtrlManager : public Kit::CDeviceControl {
public:
    using CDeviceControl::CDeviceControl;
};

}  // namespace RPC::HttpRtsp
