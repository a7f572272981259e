#include "gb28181/components/GB28181FileStreamSource.h"

#include <cctype>
#include <cstdlib>

#include "base/Log.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/components/GB28181RecordingStream.h"
#include "gb28181/media/GB28181PortPool.h"
#include "gb28181/media/GB28181SocketServer.h"
#include "gb28181/media/GB28181StreamProcessManager.h"
#include "gb28181/signalling/DeviceManage.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/Signal.h"

namespace RPC::GB28181 {

using Quelto::Stream::CMediaFrame;

namespace {

constexpr const char* kTimePattern = "yyyy-MM-dd HH:mm:ss";
constexpr const char* kChannelMarker = "RemoteChan:";

int64_t unixTime(const std::string& text) {
    Quelto::Bascor::CTime time;
    time.parse(text.substr(0, 19).c_str(), kTimePattern);
    return time.makeTime();
}

}  // namespace

CGB28181FileStreamSourceManager::CGB28181FileStreamSourceManager(const Quelto::Component::ServerInfo& info,
                                                                 const std::string& name)
    : m_strFilePath(name), m_serverInfo(info), m_server(std::make_shared<CGB28181UDPServer>()) {
    const size_t split = name.find(';');
    const std::string first = split == std::string::npos ? std::string() : name.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : name.substr(split + 1);
    if (split != std::string::npos)
        XL_LOG(kLogInfo, "strstime=%s,stretime=%s\n", first.c_str(), second.c_str());
    m_start = unixTime(first);
    m_end = unixTime(second);
    if (const size_t marker = name.find(kChannelMarker); marker != std::string::npos) {
        std::string digits = name.substr(marker + std::strlen(kChannelMarker), 15);
        digits = digits.substr(0, digits.find_first_of(" \t\r\n"));
        m_remoteChannel = static_cast<int>(std::strtol(digits.c_str(), nullptr, 10));
        XL_LOG(kLogInfo, "RemotoChannel = %d,StreamType:%d,m_strFilePath:%s\n", m_remoteChannel, 0, name.c_str());
    } else {
        XL_LOG(kLogWarning, "path error [%s]\n", name.c_str());
    }
}

CGB28181FileStreamSourceManager::~CGB28181FileStreamSourceManager() {
    XL_LOG(kLogInfo, "~CGB28181FileStreamSourceManager called\n");
}

void CGB28181FileStreamSourceManager::closeBeforeDestruction() {
    // Through the close when the playback is open.
    if (!m_frames.isOpen()) {
        std::lock_guard lock(m_mutex);
        closeSession();
    }
    m_frames.close();
    m_stops.wait();
}

Quelto::Bascor::CVersion CGB28181FileStreamSourceManager::getVersion() {
    return Quelto::Component::makeVersion("CGB28181FileStreamSourceManager", Quelto::Component::Versions::kProtocol);
}

void CGB28181FileStreamSourceManager::getFilePath(std::string& path) const {
    std::lock_guard lock(m_nameMutex);
    path = m_strFilePath;
}

bool CGB28181FileStreamSourceManager::start(const FrameProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181FileStreamSourceManager::start", false, [&] {
        XL_LOG(kLogInfo, "StreamRecvIp=%s\n", CDeviceManage::instance()->getServerIP().c_str());
        const int attached = m_frames.start(proc);
        if (attached == Quelto::Bascor::kSignalAlreadyAttached) {
            XL_LOG(kLogError, "\n");
            return false;
        }
        if (attached == kFanOutOpenFailed)
            return false;
        XL_LOG(kLogInfo, " attach'Num = %d\n", attached);
        if (attached < 0)
            return false;
        if (attached > 1)
            m_state = kStatePlaying;  // joins the playback that runs
        return true;
    });
}

bool CGB28181FileStreamSourceManager::openPlayback() {
    std::lock_guard lock(m_mutex);
    m_state = kStatePlaying;
    if (!startSession()) {
        closeSession();
        return false;
    }
    return true;
}

bool CGB28181FileStreamSourceManager::closePlayback() {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogInfo, "m_pGB28181SocketServer close\n");
    closeSession();
    m_state = kStatePlaying;
    return true;
}

bool CGB28181FileStreamSourceManager::startSession() {
    // A stop made inside a frame callback left the server's last read to end on its own, on the reactor thread of
    // its reading handler, and the server's parse handle is still in that read's hands. That thread may be inside
    // another camera's callback, restarting this one's caller in turn, so a start from inside a callback does not
    // wait for it (listen would): the playback takes a new server, and the old one stays with the read under way,
    // kept until it ends. A later stop drops it once that read has ended, without waiting; the close and the
    // destruction, from a host thread, wait for it, that is for the old reading handler's reactor thread alone.
    // From a host thread listen waits for that read, as a stop there would have done.
    if (Quelto::Bascor::insideReceiver() && m_server->state()->reading.load() != 0) {
        m_stops.keep({[held = std::move(m_server)](bool wait) {
            if (wait)
                detail::awaitReads(*held->state());
            return held->state()->reading.load() == 0;
        }});
        m_server = std::make_shared<CGB28181UDPServer>();
    }
    m_call.setEndProcedure([this] { onEnd(); });
    RecordingStream recording{.operation = Op::startRecReplay,
                              .channel = m_remoteChannel,
                              .frames = FrameProc(&CGB28181FileStreamSourceManager::OnMonitor, this)};
    {
        std::lock_guard lock(m_nameMutex);
        recording.start = m_start;
        recording.end = m_end;
    }
    if (!openRecordingStream(m_serverInfo, *m_server, m_call, m_port, recording))
        return false;
    m_sessionAlive = true;
    return true;
}

