#include "gb28181/components/GB28181VideoTalkPeer.h"

#include <cstdlib>

#include "base/Log.h"
#include "gb28181/components/GB28181Callbacks.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/media/GB28181PortPool.h"
#include "gb28181/media/GB28181RecvTalkThread.h"
#include "gb28181/media/GB28181SocketServer.h"
#include "gb28181/signalling/DeviceManage.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::GB28181 {

using Quelto::Stream::CMediaFrame;

CGB28181VideoTalkPeerManager::CGB28181VideoTalkPeerManager(int, const Quelto::Component::ServerInfo& info)
    : m_serverInfo(info), m_server(std::make_unique<CGB28181UDPServer>()) {
    XL_LOG(kLogDebug, "*********In CGB28181VideoTalkPeerManager *************\n\n");
    m_server->SetTransportType(GB28181SocketServer::kTalkStreamKind);
}

CGB28181VideoTalkPeerManager::~CGB28181VideoTalkPeerManager() = default;

void CGB28181VideoTalkPeerManager::closeBeforeDestruction() {
    std::lock_guard lock(m_controlMutex);
    releaseCall();
}

Quelto::Bascor::CVersion CGB28181VideoTalkPeerManager::getVersion() {
    return Quelto::Component::makeVersion("CGB28181VideoTalkPeerManager", Quelto::Component::Versions::kProtocol);
}

bool CGB28181VideoTalkPeerManager::invite(const char* channel, const Json::Value& options) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181VideoTalkPeerManager::invite", false, [&] {
        std::lock_guard lock(m_controlMutex);
        if (m_call.state() != CGB28181Call::State::idle)
            return true;  // one call at a time; this one goes on as it is
        m_Channel = channel != nullptr ? static_cast<int>(std::strtol(channel, nullptr, 10)) : 0;
        m_talkType = options.isObject() && options["Type"].isString() && options["Type"].asString() == "Broadcast"
                         ? kBroadcast
                         : kTalk;
        auto fail = [this](const char* why) {
            XL_LOG(kLogError, "%s", why);
            releaseCall();
            return false;
        };
        DevicePtr device = findDevice(m_serverInfo.address, m_serverInfo.deviceId);
        if (!device)
            return fail("StartSIPSession failed\n");
        m_port = takeMediaPort();
        if (m_port == 0)
            return false;
        // The socket is open before the INVITE leaves; the device's audio comes to it and ours leaves from it.
        m_deviceIp = device->getDeviceIP();
        m_server->SetDeviceIP(m_deviceIp);
        m_server->SetStreamMode(m_Channel);
        if (m_server->Listen(static_cast<uint16_t>(m_port)) < 0 || !m_server->PostFromOwnSocket())
            return fail("StartSIPSession failed NULL == m_pGB28181SocketServer\n");
        CGB28181UDPServer* server = m_server.get();
        m_call.setAnswerProcedure([server](const CallAnswer& answer) { server->SetAnswerIP(answer.mediaAddress); });

        TalkStreamRequest request;
        request.deviceIp = m_deviceIp;
        request.deviceId = device->getDeviceID();
        request.channelIndex = m_Channel;
        request.receiveAddress = CDeviceManage::instance()->getDeviceServerAddr(request.deviceId);
        request.port = m_port;
        request.audioPort = m_port;
        request.transport = kTransportUdp;
        request.call = &m_call;
        if (handleOperation(m_talkType == kBroadcast ? Op::startBroadcastStream : Op::startTalkStream, request) < 0) {
            XL_LOG(kLogInfo, "startTalkStream failed\n");
            return fail("StartSIPSession failed\n");
        }
        if (!m_call.waitForAnswer(kAnswerWait)) {
            XL_LOG(kLogInfo, "OnInviteRspCallBack[%s] not call\n", m_serverInfo.address.c_str());
            return fail("StartSIPSession failed\n");
        }
        const std::optional<CallAnswer> answer = m_call.answer();
        if (!answer || answer->mediaPort == 0)
            return fail("getDeviceTalkPort error. m_usDevicerecvPort = 0 \n");
        std::lock_guard send(m_sendMutex);
        m_devicePort = answer->mediaPort;
        m_server->StartPost(m_deviceIp, m_devicePort);
        return true;
    });
}

