// The Panasonic classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

class CPanasonicMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CPanasonicPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

class CPanasonicEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CPanasonicConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

class CPanasonicDeviceCtrlManager : public Kit::CDeviceControl {
public:
    using CDeviceControl::CDeviceControl;
};

class CPansonicSnapManager : public Kit::CSnapshotManager {
public:
    using CSnapshotManager::CSnapshotManager;
};

}  // namespace RPC::HttpRtsp
