#include "adapters/core/HttpRtspRecording.h"

#include <cstdlib>
#include <utility>

#include "base/ExpRtspClient.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "base/RtspClientBuilder.h"
#include "base/Url.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kChannelKey = "RemoteChan:";

// The decimal number after the path's last colon; 0 without one.
int channelOfPath(const std::string& path) {
    const size_t colon = path.rfind(':');
    if (colon == std::string::npos)
        return 0;
    return std::atoi(path.c_str() + colon + 1);
}

}  // namespace

CHttpRtspRecordingStreamSource::CHttpRtspRecordingStreamSource(const Quelto::Component::ServerInfo& server,
                                                               const std::string& path)
    : m_path(path), m_server(server) {
    if (!path.empty()) {
        if (const size_t semicolon = path.find(';'); semicolon != std::string::npos)
            XL_LOG(kLogInfo, "strstime=%s,stretime=%s\n", path.substr(0, semicolon).c_str(),
                   path.substr(semicolon + 1).c_str());
        if (const size_t key = path.find(kChannelKey); key != std::string::npos) {
            m_channel = std::atoi(path.substr(key + std::string_view(kChannelKey).size(), 15).c_str());
            XL_LOG(kLogInfo, "RemotoChannel = %d,StreamType:%d,m_strFilePath:%s\n", m_channel, 0, path.c_str());
        } else {
            XL_LOG(kLogWarning, "path error [%s]\n", path.c_str());
        }
    }
    if (path.find(':') != std::string::npos)
        m_channel = channelOfPath(path);
}

CHttpRtspRecordingStreamSource::~CHttpRtspRecordingStreamSource() {
    XL_LOG(kLogInfo, "~CHttpRtspRecordingStreamSource() this=%p\n", static_cast<void*>(this));
}

void CHttpRtspRecordingStreamSource::closeBeforeDestruction() {
    m_frames.close();
    close();
    m_stops.wait();
}

Quelto::Bascor::CVersion CHttpRtspRecordingStreamSource::getVersion() {
    return Quelto::Component::makeVersion("CHttpRtspRecordingStreamSource",
                                          Quelto::Component::Versions::kAdapterRecording);
}

std::string CHttpRtspRecordingStreamSource::range() const {
    const size_t first = m_path.find(';');
    if (first == std::string::npos)
        return m_path + ";";
    const size_t second = m_path.find(';', first + 1);
    return m_path.substr(0, first) + ";" +
           m_path.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

bool CHttpRtspRecordingStreamSource::ensureClient() {
    if (m_client != nullptr)
        return true;
    // The range waits in the wrapper for the PLAY after the setup.
    m_client = makeRtspClient({.server = m_server, .channel = m_channel, .play = {{"Param", range()}}});
    if (m_client == nullptr) {
        XL_LOG(kLogError, "set Param for RTSP's session PLAY failed.\n");
        m_running = false;
        return false;
    }
    return true;
}

THandlerPtr<CExpRtspClient> CHttpRtspRecordingStreamSource::takeClient() {
    m_running = false;
    return std::move(m_client);
}

void CHttpRtspRecordingStreamSource::onMonitor(const Quelto::Stream::CMediaFrame& frame) {
    if (!frame.valid())
        XL_LOG(kLogWarning, "RTSP's session is Down,will be ReStart\n");
    m_frames(frame);
}

bool CHttpRtspRecordingStreamSource::setOptions(const Json::Value& options) {
    std::lock_guard lock(m_mutex);
    if (options.isObject() && options.isMember("Url"))
        m_url = options["Url"].isString() ? options["Url"].asString() : std::string();
    XL_LOG(kLogInfo, "RTSP's session Url: [%s]\n", RPC::urlForLog(m_url).c_str());
    return ensureClient();
}

bool CHttpRtspRecordingStreamSource::start(const FrameProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CHttpRtspRecordingStreamSource::start", false, [&] {
        {
            std::lock_guard lock(m_mutex);
            if (!ensureClient())
                return false;
        }
        const int attached = m_frames.start(proc);
        if (startRefused(attached))
            XL_LOG(kLogError, "proc attach failed iRet=%d\n", attached);
        return startAnswer(attached);
    });
}

