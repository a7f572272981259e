#include "hikvision/HikvisionStreamSource.h"

#include <cstdio>

#include "base/ExpRtspClient.h"
#include "base/Log.h"
#include "base/RtspClientBuilder.h"
#include "base/Url.h"
#include "hikvision/HikvisionNetMsgHandle.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::HIKVISION {

using Quelto::Stream::CMediaFrame;

namespace {

constexpr uint32_t kMediaHeartbeatMs = 5000;
constexpr unsigned kRtspIdleTimeoutMs = 60000;

// Models that serve their live streams over RTSP only.
bool isRtspModel(int deviceType) {
    return deviceType == 189 || deviceType == 190 || deviceType == 195 || deviceType == 196;
}

// User information of a URL (RFC 3986, 3.2.1): all but the unreserved characters percent-encoded, so that no
// character of a name or password can end it.
std::string escapeUserInfo(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string twoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

}  // namespace

CHikvisionStreamSourceManager::CHikvisionStreamSourceManager(int channel, const Quelto::Component::ServerInfo& info,
                                                             std::shared_ptr<CHikvisionSession> session, int streamType)
    : m_channel(channel), m_streamType(streamType), m_serverInfo(info), m_session(std::move(session)) {
    const LoginInfo login = m_session->current();
    m_deviceType = login.deviceType;
    m_deviceName = login.deviceName;
    m_channelCount = login.chanNum;
    m_rtsp = login.interMode != 0 || isRtspModel(login.deviceType);
    if (m_rtsp) {
        XL_LOG(kLogInfo, "CHikvisionStreamSourceManager will start RTSP\n");
        return;
    }
    m_handle = std::make_unique<CHikvisionNetMsgHandle>(m_serverInfo);
    XL_LOG(kLogInfo, "m_iLocalChannel:%d,m_Channel = %d,StreamType:%d,Protocol:%s,LoginTable[UserID]=0x%x\n", 0,
           m_channel, m_streamType, "", login.userId);
}

CHikvisionStreamSourceManager::~CHikvisionStreamSourceManager() {
    XL_LOG(kLogError, " ~CHikvisionStreamSourceManager\n");
}

void CHikvisionStreamSourceManager::closeBeforeDestruction() {
    m_destroying = true;
    m_frames.close();
    m_stops.wait();
    m_heartbeat.stopAndWait();
    m_handle.reset();
}

Quelto::Bascor::CVersion CHikvisionStreamSourceManager::getVersion() {
    return Quelto::Component::makeVersion("CHikvisionStreamSourceManager", Quelto::Component::Versions::kProtocol);
}

bool CHikvisionStreamSourceManager::start(const FrameProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionStreamSourceManager::start", false, [&] {
        const int attached = m_frames.start(proc);
        if (attached == Quelto::Bascor::kSignalAlreadyAttached)
            XL_LOG(kLogWarning, "m_ChanMonitorSignalHandler.isAttached\n");
        else if (startRefused(attached))
            XL_LOG(kLogError, "attach is failed,iRet = %d\n", attached);
        return startAnswer(attached);
    });
}

// Frames may follow the request's reply at once; they are passed on from the request on.
bool CHikvisionStreamSourceManager::openStream() {
    if (!m_rtsp) {
        if (!m_handle->startStreamReq(m_channel, m_streamType,
                                      FrameProc(&CHikvisionStreamSourceManager::onMonitor, this),
                                      m_session->current())) {
            XL_LOG(kLogInfo, "this = %p startStream failed\n", static_cast<void*>(this));
            return false;
        }
        m_heartbeat.start(Quelto::Bascor::CTimer::Procedure(&CHikvisionStreamSourceManager::onMediaHeartbeat, this), 0,
                          kMediaHeartbeatMs, 0, 3500);
        return true;
    }
    if (!startRtspSession()) {
        XL_LOG(kLogInfo, "StartRTSPSession is failed\n");
        return false;
    }
    XL_LOG(kLogInfo, "Hikvision RTSP  StreamSourceManager Created!\n");
    return true;
}

