// The AXIS classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

class CAXISMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CAXISPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

class CAXISEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CAXISConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

class CAXISDeviceCtrlManager : public Kit::CDeviceControl {
public:
    using CDeviceControl::CDeviceControl;
};

}  // namespace RPC::HttpRtsp
