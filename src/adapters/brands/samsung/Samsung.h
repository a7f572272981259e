// The Samsung classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

class CSamsungMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CSamsungPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

class CSamsungEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CSamsungConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

class CSamsungDeviceCtrlManager : public Kit::CDeviceControl {
public:
    using CDeviceControl::CDeviceControl;
};

class CSamsungSnapManager : public Kit::CSnapshotManager {
public:
    using CSnapshotManager::CSnapshotManager;
};

}  // namespace RPC::HttpRtsp