bool CGB28181VideoTalkPeerManager::releaseCall() {
    if (m_procAttached.exchange(false)) {
        GB28181_RecvTalkThread::instance().Pop(m_server.get());
        m_server->DetachTalkFrameProc(CRPCRTPParseHandle::FrameProc(&CGB28181VideoTalkPeerManager::OnTalk, this));
    }
    m_procs.close();  // callbacks that remain have the next call's audio received again
    const bool ended = m_call.hangup();
    {
        std::lock_guard send(m_sendMutex);
        if (m_devicePort != 0)
            m_server->StopPost(m_deviceIp, m_devicePort);
        m_devicePort = 0;
        m_server->Close();
    }
    if (m_port != 0)
        releasePort(m_port);
    m_port = 0;
    return ended;
}

bool CGB28181VideoTalkPeerManager::hangup() {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181VideoTalkPeerManager::hangup", false, [&] {
        std::lock_guard lock(m_controlMutex);
        if (m_call.state() == CGB28181Call::State::idle && m_port == 0) {
            XL_LOG(kLogWarning, "m_bSessionAlive is false\n");
            XL_LOG(kLogError, "StopSIPSession is false\n");
            return false;
        }
        if (!releaseCall()) {
            XL_LOG(kLogError, "StopSIPSession is false\n");
            return false;
        }
        return true;
    });
}

bool CGB28181VideoTalkPeerManager::startRecv(AudioProc proc) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181VideoTalkPeerManager::startRecv", false, [&] {
        std::lock_guard lock(m_controlMutex);
        if (!m_call.isUp()) {
            XL_LOG(kLogError, "startRecv without a call\n");
            return false;
        }
        return startCallback(m_procs, proc);
    });
}

bool CGB28181VideoTalkPeerManager::receiveTalk() {
    if (m_procAttached)
        return true;  // since the call began
    const CRPCRTPParseHandle::FrameProc sink(&CGB28181VideoTalkPeerManager::OnTalk, this);
    if (m_server->AttachTalkFrameProc(sink) < 0) {
        XL_LOG(kLogError, "m_pGB28181SocketServer Attach failed\n");
        return false;
    }
    if (GB28181_RecvTalkThread::instance().Push(m_server.get()) < 0) {
        m_server->DetachTalkFrameProc(sink);
        return false;
    }
    m_procAttached = true;
    return true;
}

bool CGB28181VideoTalkPeerManager::stop(AudioProc proc) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181VideoTalkPeerManager::stop", false, [&] {
        const int remaining = m_procs.stop(proc);
        if (remaining < 0) {
            XL_LOG(kLogError, "isAttached is false\n");
            return false;
        }
        return true;
    });
}

bool CGB28181VideoTalkPeerManager::put(const Quelto::Memory::CPacket& packet) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181VideoTalkPeerManager::put", false, [&] {
        std::lock_guard lock(m_sendMutex);
        if (!packet.valid() || packet.size() == 0) {
            XL_LOG(kLogError, "MediaPacket is unvalid!\n");
            return false;
        }
        if (m_devicePort == 0) {
            XL_LOG(kLogError, "m_pGB28181SocketServer is NULL\n");
            return false;
        }
        CMediaFrame frame(packet);
        frame.setType('A');
        frame.setSequence(m_sequence++);
        CMediaFrame out(CGB28181AudioRTPPacker::kHeaderSize + CGB28181AudioRTPPacker::kMaxFrame);
        if (m_rtpPacker.pack(frame, out) < 0)
            return false;
        m_server->GetPostClient().SendPostData(out.bytes());
        return true;
    });
}

// On the talk pool's thread.
void CGB28181VideoTalkPeerManager::OnTalk(const CMediaFrame& frame) {
    if (!frame.valid())
        XL_LOG(kLogWarning, "CMediaFrame is unvaild\n");
    if (!m_procAttached) {
        XL_LOG(kLogWarning, "m_bProcAttch is not true!\n");
        return;
    }
    m_procs(frame);
}

}  // namespace RPC::GB28181
