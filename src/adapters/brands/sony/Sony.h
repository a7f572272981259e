// Sony cameras: streams on "/media/video1" and "/media/video2", PTZ through "/command/ptzf.cgi" and its
// neighbours (or Pelco-D through the camera's serial port), alarms from the held "/command/alarmdata.cgi"
// stream, and settings through "/command/inquiry.cgi", "/command/camera.cgi", "/command/system.cgi" and
// "/command/etc.cgi".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/brands/sony/SonyModels.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/QuietPtzControl.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SerialTunnel.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

// The keep-alive of each model, and the frame rate of the stream as the last "Encode" read left it. A stream is
// refused while the camera's model is not known.
class CSonyMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CSonyMediaSession) = default;
};

// Sony's CGI dialect, or Pelco-D frames through the serial pass-through for the models that need it; the dialect
// is chosen from the cached model at each command. The last move, focus, iris or preset command is what
// stopMove stops; before any, it stops the pan, tilt and zoom.
class CSonyPtzCtrl final : public Kit::CQuietPtzControl {
public:
    explicit CSonyPtzCtrl(CHttpClient& http);
    ~CSonyPtzCtrl() override;

    bool moveContinuously(const Space& speed, int) override;
    bool stopMove() override;
    bool focusManually(float change) override;
    bool adjustIris(float change) override;
    bool setPreset(int preset, const char* name) override;
    bool gotoPreset(int preset) override;
    bool removePreset(int preset) override;
    bool start(int channel, Json::Value& command) override;
    bool stop(int channel, Json::Value& command) override;
    using CQuietPtzControl::setPreset;

    // What the camera does not offer beyond the kit's quiet set: false, the last error left alone.
    bool setTour(int, const char*) override { return false; }
    bool getTours(Json::Value&) override { return false; }
    bool getPatterns(const Json::Value&) override { return false; }
    using CQuietPtzControl::getTours;
    using CQuietPtzControl::setTour;

    // The serial port's TCP port on the camera.
    static constexpr uint16_t kSerialPort = 5000;

protected:
    bool send(const Kit::PtzCommand& command) override;
    bool sendStop(const Kit::PtzCommand& running) override;

private:
    // The cached model's row; nothing, logged, while no model is cached.
    std::optional<SonyModel> model() const;
    bool sendCgi(const Kit::PtzCommand& command, const SonyModel& model);
    bool sendSerial(const Kit::PtzCommand& command);
    std::optional<std::string> irisTarget(const Kit::PtzCommand& command);
    // Asks the camera whether it passes its serial port through, and sets the port up.
    bool openSerialPort();
    // A preset command after the checks every preset takes.
    bool preset(Kit::PtzWord word, int preset);
    // Sends `command` (nothing: a command without a member, which sends nothing) as the last command.
    bool perform(std::optional<Kit::PtzCommand> command);

    std::mutex m_mutex;  // the last command
    std::optional<Kit::PtzCommand> m_last;
    bool m_commanded = false;  // whether a command was performed, one without a member included
    Kit::SerialTunnel m_serial;
};

// The parts of the camera's alarm stream as its bytes arrive: each runs from a boundary to the next, and the
// part under way also ends with the data (the camera falls silent or closes). A part goes to `onPart` without
// its last character, and only when its length is that of a part of alarm states; bytes before the first
// boundary (the replies to the set-up requests) are no part.
class SonyAlarmParts {
public:
    explicit SonyAlarmParts(std::function<void(std::string_view)> onPart) : m_onPart(std::move(onPart)) {}

    void feed(std::string_view bytes);
    // The data ends here: the part under way is complete.
    void end();
    void clear() { m_buffer.clear(); }

private:
    void take(bool ended);
    void examine(std::string_view part) const;

    std::function<void(std::string_view)> m_onPart;
    std::string m_buffer;
};

// Reads the camera's multipart alarm stream on a thread of its own and turns each part into starts and stops.
class CSonyEventHandle final : public Kit::CEventHandle {
public:
    explicit CSonyEventHandle(CHttpClient& http);

    // Every detach waits for a call of the procedure under way, unless it comes from inside it.
    bool detach(const EventProc& proc, bool wait) override;
    // Reports (code, index, action) with the data and extra left out.
    bool notify(const std::string& code, int index, Action action, const Json::Value* data,
                const Json::Value* extra) override;

    // One part of the stream, from its boundary on: the alarms it reports become starts and stops.
    void onPart(std::string_view part);

private:
    std::mutex m_mutex;  // the last report
    std::string m_lastCode;
    bool m_lastStarted = false;

    XL_CLOSED_BY_DELETE(CSonyEventHandle) = default;
};

class CSonyDeviceCtrlManager final : public Kit::CInertDeviceControl {
public:
    using CInertDeviceControl::CInertDeviceControl;
};

class CSonyConfigOprManager final : public Kit::CConfigManager {
public:
    // Reads "Base", "Encode" and "ChannelTitle" once, so that the device cache holds them.
    explicit CSonyConfigOprManager(CHttpClient& http);

    // Forward: a camera size ("1280x720", an "X" taken as "x") to the host's resolution name, recording the
    // camera's "1280,720" under the name's standard size; empty for a size without a name. Reverse: a standard
    // size ("1024x768") to the camera size recorded for it whose text sorts first; empty when none is.
    std::string ResolveResolution(const std::string& size, bool reverse);

private:
    bool readBase(Json::Value& table);
    bool readCapability(Json::Value& table);
    bool readEncode(Json::Value& table);
    bool writeEncode(const Json::Value& table);
    bool readChannelTitle(Json::Value& table);
    bool writeChannelTitle(const Json::Value& table);
    bool writeTime(const Json::Value& table);
    // The camera's model from the device cache, read from the camera first when the cache has none.
    std::optional<std::string> learnModel();
    // The reply body of an inquiry; nothing, logged with `unsent` when the request failed or with `unread` when
    // the body is empty.
    std::optional<std::string> inquiry(const char* what, const char* unsent, const char* unread);
    // The "ImageCodecN=...&ImageSizeN=..." of one stream, or nothing for a size the camera cannot be sent.
    std::optional<std::string> streamQuery(const Json::Value& stream, int number, const std::string& model);

    std::mutex m_mutex;                                     // the resolution map
    std::map<std::string, std::string> m_mapSonyRes2QLRes;  // "1280,720" to "1280x720"
};

}  // namespace RPC::HttpRtsp