bool CHttpRtspRecordingStreamSource::play() {
    THandlerPtr<CExpRtspClient> failed;  // let go once the lock is released
    std::lock_guard lock(m_mutex);
    if (!ensureClient())
        return false;
    // The wrapper feeds the source's own procedure, so that a stop can wait for a callback under way.
    switch (startRtspClient(*m_client, {m_url, 0, FrameProc(&CHttpRtspRecordingStreamSource::onMonitor, this)})) {
        case RtspStartResult::kStarted:
            m_running = true;
            return true;
        case RtspStartResult::kNotAttached:
            XL_LOG(kLogError, "Attach  proc is failed\n");
            return false;
        case RtspStartResult::kNotStarted:
            XL_LOG(kLogError, "Start RTSPClient is failed\n");
            failed = takeClient();
            return false;
    }
    return false;
}

bool CHttpRtspRecordingStreamSource::close() {
    THandlerPtr<CExpRtspClient> closing;
    {
        std::lock_guard lock(m_mutex);
        closing = takeClient();
    }
    // Outside the lock: the close waits for a frame under way, whose callback may be pausing this source.
    closing.reset();
    return true;
}

bool CHttpRtspRecordingStreamSource::stop(const FrameProc& proc) {
    if (m_stops.stop([&] { return m_frames.stop(proc); }) == Quelto::Bascor::kSignalNotAttached) {
        XL_LOG(kLogError, " isAttached is false\n");
        return false;
    }
    return true;
}

bool CHttpRtspRecordingStreamSource::pause() {
    std::lock_guard lock(m_mutex);
    if (m_client == nullptr || !m_running)
        return false;
    return m_client->Pause() == 0;
}

bool CHttpRtspRecordingStreamSource::resume() {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogError, "CHttpRtspRecordingStreamSource::resume Called!\n");
    if (m_client == nullptr) {
        XL_LOG(kLogError, "CHttpRtspRecordingStreamSource::resume: m_rtspClient is NULL\n");
        return false;
    }
    if (m_client->Resume(false) != 0) {
        XL_LOG(kLogError, "CHttpRtspRecordingStreamSource::resume: m_rtspClient-resume failed\n");
        return false;
    }
    return true;
}

bool CHttpRtspRecordingStreamSource::setSpeed(float speed) { return speed == 1.0f; }

bool CHttpRtspRecordingStreamSource::seek(int offset, Quelto::Bascor::CFile::SeekPosition origin) {
    std::lock_guard lock(m_mutex);
    if (m_client == nullptr) {
        XL_LOG(kLogError, "CHttpRtspRecordingStreamSource::seek: m_rtspClient is NULL\n");
        return false;
    }
    if (m_client->seek(offset, origin) != 0) {
        XL_LOG(kLogError, "CHttpRtspRecordingStreamSource::seek: m_rtspClient-resume failed\n");
        return false;
    }
    return true;
}

bool CHttpRtspRecordingStreamSource::seekByTime(const Quelto::Bascor::CTime& time) {
    std::lock_guard lock(m_mutex);
    if (m_client == nullptr) {
        XL_LOG(kLogError, "CHttpRtspRecordingStreamSource::seekByTime: m_rtspClient is NULL\n");
        return false;
    }
    if (m_client->seekByTime(time) != 0) {
        XL_LOG(kLogError, "CHttpRtspRecordingStreamSource::seekByTime: m_rtspClient-seekByTime failed\n");
        return false;
    }
    return true;
}

bool CHttpRtspRecordingStreamSource::seekBySeconds(int) { return false; }

bool CHttpRtspRecordingStreamSource::getSpeed(float& speed) {
    speed = 1.0f;
    return true;
}

CHttpRtspRecordManager::CHttpRtspRecordManager(const std::string&, CHttpClient& http) : m_http(http) {
    XL_LOG(kLogInfo, "CHttpRtspRecordManager called ,this=%p\n", static_cast<void*>(this));
}

CHttpRtspRecordManager::~CHttpRtspRecordManager() = default;

Quelto::Stream::IStreamSource* CHttpRtspRecordManager::GetRecordingStreamSource(const std::string& path) {
    std::lock_guard lock(m_mutex);
    for (const auto& source : m_sources) {
        std::string known;
        source->getFilePath(known);
        if (known == path)
            return source.get();
    }
    m_sources.push_back(makeClosed<CHttpRtspRecordingStreamSource>(m_http.getServerInfo(), path));
    return m_sources.back().get();
}

}  // namespace RPC::HttpRtsp
