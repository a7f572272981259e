// The Watchnet classes: the stream, the motion pushes and the configuration tables.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// Asks the camera for its stream paths ("/GetNetwork.cgi", "Path_Live1=" and "Path_Live2=") at every start,
// and plays that path on port 554 through the wrapper's repairs for these cameras.
class CWatchnetMediaSession final : public Kit::CModelNamingSession {
public:
    CWatchnetMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                          Quelto::Media::StreamType type);
    // The port given is not used: the camera serves its streams on 554.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The path of a stream in the camera's "/GetNetwork.cgi" reply; nothing when it lacks the key, or the path
    // holds blanks or control characters.
    static std::optional<std::string> streamPath(const std::string& reply, Quelto::Media::StreamType type);
    // The URL is not handed out.

protected:
    const char* noModelLine() const override { return "CWatchnetConfigOprManager::update baseinfo is failed\n"; }

    XL_CLOSED_BY_DELETE(CWatchnetMediaSession) = default;
};

// The first procedure tells the camera to push its motion to the recorder's web server on port 8181
// ("/MotionDetectionHttpNotify.cgi", with the local address of the route to the camera), and takes the pushes
// of that camera to the report path. A push whose first "Message" reads "=motion," is a "MoveDetection" on index
// 0: a start and a stop one second later, a push during it prolonging it. Every push is answered with the
// server's 404 page. The host's own notify reaches the procedures.
class CWatchnetEventHandle : public Kit::CEventHandle {
public:
    explicit CWatchnetEventHandle(CHttpClient& http);

    // Whether a push's request URI reports motion.
    static bool isMotionPush(std::string_view uri);

    // What the camera is told to request, and what the web server takes: "*" stands for any run of characters.
    static constexpr const char* kReportPath = "/WatchnetAlarm.cgi*******************************";
    static constexpr uint32_t kPulseMs = 1000;

private:
    bool HttpAlarmSetup(const std::string& localAddress);

    Kit::PulseReporter m_pulse;

    XL_CLOSED_BY_DELETE(CWatchnetEventHandle) = default;
};

// "Base" (and "ALL"), "Capability" and "Encode" are read, and "Encode" (any name that begins with it) is
// written, through CGIs whose replies are key=value items each ended by "<br>". The camera names its
// resolutions in its own texts: a "Capability" read maps each to its size, which "Encode" needs both ways, so a
// write needs a "Capability" read before it. Construction reads "Base", which leaves the model in the cache.
class CWatchnetConfigOprManager : public Kit::CConfigManager {
public:
    // Any name that begins with "Encode" writes "Encode".
    explicit CWatchnetConfigOprManager(CHttpClient& http);

    // The host's name of a camera resolution text, which the map then holds with its size; empty for a text
    // without a row. With `reverse`, the first camera text in the map (in byte order) whose size is the "WxH"
    // given; empty for none.
    std::string ResolveResolution(const std::string& text, bool reverse);
    // The size of a camera resolution text: the one a "Capability" read stored, else its row's; nothing for a
    // text without a row.
    std::optional<std::pair<unsigned, unsigned>> ConvertRes2WH(const std::string& text) const;

private:
    // The body of a reply with status 200.
    std::optional<std::string> sendGetRequest(const std::string& target);
    bool getBaseInformation(Json::Value& table);
    bool getCapabilityInformation(Json::Value& table);
    bool getConfigEncode(Json::Value& table);
    bool setConfigEncode(const Json::Value& table);

    std::map<std::string, std::string> m_mapWatchnetRes2QLRes;  // camera text to "WxH"
    mutable std::mutex m_mapMutex;
};

}  // namespace RPC::HttpRtsp
