// Device controls, each one MESSAGE with a MANSCDP Control body: a PTZ command to a channel ("ptzControl", the
// sixteen hexadecimal digits that the PTZ component composed, placed unchanged), a remote reboot
// ("deviceReboot") and an auxiliary switch ("deviceControl"). The device's answer is taken and ignored by the
// device-configuration handler; the controls say only whether the MESSAGE left.
#pragma once

#include <string>

#include "gb28181/signalling/IOBject.h"
#include "gb28181/signalling/Records.h"

namespace RPC::GB28181 {

class CDeviceCtrMsgHandler : public CIOBject {
public:
    // 0 sent, -1 not: no device, a channel index outside its list, or a send that failed.
    int ptzControlHandler(const DeviceCmdRequest& request);
    int rebootHandler(const DeviceCmdRequest& request);
    int controlDeviceHandler(const DeviceControlRequest& request);

    static std::string buildPtzCtrPduContent(const std::string& targetId, const std::string& ptzCommand);
    static std::string buildRebootContent(const std::string& deviceId);
    static std::string buildDeviceControlContent(const std::string& deviceId, const std::string& auxiliaryId,
                                                 const std::string& auxiliaryCommand);
};

}  // namespace RPC::GB28181
