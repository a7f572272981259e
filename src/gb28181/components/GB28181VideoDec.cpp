#include "gb28181/components/GB28181VideoDec.h"

#include "base/Log.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/media/GB28181PortPool.h"
#include "gb28181/media/GB28181SocketServer.h"
#include "gb28181/signalling/DeviceManage.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::GB28181 {

CGB28181IVideoDec::CGB28181IVideoDec(const Quelto::Component::ServerInfo& info, int channel)
    : m_channel(channel), m_serverInfo(info), m_server(std::make_unique<CGB28181UDPServer>()) {}

CGB28181IVideoDec::~CGB28181IVideoDec() {
    XL_LOG(kLogWarning, "%s :%s\n", __FILE__, __PRETTY_FUNCTION__);
    std::lock_guard lock(m_mutex);
    releaseCall();
}

Quelto::Bascor::CVersion CGB28181IVideoDec::getVersion() {
    return Quelto::Component::makeVersion("CGB28181IVideoDec", Quelto::Component::Versions::kProtocol);
}

bool CGB28181IVideoDec::start() {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogInfo, "setOptions options deviceip=%s\n", m_serverInfo.address.c_str());
    if (m_call.isUp())
        return true;
    DevicePtr device = findDevice(m_serverInfo.address, m_serverInfo.deviceId);
    if (!device)
        return false;
    // An offer needs a port (0 would decline the stream): the one we send from.
    m_port = takeMediaPort();
    if (m_port == 0)
        return false;
    if (m_server->Listen(static_cast<uint16_t>(m_port)) < 0 || !m_server->PostFromOwnSocket()) {
        releaseCall();
        return false;
    }
    LiveStreamRequest request;
    request.deviceIp = device->getDeviceIP();
    request.deviceId = device->getDeviceID();
    request.channelIndex = m_channel;
    request.receiveAddress = CDeviceManage::instance()->getDeviceServerAddr(request.deviceId);
    request.receivePort = m_port;
    request.transport = kTransportUdp;
    request.decoderFlag = 1;
    request.call = &m_call;
    if (handleOperation(Op::startLiveStream, request) < 0) {
        XL_LOG(kLogError, "startLiveStream failed\n");
        releaseCall();
        return false;
    }
    XL_LOG(kLogInfo, "NVD deviceip=%s\n", request.deviceIp.c_str());
    if (!m_call.waitForAnswer(kAnswerWait)) {
        XL_LOG(kLogError, "INVITE NO respone\n");
        releaseCall();
        return false;
    }
    const std::optional<CallAnswer> answer = m_call.answer();
    m_nvdPort = answer ? answer->mediaPort : 0;
    XL_LOG(kLogInfo, "m_sNVDrecvPort=%d\n", m_nvdPort);
    m_deviceIp = request.deviceIp;
    if (m_nvdPort == 0 || m_server->StartPost(m_deviceIp, m_nvdPort) < 0) {
        XL_LOG(kLogError, "NULL == m_pGB28181SocketServer\n");
        releaseCall();
        return false;
    }
    return true;
}

// Everything goes, whether or not the device is still registered: the BYE, the destination, the port it
// named for the channel, our socket and port.
void CGB28181IVideoDec::releaseCall() {
    const std::string channelId = m_call.channelId();
    const DevicePtr device = m_call.device();
    m_call.hangup();
    if (device && !channelId.empty())
        device->SetPostPortBySdp(channelId, 0);
    if (m_nvdPort != 0)
        m_server->StopPost(m_deviceIp, m_nvdPort);
    m_nvdPort = 0;
    m_server->Close();
    if (m_port != 0)
        releasePort(m_port);
    m_port = 0;
}

bool CGB28181IVideoDec::stop() {
    std::lock_guard lock(m_mutex);
    releaseCall();
    return true;
}

bool CGB28181IVideoDec::putPacket(Quelto::Memory::CPacket& packet) {
    if (!findDevice(m_serverInfo.address, m_serverInfo.deviceId))
        return false;
    std::lock_guard lock(m_mutex);
    if (!packet.valid() || packet.size() == 0 || m_server->GetPostClient().PostNodeCount() == 0)
        return false;
    const int sent = m_server->GetPostClient().SendPostData(packet.bytes());
    if (sent < 0) {
        XL_LOG(kLogError, "SendPostData failed! rtn=%d\n", sent);
        return false;
    }
    return true;
}

}  // namespace RPC::GB28181
