#include "gb28181/components/GB28181StreamSource.h"

#include "base/Log.h"
#include "gb28181/components/GB28181Callbacks.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/media/GB28181PortPool.h"
#include "gb28181/media/GB28181StreamReceiver.h"
#include "gb28181/signalling/DeviceManage.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::GB28181 {

using Quelto::Stream::CMediaFrame;

CGB28181StreamSourceManager::CGB28181StreamSourceManager(int localChannel, int channel,
                                                         const Quelto::Component::ServerInfo& info,
                                                         Quelto::Stream::StreamType type, const std::string& protocol)
    : m_Channel(channel), m_iLocalChannel(localChannel), m_streamType(type), m_protocol(protocol), m_serverInfo(info) {
    XL_LOG(kLogWarning, "m_iLocalChannel:%d,m_Channel = %d,StreamType:%d,Protocol:%s,this=0x%p,loginSession=%x\n",
           m_iLocalChannel, m_Channel, static_cast<int>(m_streamType), m_protocol.c_str(), static_cast<void*>(this),
           m_serverInfo.loginSession);
}

CGB28181StreamSourceManager::~CGB28181StreamSourceManager() {
    XL_LOG(kLogWarning, "~CGB28181StreamSourceManager called this=0x%p\n", static_cast<void*>(this));
}

Quelto::Bascor::CVersion CGB28181StreamSourceManager::getVersion() {
    return Quelto::Component::makeVersion("CGB28181StreamSourceManager", Quelto::Component::Versions::kProtocol);
}

bool CGB28181StreamSourceManager::getChannel(int& channel) {
    channel = m_Channel;
    XL_LOG(kLogInfo, "getChannel=%d\n", channel);
    return true;
}

bool CGB28181StreamSourceManager::getStreamType(int& type) {
    type = static_cast<int>(m_streamType);
    XL_LOG(kLogInfo, "getStreamType=%d\n", type);
    return true;
}

// The main-stream source of the channel, which the client owns; the extra stream is the main stream.
Quelto::Stream::IStreamSource* CGB28181StreamSourceManager::mainStream() {
    Quelto::Component::ServerInfo info = m_serverInfo;
    info.loginSession = 0;
    Quelto::Component::TComPtr<Quelto::Stream::IStreamSource> source;
    Quelto::Component::createComponentObject(source, m_Channel, Quelto::Media::kStreamMain,
                                             Quelto::Component::ClassID("GB28181.MediaRealStream"), info);
    // The client owns the source and outlives this call; the reference only counts.
    return source.get();
}

bool CGB28181StreamSourceManager::start(const FrameProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181StreamSourceManager::start", false, [&] {
        XL_LOG(kLogInfo, "StreamRecvIp=%s\n", CDeviceManage::instance()->getServerIP().c_str());
        // An extra-stream source holds nothing of its own, so it takes no lock.
        if (m_streamType == Quelto::Media::kStreamExtra) {
            Quelto::Stream::IStreamSource* main = mainStream();
            XL_LOG(kLogInfo, "start extra IStreamSource=%p,m_Channel=%d\n", static_cast<void*>(main), m_Channel);
            if (main == nullptr) {
                XL_LOG(kLogError, "pIStreamSource for start extra IStreamSource is NULL\n");
                return false;
            }
            return main->start(proc);
        }
        // Attached before the stream opens, so that the first frames reach it.
        return startCallback(m_frames, proc);
    });
}

