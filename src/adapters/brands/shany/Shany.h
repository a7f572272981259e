// Shany cameras: two H.264 streams whose RTSP ports the camera reports, pan, tilt and zoom as one code of
// "/vb.htm", an alarm status that is polled, and the encoder settings as indexes into the camera's own lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "adapters/kit/CommandPtzControl.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// What the session and the configuration ask of the camera before a stream: two H.264 streams, and their ports.
namespace Shany {

// Sets the camera to two H.264 streams unless "/stream_get.htm" says it is so already. False when a page
// cannot be had or lacks the codec keys, or the camera refuses the setting.
bool ensureDualH264(const Kit::Camera& camera, const char* who, bool sayWhenSet);

struct RtspPorts {
    unsigned main = 554;   // "rtspport5"
    unsigned extra = 554;  // "rtspport4"
};
// The ports of "/rtsp_get.htm"; 554 for a port the page lacks or does not give as a number.
std::optional<RtspPorts> readRtspPorts(const Kit::Camera& camera, const char* who);

}  // namespace Shany

// "/PSIA/Streaming/channels/2?videoCodecType=H.264" over UDP, on the port that the camera reports for the
// stream type when the stream opens; the camera is switched to two H.264 streams first where needed.
class CShanyMediaSession final : public Kit::CModelNamingSession {
public:
    CShanyMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                       Quelto::Media::StreamType type);
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.

protected:
    const char* noModelLine() const override { return "CShanyConfigOprManager::update baseinfo is failed\n"; }

    XL_CLOSED_BY_DELETE(CShanyMediaSession) = default;
};

// "/vb.htm?ipncptzcmd=<code>": codes 1 to 8 for the eight directions, 9 and 10 for zoom, 0 to stop. Only the
// command entry moves the camera.
class CShanyPtzCtrl final : public Kit::CCommandPtzControl {
public:
    using CCommandPtzControl::CCommandPtzControl;
    // {"Pan": ...} before {"Zoom": ...}; a command without a code of the camera sends nothing and is false.
    bool start(int channel, Json::Value& command) override;
    // Code 0, whatever the command.
    bool stop(int channel, Json::Value& command) override;
};

// Polls "/vb.htm?getalarmstatus" every 5 s: "00001" is "AlarmLocal", "00002" "MotionDetect", anything else no
// alarm. One alarm is active at a time; the first procedure switches the camera's alarm input and motion
// detection on.
class CShanyEventHandle final : public Kit::CEventHandle {
public:
    explicit CShanyEventHandle(CHttpClient& http);
    // The handle reports only what it reads from the camera: true, and nothing reaches the procedures.
    bool notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) override { return true; }

    // The alarm code of a status reply; empty for no alarm, nothing for a reply without a status.
    static std::optional<std::string> alarmOf(const std::string& reply);

private:
    void poll();
    void report(const std::string& code);  // on the poll's thread only

    std::string m_active;  // the alarm reported as started; empty while none is

    XL_CLOSED_BY_DELETE(CShanyEventHandle) = default;
};

// "Base", "Capability" and "Encode" from the camera's pages, "Encode" written back through the pair and
// frame-rate lists that the last "Encode" read kept.
class CShanyConfigOprManager final : public Kit::CConfigManager {
public:
    explicit CShanyConfigOprManager(CHttpClient& http);

    // The camera's names of its sizes ("1080P" 1920x1080); the read also takes "1080p" and "720p".
    static std::optional<std::string> Size2Resolution(int width, int height);
    static bool Resolution2size(const std::string& name, int& width, int& height);

    struct Pair {
        std::string main;
        std::string extra;
    };
    // The stream combinations of a "videocodecresname=" value. `strict` (the capability read) gives nothing
    // where a closing mark is missing; otherwise the part runs to the end of the value.
    static std::vector<Pair> parsePairs(const std::string& reply, bool strict);
    // The index of the lowest listed rate that is still at least `rate`; 0 when none is.
    static int frameRateIndex(int rate, const std::vector<std::string>& names);

private:
    bool getBaseInformation(Json::Value& base);
    bool getStreamServiceInformation();
    bool getCapabilityInformation(Json::Value& table);
    bool getConfigEncode(Json::Value& table);
    bool setConfigEncode(const Json::Value& table);

    struct EncodeCache {
        std::vector<Pair> pairs;
        std::vector<std::string> mainRates;
        std::vector<std::string> extraRates;
    };
    EncodeCache cache() const;

    mutable std::mutex m_mutex;  // the lists of the last "Encode" read
    EncodeCache m_cache;
};

}  // namespace RPC::HttpRtsp
