// Panasonic cameras and encoders: streams chosen by model and main codec, PTZ through "/cgi-bin/camctrl" and
// "/cgi-bin/directctrl", motion pushed to port 8686, snapshots from "/cgi-bin/camera", and settings through
// "/cgi-bin/setdata", "/cgi-bin/get_capability" and "/cgi-bin/set_basic".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/QuietPtzControl.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

// "rtsp://address:port/MediaInput/" and "h264" or "mpeg4" by the main stream's cached compression, then
// "/stream_1" or "/stream_2", except on the single-stream models. It plays only once the configuration
// manager has stored the camera's model.
class CPanasonicMediaSession final : public Kit::CModelNamingSession {
public:
    using CModelNamingSession::CModelNamingSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CPanasonicMediaSession) = default;
};

// Continuous moves, focus, iris and presets 0 to 16. The camera has no stop request: stopMove sends nothing.
// Each move sends its speed on "/cgi-bin/directctrl" first and the move itself on "/cgi-bin/camctrl".
class CPanasonicPtzCtrl final : public Kit::CQuietPtzControl {
public:
    explicit CPanasonicPtzCtrl(CHttpClient& http);

    // The zero vector sends nothing and is false: there is nothing to stop a movement with.
    bool moveContinuously(const Space& speed, int timeout) override;
    bool setPreset(int preset, const char* name) override;
    bool gotoPreset(int preset) override;
    // The camera cannot remove a preset: a plain false, like the rest of what it does not offer.
    bool removePreset(int) override { return false; }
    using CQuietPtzControl::moveContinuously;
    using CQuietPtzControl::setPreset;

    // The request targets of a command: the speed request (empty for none) and the command itself; nothing for
    // a command the camera cannot express.
    struct Targets {
        std::string speed;
        std::string command;
    };
    static std::optional<Targets> targetsFor(const Kit::PtzCommand& command);

    static constexpr int kMaxPreset = 16;

private:
    bool send(const Kit::PtzCommand& command) override;
    bool sendStop(const Kit::PtzCommand&) override { return true; }
};

// The camera pushes "/cgi-bin/alarm?almsrc=<hex>" to port 8686 once told to; a source of class 0x40 is motion
// on input (source & 0x1F), reported as a 1000 ms "MoveDetection" pulse on that input less one.
class CPanasonicEventHandle final : public Kit::CEventHandle {
public:
    explicit CPanasonicEventHandle(CHttpClient& http);

    // Reports nothing: the procedures hear only the camera.
    bool notify(const std::string& code, int index, Action action, const Json::Value* data,
                const Json::Value* extra) override;

    // The motion input of a push's URI; nothing for a push that is no motion or cannot be read.
    static std::optional<int> motionIndex(std::string_view uri);

    static constexpr uint32_t kPulseMs = 1000;

private:
    bool HttpAlarmSetup(const std::string& localAddress);
    void AlarmMsgHandle(const std::string& uri);

    Kit::PulseReporter m_pulse;

    XL_CLOSED_BY_DELETE(CPanasonicEventHandle) = default;
};

// JPEG pictures from "/cgi-bin/camera?page=20040830203157", each wrapped in the private frame format.
class CPansonicSnapManager final : public Kit::CJpegSnapshotManager {
public:
    using CJpegSnapshotManager::CJpegSnapshotManager;
    // False at the first picture that cannot be fetched, and at the end when a picture was dropped.
    bool snapshot(int channel, int count) override;
};

class CPanasonicDeviceCtrlManager final : public Kit::CInertDeviceControl {
public:
    using CInertDeviceControl::CInertDeviceControl;
};

// "Base" (and "ALL"), "Capability", "Encode" and "ChannelTitle" read; "Encode", "ChannelTitle" and
// "TimeSync" written. Every read but "Base" needs the model that a "Base" read stores in the device cache.
class CPanasonicConfigOprManager final : public Kit::CConfigManager {
public:
    // Reads "Base", then "Encode" and "ChannelTitle", so that the device cache holds them.
    explicit CPanasonicConfigOprManager(CHttpClient& http);

private:
    bool getBaseInformation(Json::Value& table);
    bool getConfigEncode(Json::Value& table);
    bool getCapabilityInformation(Json::Value& table);
    bool getConfigChannelTitle(Json::Value& table);
    bool setConfigEncode(const Json::Value& table);
    bool setConfigChannelTitle(const Json::Value& table);
    bool setTimeToIPC(const Json::Value& table);
    // The body of a request answered with 200; an empty body fails unless it is not `bodyNeeded`.
    std::optional<std::string> sendGetRequest(const std::string& target, const char* failure, bool bodyNeeded = true);
    // The cached base information, when a "Base" read has stored the model.
    std::optional<Json::Value> modelledBase(const char* failure);
};

// The conversions between the camera's settings and capability texts and the host's tables.
namespace Panasonic {

// The value of a settings line KEY="value"; nothing when the key is missing.
std::optional<std::string> settingsValue(std::string_view text, std::string_view key);
// The host's name of a camera size ("1280x960" is "1_3M"); empty for a size the table lacks.
std::string Pana_Resolution_num2str(std::string_view size);
// Width and height of a size setting ("1280") in an image ratio; nothing for a size the camera lacks.
std::optional<std::pair<int, int>> StringtoImageSize(std::string_view size, std::string_view ratio);

// "Encode" from the settings text, for stream mode "1" (H.264) or any other (MPEG-4).
Json::Value parseEncode(std::string_view text, bool h264, std::string_view ratio);
// The "/cgi-bin/setdata?" target that writes an "Encode" table; nothing for a table that it cannot express.
std::optional<std::string> EnocedJsonTableParsertoCGI(const Json::Value& table);
// "Capability" from the capability text.
Json::Value parseCapability(std::string_view text, bool h264, std::string_view ratio);

unsigned adaptfrate(unsigned rate);
unsigned adaptbitrate(unsigned rate, bool extra);

}  // namespace Panasonic

}  // namespace RPC::HttpRtsp
