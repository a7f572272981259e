// Navigation from a device to its communication components: PTZ, serial ports and the other peripherals.
#pragma once

#include "xenolink/Component.h"

namespace Quelto::Comm {

class IDevCommPort;
class IDevFaceBoard;
class IPtz;
class IAlarm;
class IRainBrush;
class IVideoMatrix;
// Declared for the host framework; no device of the library has one.
class ICommPort;

// Every operation is answered by the component that offers the interface; there is no default. Each returns
// the component, owned by the device's client, or null when the device has none.
class XL_PLATFORM_API IComm : public Component::IUnknown {
public:
    ~IComm() override;

    // Serial port `index`.
    virtual IDevCommPort* getCommDevice(int index) = 0;
    virtual IDevFaceBoard* getFaceBoardDevice() = 0;
    virtual ICommPort* getCommPort() = 0;
    // The PTZ of `channel`; a device may answer the same object for every channel.
    virtual IPtz* getPtz(int channel) = 0;
    virtual IAlarm* getAlarm() = 0;
    virtual IRainBrush* getRainBrush() = 0;
    virtual IVideoMatrix* getVideoMatrix() = 0;
};

}  // namespace Quelto::Comm
