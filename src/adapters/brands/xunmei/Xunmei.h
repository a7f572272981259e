// The XunMei classes: the stream, the lens focus, the alarm records and the configuration tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/kit/BasicPtzControl.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// rtsp://user:password@address:port/ipcamera.live (the extra stream: /ipcamera.sub), the user information
// percent-encoded; GET_PARAMETER keeps the session alive.
class CXunMeiMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.

    XL_CLOSED_BY_DELETE(CXunMeiMediaSession) = default;
};

// The lens focus only, through "/cgi-bin/videoparam.cgi" (group "machAF"): setFocusMode(false) starts the
// automatic focus, after one login, and getStatus reads the focus state and the lens position. Moves, stops and
// manual focus do nothing and answer true; everything else is false.
class CXunMeiPtzCtrl final : public Kit::CBasicPtzControl {
public:
    using CBasicPtzControl::CBasicPtzControl;

    bool getStatus(Json::Value& status) override;
    // False starts the camera's automatic focus, as hosts have always asked for it; true has no request of
    // the camera's and is false.
    bool setFocusMode(bool mode) override;
    bool moveContinuously(const Space&, int) override { return true; }
    bool stopMove() override { return true; }
    bool focusManually(float) override { return true; }
    bool start(int, Json::Value&) override { return true; }
    bool stop(int, Json::Value&) override { return true; }
    // The camera has no iris step and no presets.
    bool adjustIris(float) override { return notSupportedHere("adjustIris"); }
    bool setPreset(int, const char*) override { return notSupportedHere("setPreset"); }
    bool gotoPreset(int) override { return notSupportedHere("gotoPreset"); }
    bool removePreset(int) override { return notSupportedHere("removePreset"); }
    using CBasicPtzControl::moveContinuously;
    using CBasicPtzControl::setPreset;

private:
    bool logIn();

    std::mutex m_loginMutex;
    bool m_loggedIn = false;  // the first successful login holds for the control's life
};

// The camera writes its alarms as records of 108 bytes on a connection of the handle's own to its port 7070, and
// is sent nothing. The 32-bit little-endian word at offset 4 of a record is its type: 1 motion ("MoveDetection"),
// 2 the alarm input ("AlarmLocal"); other types report nothing. Each record is a start on index 0 and, one second
// later, its stop, one record after the other. A camera that cannot be reached, or that closed the connection,
// is asked again more than 5 seconds after the last attempt.
class CXunMeiEventHandle : public Kit::CEventHandle {
public:
    explicit CXunMeiEventHandle(CHttpClient& http);

    // Reports nothing to the procedures: true.
    bool notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) override { return true; }

    // The event code of one record; empty for a type that reports nothing, or a record cut short.
    static std::string_view codeOf(std::string_view record);

    static constexpr uint16_t kAlarmPort = 7070;
    static constexpr size_t kRecordSize = 108;
    static constexpr uint32_t kPulseMs = 1000;
    static constexpr uint32_t kRetryMs = 5000;

private:
    void onData(std::string& buffer);

    XL_CLOSED_BY_DELETE(CXunMeiEventHandle) = default;
};

// "Base" (and "ALL"), "Capability" and "Encode" are read; "Encode", "TimeSync" and "ChannelTitle" are written,
// each after a login ("/cgi-bin/login.cgi"). "ChannelTitle" does nothing either way and is true. The camera
// answers in XML-like text, which is searched for fixed tags; a write is refused when the reply holds an
// "<error>" element, or is empty.
class CXunMeiConfigOprManager : public Kit::CConfigManager {
public:
    explicit CXunMeiConfigOprManager(CHttpClient& http);

    // The encoder settings of a "/cgi-bin/videoparam.cgi?action=get&group=video" reply, each text as the camera
    // writes it; nothing when a block, section or field is missing.
    struct StreamText {
        std::string encType;
        std::string resolution;
        std::string bitrateControl;  // the current one
        std::string averageBitrate;
    };
    struct EncodeText {
        std::string frameRate;
        StreamText main;
        StreamText second;
        std::string quality;
    };
    static std::optional<EncodeText> parseEncode(std::string_view body);

    // The main-stream resolutions of a "group=resolution" reply in order, each with the second-stream
    // resolutions allowed with it.
    struct ResolutionMode {
        std::string main;
        std::vector<std::string> second;
    };
    static std::vector<ResolutionMode> parseResolutions(std::string_view body);

    // The host's name of a camera resolution ("1280x720" is "720P"); empty for one it has no name for.
    static std::string ResolveResolution(const std::string& resolution);
    // The camera's text of a size; the second-stream form names the NTSC sizes. Empty for a size it lacks.
    static std::string WxH2Resolution(int width, int height, bool secondStream);
    // The frame rate the camera takes for one the host asks for.
    static int frameRateStep(int fps);

private:
    // The body of a reply with status 200.
    std::optional<std::string> sendGetRequest(const Kit::Query& query);
    bool logIn();
    bool getBaseInformation(Json::Value& table);
    bool getCapabilityInformation(Json::Value& table);
    bool getConfigEncode(Json::Value& table);
    bool setConfigEncode(const Json::Value& table);
    bool setTimeToIPC(const Json::Value& table);
    // The query of an "Encode" write; nothing for a table the camera cannot be given.
    std::optional<std::string> encodeRequest(const Json::Value& table) const;
};

}  // namespace RPC::HttpRtsp
