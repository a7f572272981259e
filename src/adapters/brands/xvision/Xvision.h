// Xvision cameras: streams on "/media/media.amp" at the resolutions that the device cache records for the
// camera, PTZ through "/ptz.cgi" and "/cgi-bin/com/ptz.cgi", motion from the held "/motion.cgi" stream, and
// "Base", "Capability" and "Encode" through "/cgi-bin/admin/param.cgi" and "/config.cgi". Every CGI request
// goes on a connection of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/BasicPtzControl.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// The resolution texts of the recorded main and extra streams ({"MainResolution", "ExtraResolution"} of the
// device cache's NVR encoder information), as the camera's stream profiles carry them ("sxga", "1280x1024").
struct XvisionResolutions {
    std::string main;
    std::string extra;
};
// What the device cache holds for the camera; nothing while none is recorded.
std::optional<XvisionResolutions> recordedXvisionResolutions(const Kit::Camera& camera);
void recordXvisionResolutions(const Kit::Camera& camera, const XvisionResolutions& resolutions);

class CXvisionMediaSession final : public Kit::CRtspMediaSession {
public:
    CXvisionMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                         Quelto::Media::StreamType type);
    // H.264 at the main resolution, MPEG-4 at the extra one. Without recorded resolutions the channel's
    // defaults are recorded and used; a channel that has none is refused.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The size text of a resolution in the stream address ("sxga" is "1280x1024"); a size is taken as it is,
    // and any other text is "unsupported".
    static std::string sizeText(const std::string& resolution);
    // The URL is not handed out.

    XL_CLOSED_BY_DELETE(CXvisionMediaSession) = default;
};

class CXvisionPtzCtrl final : public Kit::CBasicPtzControl {
public:
    explicit CXvisionPtzCtrl(CHttpClient& http);

    bool moveContinuously(const Space& speed, int timeout) override;
    bool stopMove() override;
    bool setPreset(int preset, const char* name) override;
    bool focusManually(float change) override;
    // The camera's PTZ CGI has no iris step.
    bool adjustIris(float) override;
    using CBasicPtzControl::moveContinuously;
    using CBasicPtzControl::setPreset;

    // The query of a move ("continuouspantiltmove=-30,30", "gotoserverpresetname=3"); nothing for a command the
    // camera has no query for.
    static std::optional<std::string> moveQuery(const Kit::PtzCommand& command);
    // The camera's speed text of a step, 1 to 8; empty for any other.
    static std::string_view speedText(unsigned step);
    // The configuration group of preset `preset` in a "PTZ.PresetPos" listing, without "root." and ".Pos";
    // nothing when the listing has none.
    static std::optional<std::string> presetGroup(const std::string& listing, int preset);

protected:
    bool send(const Kit::PtzCommand& command) override;
    bool sendStop(const Kit::PtzCommand& running) override;
    // Before any move the bare stop path is sent.
    bool noRunningStop() override;

private:
    bool request(const std::string& target, std::string* body = nullptr) const;
    // Removes the camera's entry of the preset: true also when it has none; false when a request failed.
    bool removeEntry(int preset) const;
};

// "MoveDetection" from the camera's motion stream: a level above 5 in what a tick read reports a start, on
// every such tick; the first tick after that without one reports the stop.
class CXvisionEventHandle final : public Kit::CEventHandle {
public:
    explicit CXvisionEventHandle(CHttpClient& http);

    // The host's events come from the camera only.
    bool notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) override { return true; }

    // Whether the levels of one read report motion.
    static bool reportsMotion(std::string_view text);
    // The request, with the Digest answer to `challenge` when there is one.
    std::string request(const std::optional<Kit::Challenge>& challenge) const;

    static constexpr const char* kMotionUri = "/motion.cgi";

private:
    void onData(std::string& buffer);

    Kit::RepeatReporter m_reporter;

    XL_CLOSED_BY_DELETE(CXvisionEventHandle) = default;
};

// One row of the camera's resolutions: the host's name and size, and the camera's tag and stream number where
// the camera's profiles have them.
struct XvisionResolution {
    std::string_view name;
    int width = 0;
    int height = 0;
    std::string_view tag{};
    int keyNum = 0;  // 0: no stream of the camera's own
};

class CXvisionConfigOprManager final : public Kit::CConfigManager {
public:
    // Any name that begins with "Encode" writes "Encode".
    explicit CXvisionConfigOprManager(CHttpClient& http);

    // The row of a camera resolution text ("sxga", "1280x1024"); nothing for a text outside the table.
    static std::optional<XvisionResolution> resolveResolution(std::string_view text);

private:
    bool readBase(Json::Value& table);
    bool readCapability(Json::Value& table);
    bool readEncode(Json::Value& table);
    bool writeEncode(const Json::Value& table, int& result);
    bool request(const std::string& target, std::string& body) const;
};

}  // namespace RPC::HttpRtsp
