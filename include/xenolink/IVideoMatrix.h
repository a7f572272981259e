// The video matrix switch of a device.
#pragma once

#include "xenolink/Component.h"

namespace Quelto::Comm {

// No device of the library offers a video matrix: every operation sets the thread's last error to
// kErrorNotSupported and answers false.
class XL_PLATFORM_API IVideoMatrix : public Component::IUnknown {
public:
    ~IVideoMatrix() override;

    // Reserved, in their order.
    virtual bool reserved1();
    virtual bool reserved2();
    virtual bool reserved3();
    virtual bool reserved4();
    virtual bool reserved5();
};

}  // namespace Quelto::Comm