// Everything goes, whatever state the playback is in: the BYE when a dialog is up, the server's reading and
// socket, the port.
void CGB28181FileStreamSourceManager::closeSession() {
    m_call.hangup();
    m_sessionAlive = false;
    GB28181StreamProcessManager::instance().DecTask(m_server.get());
    m_server->DetachFrameProc(FrameProc(&CGB28181FileStreamSourceManager::OnMonitor, this));
    m_server->Close();
    if (m_port != 0)
        releasePort(m_port);
    m_port = 0;
}

bool CGB28181FileStreamSourceManager::stop(const FrameProc& proc) {
    XL_LOG(kLogInfo, "stop called\n");
    const int remaining = m_stops.stop([&] { return m_frames.stop(proc); });
    XL_LOG(kLogWarning, "attach'Num = %d\n", remaining);
    if (remaining < 0) {
        XL_LOG(kLogError, " isAttached is false\n");
        return false;
    }
    return true;
}

bool CGB28181FileStreamSourceManager::control(const char* command, int64_t rangeStart, int64_t rangeEnd) {
    RecCtrlRequest request;
    request.deviceIp = m_serverInfo.address;
    request.deviceId = m_serverInfo.deviceId;
    request.channelIndex = m_remoteChannel;
    request.dialog = m_call.dialog();
    request.rangeStart = rangeStart;
    request.rangeEnd = rangeEnd;
    request.scale = m_fspeed;
    request.command = command;
    return handleOperation(Op::recReplayControl, request) >= 0;
}

bool CGB28181FileStreamSourceManager::pause() {
    std::lock_guard lock(m_mutex);
    // A paused playback is silent on purpose, not lost.
    m_server->SetAlwaysActive(true);
    if (!m_sessionAlive) {
        XL_LOG(kLogWarning, "%s %s:m_bSessionAlive is false\n", __FILE__, __PRETTY_FUNCTION__);
        return true;
    }
    if (!control("PAUSE", 0, 0)) {
        XL_LOG(kLogInfo, "recordReplayControl pause failed\n");
        return false;
    }
    return true;
}

bool CGB28181FileStreamSourceManager::resume() {
    std::lock_guard lock(m_mutex);
    m_server->SetAlwaysActive(true);
    if (!m_sessionAlive) {
        XL_LOG(kLogWarning, "%s %s:m_bSessionAlive is false\n", __FILE__, __PRETTY_FUNCTION__);
        return true;
    }
    if (!control("PLAY", 0, 0)) {
        XL_LOG(kLogInfo, "recordReplayControl pause failed\n");
        return false;
    }
    m_server->SetAlwaysActive(false);
    return true;
}

bool CGB28181FileStreamSourceManager::seekBySeconds(int seconds) {
    std::lock_guard lock(m_mutex);
    if (!m_sessionAlive) {
        XL_LOG(kLogWarning, "%s %s:m_bSessionAlive is false\n", __FILE__, __PRETTY_FUNCTION__);
        return true;
    }
    int64_t duration = 0;
    {
        std::lock_guard name(m_nameMutex);
        duration = m_end - m_start;
    }
    if (!control("PLAY", seconds, duration)) {
        XL_LOG(kLogError, "recordReplayControl seekbyseconds failed\n");
        return false;
    }
    // Playing again, so silence means loss again, as after resume.
    m_server->SetAlwaysActive(false);
    return true;
}

bool CGB28181FileStreamSourceManager::setSpeed(float speed) {
    m_fspeed = speed;
    XL_LOG(kLogWarning, "set m_fspeed=%f\n", speed);
    return true;
}

bool CGB28181FileStreamSourceManager::getSpeed(float& speed) {
    speed = m_fspeed;
    return true;
}

bool CGB28181FileStreamSourceManager::getState(uint32_t& state) {
    state = m_state;
    return true;
}

bool CGB28181FileStreamSourceManager::setTimeRange(const Quelto::Bascor::CTime& start,
                                                   const Quelto::Bascor::CTime& end) {
    std::lock_guard lock(m_nameMutex);
    m_start = start.makeTime();
    m_end = end.makeTime();
    m_strFilePath = start.format(kTimePattern) + ";" + end.format(kTimePattern);
    return true;
}

// On the receive thread. An empty frame is the pool's word that the stream fell silent.
void CGB28181FileStreamSourceManager::OnMonitor(const CMediaFrame& frame) {
    if (!frame.valid()) {
        m_state = endedState();
        XL_LOG(kLogWarning, "RTSP's session is Down,will be ReStart\n");
        m_frames.end();
        return;
    }
    m_frames(frame);
}

// On the SIP thread; the call handler ends the dialog after this. The callbacks get what the device sent up
// to its notice, then one empty frame; they stop as usual. It takes no lock of the source: a stop on another
// thread waits in its hangup until this has returned.
void CGB28181FileStreamSourceManager::onEnd() {
    XL_LOG(kLogInfo, "OnStreamDataStateCallBack called\n");
    GB28181StreamProcessManager::instance().FinishTask(m_server.get());
    m_sessionAlive = false;
    m_state = endedState();
    m_frames.end();
}

}  // namespace RPC::GB28181
