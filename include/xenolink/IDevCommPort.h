// A serial port of a device.
#pragma once

#include "xenolink/Component.h"

namespace Quelto::Comm {

// No device of the library offers a serial port: every operation sets the thread's last error to
// kErrorNotSupported and answers false.
class XL_PLATFORM_API IDevCommPort : public Component::IUnknown {
public:
    ~IDevCommPort() override;

    // Reserved, in their order.
    virtual bool reserved1();
    virtual bool reserved2();
    virtual bool reserved3();
    virtual bool reserved4();
    virtual bool reserved5();
    virtual bool reserved6();
    virtual bool reserved7();
    virtual bool reserved8();
    virtual bool reserved9();
    virtual bool reserved10();
    virtual bool reserved11();
};

}  // namespace Quelto::Comm
