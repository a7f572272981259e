// The SANYO classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CSANYOMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CSANYOPtzCtrl : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;
};

class CSANYOConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

}  // namespace RPC::HttpRtsp
