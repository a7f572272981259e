// The front panel (face board) of a device.
#pragma once

#include "xenolink/Component.h"

namespace Quelto::Comm {

// No device of the library offers a face board: every operation sets the thread's last error to
// kErrorNotSupported and answers false.
class XL_PLATFORM_API IDevFaceBoard : public Component::IUnknown {
public:
    ~IDevFaceBoard() override;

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
};

}  // namespace Quelto::Comm
