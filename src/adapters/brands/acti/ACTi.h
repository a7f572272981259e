// The ACTi classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CACTiMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CACTiPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

class CACTiConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

}  // namespace RPC::HttpRtsp
