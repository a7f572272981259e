// The rain brush (wiper) of a device.
#pragma once

#include "xenolink/Component.h"

namespace Quelto::Comm {

// No device of the library offers a rain brush here (a wiper is an auxiliary output of IPtz): every operation
// sets the thread's last error to kErrorNotSupported and answers false.
class XL_PLATFORM_API IRainBrush : public Component::IUnknown {
public:
    ~IRainBrush() override;

    // Reserved, in their order.
    virtual bool reserved1();
    virtual bool reserved2();
};

}  // namespace Quelto::Comm
