#include "gb28181/components/GB28181MediaFileReader.h"

#include "base/Log.h"
#include "gb28181/components/GB28181RecordingStream.h"
#include "gb28181/media/GB28181PortPool.h"
#include "gb28181/media/GB28181SocketServer.h"
#include "gb28181/media/GB28181StreamProcessManager.h"
#include "gb28181/signalling/DeviceManage.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::GB28181 {

using Quelto::Stream::CMediaFrame;

CGB28181IMediaFileReader::CGB28181IMediaFileReader(Quelto::Component::ServerInfo info, std::string address, int)
    : m_serverInfo(std::move(info)), m_address(std::move(address)) {}

CGB28181IMediaFileReader::~CGB28181IMediaFileReader() {
    XL_LOG(kLogWarning, "~CGB28181IMediaFileReader called\n");
    std::lock_guard lock(m_mutex);
    close();
}

Quelto::Bascor::CVersion CGB28181IMediaFileReader::getVersion() {
    return Quelto::Component::makeVersion("CGB28181IMediaFileReader", Quelto::Component::Versions::kProtocol);
}

bool CGB28181IMediaFileReader::attach(const FrameProc& proc) {
    if (m_procs.isAttached(proc)) {
        XL_LOG(kLogInfo, "proc =%p is alredy att\n", static_cast<const void*>(&proc));
        return true;
    }
    const int attached = m_procs.attach(proc);
    if (attached < 0)
        XL_LOG(kLogWarning, "attach is failed, iRet:%d \n", attached);
    return attached >= 0;
}

bool CGB28181IMediaFileReader::detach(const FrameProc& proc, int) {
    const int remaining = m_procs.detach(proc, true);
    if (remaining < 0 && remaining != Quelto::Bascor::kSignalNotAttached)
        XL_LOG(kLogWarning, "detach error iRet=%d\n", remaining);
    return true;
}

bool CGB28181IMediaFileReader::setTimeRange(const Quelto::Bascor::CTime& start, const Quelto::Bascor::CTime& end) {
    std::lock_guard lock(m_mutex);
    m_start = start.makeTime();
    m_end = end.makeTime();
    return true;
}

bool CGB28181IMediaFileReader::setSpeed(float speed) {
    std::lock_guard lock(m_mutex);
    m_speed = speed;
    return true;
}

bool CGB28181IMediaFileReader::start(const char*, const Json::Value& options) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IMediaFileReader::start", false, [&] {
        XL_LOG(kLogInfo, "StreamRecvIp=%s\n", CDeviceManage::instance()->getServerIP().c_str());
        std::lock_guard lock(m_mutex);
        if (m_server) {
            XL_LOG(kLogError, "a download is open; stop it first\n");
            return false;
        }
        if (options.isObject() && options.isMember("RemoteChan")) {
            if (!options["RemoteChan"].isUInt() || options["RemoteChan"].asUInt() > INT32_MAX) {
                XL_LOG(kLogError, "RemoteChan is no channel\n");
                return false;
            }
            m_channel = static_cast<int>(options["RemoteChan"].asUInt());
        }
        // The record's transport flag: nonzero asks the device for RTP over UDP, zero over TCP to our listener.
        if (m_serverInfo.socketType != 0)
            m_server = std::make_unique<CGB28181UDPServer>();
        else
            m_server = std::make_unique<CGB28181TCPServer>();
        // A start that fails or throws from here on leaves no half-open download behind, which would refuse the
        // next start.
        struct CloseUnlessOpened {
            CGB28181IMediaFileReader& reader;
            bool opened = false;
            ~CloseUnlessOpened() {
                if (!opened)
                    reader.close();
            }
        } guard{*this};
        m_call.setEndProcedure([this] { onEnd(); });
        const RecordingStream recording{
            .operation = Op::startRecDown,
            .channel = std::max(m_channel.load(), 0),
            .start = m_start,
            .end = m_end,
            .frames = CRPCRTPParseHandle::FrameProc(&CGB28181IMediaFileReader::onMediaFrame, this)};
        guard.opened = openRecordingStream(m_serverInfo, *m_server, m_call, m_port, recording);
        return guard.opened;
    });
}

// Everything goes: the BYE when a dialog is up, the server, the port.
void CGB28181IMediaFileReader::close() {
    m_call.hangup();
    if (m_server) {
        GB28181StreamProcessManager::instance().DecTask(m_server.get());
        m_server->DetachFrameProc(CRPCRTPParseHandle::FrameProc(&CGB28181IMediaFileReader::onMediaFrame, this));
        m_server.reset();
    }
    if (m_port != 0)
        releasePort(m_port);
    m_port = 0;
}

bool CGB28181IMediaFileReader::stop() {
    XL_LOG(kLogInfo, "stop called\n");
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogInfo, "m_pGB28181SocketServer close\n");
    if (!m_server) {
        XL_LOG(kLogInfo, "m_pGB28181SocketServer is NULL\n");
        return false;
    }
    close();
    return true;
}

void CGB28181IMediaFileReader::emit(int type, const CMediaFrame& frame) {
    Json::Value state(Json::objectValue);
    state["Type"] = type;
    if (const int channel = m_channel; channel >= 0)
        state["RemoteChan"] = channel;
    m_procs(state, frame);
}

// On the receive thread.
void CGB28181IMediaFileReader::onMediaFrame(const CMediaFrame& frame) {
    if (!frame.valid())
        XL_LOG(kLogWarning, "CMediaFrame unvalid\n");
    emit(frame.valid() ? kTypeFrame : kTypeInvalid, frame);
}

// On the SIP thread, without the reader's lock: a stop on another thread waits in its hangup until this has
// returned, and the server stays until that stop. What the device sent before its notice is delivered first.
void CGB28181IMediaFileReader::onEnd() {
    XL_LOG(kLogInfo, "OnStreamDataStateCallBack called\n");
    if (GB28181SocketServer* server = m_server.get())
        GB28181StreamProcessManager::instance().FinishTask(server);
    XL_LOG(kLogInfo, "Obj match this=%p,Type=%d\n", static_cast<void*>(this), kTypeEnd);
    emit(kTypeEnd, CMediaFrame());
}

}  // namespace RPC::GB28181