bool CGB28181StreamSourceManager::openStream() {
    if (!getFreePortPair(kMediaPortLow, kMediaPortHigh, m_rtpPort, m_rtcpPort)) {
        XL_LOG(kLogError, "getFreePortPair failed rtpPort =%d rtcpPort = %d\n", 0, 0);
        return false;
    }
    auto fail = [this](const char* why) {
        XL_LOG(kLogError, "%s", why);
        closeStream();
        return false;
    };
    DevicePtr device = findDevice(m_serverInfo.address, m_serverInfo.deviceId);
    if (!device)
        return fail("StartSIPSession failed\n");
    // The receiver listens before the INVITE leaves, so that nothing the device sends first is lost.
    m_receiver = CGB28181StreamReceiver::create({.rtpPort = static_cast<uint16_t>(m_rtpPort),
                                                 .rtcpPort = static_cast<uint16_t>(m_rtcpPort),
                                                 .deviceIp = device->getDeviceIP(),
                                                 .channel = m_Channel});
    if (m_receiver == nullptr)
        return fail("StartSIPSession failed NULL == m_pGB28181SocketServer\n");
    if (m_receiver->attach(CGB28181StreamReceiver::FrameProc(&CGB28181StreamSourceManager::OnMonitor, this)) < 0)
        return fail("m_pGB28181SocketServer Attach failed\n");
    CGB28181StreamReceiver* receiver = m_receiver.get();
    m_call.setAnswerProcedure([receiver](const CallAnswer& answer) {
        receiver->setAnswer(answer.mediaAddress, answer.mediaPort, answer.ssrc);
    });
    // The device hung up: the callbacks hear it as they would hear silence, without the minute's wait.
    m_call.setHangupProcedure([receiver] { receiver->streamLost(); });

    LiveStreamRequest request;
    request.deviceIp = device->getDeviceIP();
    request.deviceId = device->getDeviceID();
    request.channelIndex = m_Channel;
    request.receiveAddress = CDeviceManage::instance()->getDeviceServerAddr(request.deviceId);
    request.receivePort = m_rtpPort;
    request.transport = kTransportUdp;
    request.call = &m_call;
    if (handleOperation(Op::startLiveStream, request) < 0) {
        XL_LOG(kLogInfo, "startLiveStream failed\n");
        return fail("StartSIPSession failed\n");
    }
    if (!m_call.waitForAnswer(kAnswerWait)) {
        XL_LOG(kLogInfo, "OnInviteRspCallBack[%s] not call\n", m_serverInfo.address.c_str());
        return fail("StartSIPSession failed\n");
    }
    return true;
}

// Everything goes, whatever state the call is in: the BYE when a dialog is up (an answer that comes later is
// ended by the call handler), the receiver once no frame of it runs any more, and the ports.
bool CGB28181StreamSourceManager::closeStream() {
    m_call.hangup();
    if (m_receiver != nullptr) {
        m_receiver->detach(CGB28181StreamReceiver::FrameProc(&CGB28181StreamSourceManager::OnMonitor, this), true);
        m_receiver.reset();
    }
    if (m_rtpPort != 0)
        releasePort(m_rtpPort);
    if (m_rtcpPort != 0)
        releasePort(m_rtcpPort);
    m_rtpPort = m_rtcpPort = 0;
    return true;
}

bool CGB28181StreamSourceManager::stop(const FrameProc& proc) {
    if (m_streamType == Quelto::Media::kStreamExtra) {
        Quelto::Stream::IStreamSource* main = mainStream();
        XL_LOG(kLogInfo, "stop extra IStreamSource=%p,m_Channel=%d\n", static_cast<void*>(main), m_Channel);
        if (main == nullptr) {
            XL_LOG(kLogError, "pIStreamSource for stop extra IStreamSource is NULL\n");
            return false;
        }
        return main->stop(proc);
    }
    if (m_stops.stop([&] { return m_frames.stop(proc); }) == Quelto::Bascor::kSignalNotAttached) {
        XL_LOG(kLogError, "isAttached is false\n");
        return false;
    }
    return true;
}

// On the receiver's thread. An empty frame tells the callbacks that the stream stopped; the host decides.
void CGB28181StreamSourceManager::OnMonitor(const CMediaFrame& frame) {
    if (!frame.valid())
        XL_LOG(kLogWarning, "CMediaFrame is unvaild\n");
    m_frames(frame);
}

}  // namespace RPC::GB28181
