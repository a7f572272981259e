// Device control of a GB/T 28181 device: a remote reboot (TeleBoot) is all that the protocol offers here;
// every other operation answers "not supported".
#pragma once

#include <string>

#include "xenolink/IMurrel.h"

namespace RPC::GB28181 {

class CGB28181Murrel final : public Quelto::Manager::IMurrel {
public:
    CGB28181Murrel(std::string deviceIp, std::string deviceId, int channel);

    // The client owns the object: destroy does nothing.
    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    // True when the reboot command left for the device.
    bool reboot() override;

private:
    const std::string m_deviceIp;
    const std::string m_deviceId;
    const int m_channel;
};

}  // namespace RPC::GB28181
