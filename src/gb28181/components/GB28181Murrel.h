// Device control of a GB/T 28181 device: a reboot (TeleBoot) is all the protocol offers.
#pragma once

#include <string>

#include "xenolink/IMurrel.h"

namespace RPC::GB28181 {

class CGB28181Murrel final : public Quelto::Manager::IMurrel {
public:
    CGB28181Murrel(std::string address, std::string deviceId, int channel);

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // True when the command left for the device.
    bool reboot() override;

private:
    const int m_channel;
    const std::string m_address;
    const std::string m_deviceId;
};

}  // namespace RPC::GB28181
