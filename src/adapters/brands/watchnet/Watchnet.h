// The Watchnet classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CWatchnetMediaSession : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
};

class CWatchnetEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CWatchnetConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

}  // namespace RPC::HttpRtsp
