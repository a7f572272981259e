#include "gb28181/components/GB28181Murrel.h"

#include "base/Log.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::GB28181 {

CGB28181Murrel::CGB28181Murrel(std::string deviceIp, std::string deviceId, int channel)
    : m_deviceIp(std::move(deviceIp)), m_deviceId(std::move(deviceId)), m_channel(channel) {}

void CGB28181Murrel::destroy() {}

Quelto::Bascor::CVersion CGB28181Murrel::getVersion() {
    return Quelto::Component::makeVersion("GB28181IMurrel", Quelto::Component::Versions::kProtocol);
}

bool CGB28181Murrel::reboot() {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181Murrel::reboot", false, [&] {
        DeviceCmdRequest request;
        request.deviceIp = m_deviceIp;
        request.deviceId = m_deviceId;
        request.channelIndex = m_channel;
        request.command = "Boot";
        if (handleOperation(Op::deviceReboot, request) < 0) {
            XL_LOG(kLogWarning, "rebootHandler failed\n");
            return false;
        }
        return true;
    });
}

}  // namespace RPC::GB28181
