// The alarm inputs and outputs of a device.
#pragma once

#include "xenolink/Component.h"

namespace Quelto::Comm {

// No device of the library offers its alarm inputs and outputs here (alarms reach the host through
// IEventManager): every operation sets the thread's last error to kErrorNotSupported and answers false.
class XL_PLATFORM_API IAlarm : public Component::IUnknown {
public:
    ~IAlarm() override;

    // Reserved, in their order.
    virtual bool reserved1();
    virtual bool reserved2();
    virtual bool reserved3();
    virtual bool reserved4();
    virtual bool reserved5();
    virtual bool reserved6();
    virtual bool reserved7();
};

}  // namespace Quelto::Comm
