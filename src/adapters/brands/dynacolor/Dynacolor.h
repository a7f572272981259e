// The Dynacolor classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

class CDynacolorEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CDynacolorConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

class CDynacolorDeviceCtrlManager : public Kit::CDeviceControl {
public:
    using CDeviceControl::CDeviceControl;
};

class CDynacolorPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

}  // namespace RPC::HttpRtsp
