// Navigation from a device to its managers.
#pragma once

#include "xenolink/Component.h"

namespace Quelto::Manager {

class IConfigManager;
class IEventManager;
class IMurrel;
class IUpgrader;
class IUserManager;
// Declared for the host framework; no device of the library has them.
class ILog;
class IConsole;
class ILocales;

// Every operation is answered by the component that offers the interface; there is no default. Each returns
// the manager, owned by the device's client, or null when the device has none.
class XL_PLATFORM_API IManager : public Component::IUnknown {
public:
    ~IManager() override;

    virtual IConfigManager* getConfigManager() = 0;
    virtual ILog* getLog() = 0;
    virtual IEventManager* getEventManager() = 0;
    virtual IUserManager* getUserManager() = 0;
    virtual IMurrel* getMurrel() = 0;
    virtual IUpgrader* getUpgrader() = 0;
    virtual IConsole* getConsole() = 0;
    virtual ILocales* getLocales() = 0;
};

}  // namespace Quelto::Manager
