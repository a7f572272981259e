/*
 * Splits the host's path into start, end and channel at construction, keeps the replay URL that
 * setOptions brings, and starts an RTSP client on it when the base calls openMedia for the first
 * attached callback. Frames come back through onMonitor, which stamps the channel and passes them
 * to the base's callbacks. Pause, resume and speed act on the open session and answer false
 * without one. The URL, the speed and the open media are shared under the base's mutex; the URL
 * has to be set before the first start.
 */
#include "onvif/components/OnvifRecordingStreamSource.h"

#include <json/value.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/ExpRtspClient.h"
#include "base/Log.h"
#include "base/RtspClientBuilder.h"
#include "base/Url.h"
#include "onvif/framework/OnvifJson.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::Onvif {

using Quelto::Stream::CMediaFrame;

namespace {

constexpr int kRtspPlay = 3;
constexpr int kInterleaved = 0;
constexpr const char* kChannelTag = "RemoteChan:";
constexpr const char* kReplayRequire = "onvif-replay";  // the option tag of a replay's requests

}  // namespace

std::optional<std::string> replayClockTime(const std::string& time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Six numbers must be read in this order; text after the seconds is ignored.
    if (std::sscanf(time.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return std::nullopt;
    char text[64];
    const int written =
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.000Z", year, month, day, hour, minute, second);
    // snprintf returns the length that the whole text needs, so 64 or more means it was cut off.
    // An ordinary date takes 20 characters.
    if (written < 0 || written >= static_cast<int>(sizeof text))
        return std::nullopt;
    return std::string(text, static_cast<size_t>(written));
}

// "2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:3" gives both times and channel 3. Without a
// semicolon the whole path becomes the start and the end stays empty.
PlaybackPath parsePlaybackPath(const std::string& path) {
    PlaybackPath parts;
    const size_t first = path.find(';');
    parts.start = path.substr(0, first);
    if (first != std::string::npos) {
        const size_t second = path.find(';', first + 1);
        if (second != std::string::npos)
            parts.end = path.substr(first + 1, second - first - 1);
    }
    // Searched from the back because the times carry colons too; atoi gives 0 when no digits
    // follow.
    if (const size_t colon = path.rfind(':'); colon != std::string::npos)
        parts.channel = std::atoi(path.c_str() + colon + 1);
    return parts;
}

// A path without the channel tag is only logged: the source is still made, with whatever parts
// could be read.
COnvifRecordingStreamSource::COnvifRecordingStreamSource(const ServerInfo& info, const std::string& path)
    : m_serverInfo(info), m_strFilePath(path), m_path(parsePlaybackPath(path)) {
    if (!path.empty()) {
        XL_LOG(kLogInfo, "strstime=%s,stretime=%s\n", m_path.start.c_str(), m_path.end.c_str());
        if (const size_t tag = path.find(kChannelTag); tag != std::string::npos)
            XL_LOG(kLogInfo, "RemotoChannel = %d,StreamType:%d,m_strFilePath:%s\n",
                   std::atoi(path.c_str() + tag + std::strlen(kChannelTag)), 0, path.c_str());
        else
            XL_LOG(kLogWarning, "path error [%s]\n", path.c_str());
    }
    XL_LOG(kLogInfo, " COnvifRecordingStreamSource::COnvifRecordingStreamSource start playback for channel [%d]\n",
           m_path.channel);
}

COnvifRecordingStreamSource::~COnvifRecordingStreamSource() {
    XL_LOG(kLogInfo, "~COnvifRecordingStreamSource called\n");
}

Quelto::Bascor::CVersion COnvifRecordingStreamSource::getVersion() {
    return Quelto::Component::makeVersion("COnvifRecordingStreamSource", Quelto::Component::Versions::kOnvif);
}

// The times stay in the host's own form here; setSpeed converts them itself for its Range header.
std::string COnvifRecordingStreamSource::rangeParam() const { return m_path.start + ";" + m_path.end; }

bool COnvifRecordingStreamSource::setOptions(const Json::Value& options) {
    std::lock_guard lock(mutex());
    // A Url that reads as null leaves the stored one alone; one that is not a string empties it,
    // and openMedia then refuses to start.
    if (const Json::Value& url = member(options, "Url"); !url.isNull())
        m_url = url.isString() ? url.asString() : std::string();
    XL_LOG(kLogInfo, "RTSP's session Url: [%s]\n", RPC::urlForLog(m_url).c_str());
    // Before the first start the range waits in the source for the session; a running session takes it now.
    if (const auto* rtsp = dynamic_cast<const RtspMedia*>(media())) {
        // If the running session refuses the range the answer is false, but the new URL is already
        // stored for the next start.
        if (rtsp->client().setOptions(kRtspPlay, "Param", rangeParam().c_str()) < 0) {
            XL_LOG(kLogError, "set Param for RTSP's session PLAY failed.\n");
            return false;
        }
    }
    return true;
}

std::unique_ptr<COnvifStreamBase::Media> COnvifRecordingStreamSource::openMedia() {
    std::string url;
    {
        // Only the copy is made under the lock, since starting the client below may take seconds
        // and other host calls need the mutex.
        std::lock_guard lock(mutex());
        url = m_url;
    }
    if (url.empty()) {
        XL_LOG(kLogError, "no replay Url given: Start RTSPClient is failed\n");
        return nullptr;
    }
    // The replay's range and its Require header wait in the wrapper for the PLAY after the setup.
    THandlerPtr<CExpRtspClient> client =
        makeRtspClient({.server = m_serverInfo, .play = {{"Param", rangeParam()}, {"Require", kReplayRequire}}});
    if (client == nullptr)
        return nullptr;
    XL_LOG(kLogInfo, "**********[%s ]\n", RPC::urlForLog(url).c_str());
    switch (startRtspClient(
        *client, {url, kInterleaved, CExpRtspClient::FrameProc(&COnvifRecordingStreamSource::onMonitor, this)})) {
        case RtspStartResult::kStarted:
            break;
        case RtspStartResult::kNotAttached:
            XL_LOG(kLogError, "Attach  proc is failed\n");
            return nullptr;
        case RtspStartResult::kNotStarted:
            XL_LOG(kLogError, "Start RTSPClient is failed\n");
            XL_LOG(kLogError, "m_rtspClient->Close\n ");
            return nullptr;
    }
    // A new session plays at normal speed, so a speed set in an earlier one must not be reported.
    // The base stores the returned media under the same mutex afterwards.
    std::lock_guard lock(mutex());
    m_speed = 1.0f;
    return std::make_unique<RtspMedia>(std::move(client));
}

void COnvifRecordingStreamSource::onMonitor(const CMediaFrame& frame) {
    if (!frame.valid())
        XL_LOG(kLogWarning, "RTSP's session is Down,will be ReStart\n");
    // The frame is const, so the channel goes on a copy. Invalid frames are passed on as well,
    // which lets the callbacks see that the session went down.
    CMediaFrame stamped(frame);
    stamped.setChannel(m_path.channel);
    emitFrame(stamped);
}

bool COnvifRecordingStreamSource::pause() {
    std::lock_guard lock(mutex());
    const auto* rtsp = dynamic_cast<const RtspMedia*>(media());
    if (rtsp == nullptr)
        return false;
    // True tells that a session was open; the outcome of Pause is not part of the answer.
    rtsp->client().Pause();
    return true;
}

bool COnvifRecordingStreamSource::resume() {
    std::lock_guard lock(mutex());
    const auto* rtsp = dynamic_cast<const RtspMedia*>(media());
    return rtsp != nullptr && rtsp->client().Resume(false) == 0;
}

bool COnvifRecordingStreamSource::setSpeed(float speed) {
    std::lock_guard lock(mutex());
    const auto* rtsp = dynamic_cast<const RtspMedia*>(media());
    if (rtsp == nullptr)
        return false;
    CExpRtspClient& client = rtsp->client();
    // The two times above give "clock=20140521T101500.000Z-20140521T110000.000Z". A time that
    // cannot be read leaves its side of the dash empty.
    const std::string range =
        "clock=" + replayClockTime(m_path.start).value_or("") + "-" + replayClockTime(m_path.end).value_or("");
    char scale[32];
    std::snprintf(scale, sizeof scale, "%f", static_cast<double>(speed));
    const std::pair<const char*, std::string> headers[] = {
        {"Require", kReplayRequire},
        {"Range", range},
        {"Rate-Control", "yes"},
        {"Scale", scale},
    };
    // The headers are put on the client's PLAY first, and sendExtMsg then sends the request with
    // them. A refused header ends the call before anything is sent.
    for (const auto& [name, value] : headers)
        if (client.setOptions(kRtspPlay, name, value.c_str()) != 0)
            return false;
    if (client.sendExtMsg(kRtspPlay, nullptr) < 0)
        return false;
    // Stored only after the request went out, so a failed change leaves getSpeed at the former
    // value.
    m_speed = speed;
    return true;
}

bool COnvifRecordingStreamSource::getSpeed(float& speed) {
    std::lock_guard lock(mutex());
    speed = m_speed;
    return true;
}

}  // namespace RPC::Onvif