bool CHikvisionStreamSourceManager::closeStream() {
    if (m_rtsp) {
        if (!stopRtspSession()) {
            XL_LOG(kLogError, "Stop RTSP's session is failed\n");
            return false;
        }
        return true;
    }
    m_heartbeat.stopAndWait();
    if (m_destroying)
        return true;
    XL_LOG(kLogInfo, "will stopStreamReq\n");
    m_handle->stopStreamReq(FrameProc(&CHikvisionStreamSourceManager::onMonitor, this));
    return true;
}

bool CHikvisionStreamSourceManager::stop(const FrameProc& proc) {
    const int left = m_stops.stop([&] { return m_frames.stop(proc); });
    if (left == Quelto::Bascor::kSignalNotAttached) {
        XL_LOG(kLogError, "%s :%s isAttached is false\n", "HikvisionStreamSource.cpp", __func__);
        return false;
    }
    return left == 0;  // false while the stream goes on for the others, or when it failed to close
}

void CHikvisionStreamSourceManager::onMonitor(const CMediaFrame& frame) {
    if (!frame.valid())
        XL_LOG(kLogWarning, "CMediaFrame is unvaild\n");
    if (m_frames.isOpen())
        m_frames(frame);
}

void CHikvisionStreamSourceManager::onMediaHeartbeat(unsigned long) {
    if (!m_handle->mediaHeartbeatReq(m_session->current()))
        XL_LOG(kLogError, "CHikvisionClient StartMediaHeartBeat failed!\n");
}

std::string CHikvisionStreamSourceManager::streamUri() const {
    std::string path;
    if (m_deviceName == "DS-HDVR1") {
        XL_LOG(kLogError, "getStreamUri m_strDeviceName = DS-HDVR1,m_Channel=%d\n", m_channel);
        path = "/mpeg4/ch" + twoDigits(m_channel + 17);
    } else if (isRtspModel(m_deviceType)) {
        const int index = m_channel < m_channelCount ? m_channel : m_channel - m_channelCount + 32;
        path = "/h264/ch" + twoDigits(index + 1);
    } else {
        path = "/h264/ch" + twoDigits(m_channel + 1);
    }
    if (m_streamType == 0)
        path += "/main/av_stream";
    else if (m_streamType == 1)
        path += "/sub/av_stream";
    return "rtsp://" + escapeUserInfo(m_serverInfo.userName) + ":" + escapeUserInfo(m_serverInfo.password) + "@" +
           m_serverInfo.address + ":554" + path;
}

bool CHikvisionStreamSourceManager::startRtspSession() {
    std::lock_guard lock(m_rtspMutex);
    const std::string url = streamUri();
    THandlerPtr<CExpRtspClient> client = makeRtspClient({
        .server = m_serverInfo,
        .channel = m_channel,
        .keepAlive = -1,
        .idleTimeoutMs = kRtspIdleTimeoutMs,
    });
    XL_LOG(kLogWarning, "RTSP Url:%s\n", RPC::urlForLog(url).c_str());
    switch (startRtspClient(*client, {url, 0, FrameProc(&CHikvisionStreamSourceManager::onMonitor, this)})) {
        case RtspStartResult::kStarted:
            m_rtspClient = std::move(client);
            return true;
        case RtspStartResult::kNotAttached:
            XL_LOG(kLogError, "CHikvisionStreamSourceManager:: attach is failed\n ");
            XL_LOG(kLogError, "@@@m_pRtspClient->Close\n ");
            return false;
        case RtspStartResult::kNotStarted:
            XL_LOG(kLogError, "Start RTSPClient is failed\n");
            XL_LOG(kLogError, "m_pRtspClient->Close\n ");
            return false;
    }
    return false;
}

bool CHikvisionStreamSourceManager::stopRtspSession() {
    std::lock_guard lock(m_rtspMutex);
    if (m_rtspClient == nullptr) {
        XL_LOG(kLogWarning, "%s %s:m_bKeepAlive is false\n", "HikvisionStreamSource.cpp", __func__);
        return true;
    }
    if (const int left = m_rtspClient->detach(FrameProc(&CHikvisionStreamSourceManager::onMonitor, this)); left < 0) {
        XL_LOG(kLogError, "Stop detach is failed:%d\n", left);
        return false;
    }
    m_rtspClient.reset();
    return true;
}

}  // namespace RPC::HIKVISION
