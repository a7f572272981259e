// The CPRNC classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"

namespace RPC::HttpRtsp {

class CCPRNCEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CCPRNCConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

}  // namespace RPC::HttpRtsp
