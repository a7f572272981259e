// Yaan cameras: streams whose RTSP path carries the user name and password ("/0/user:password/main"), PTZ
// commands sent as SET_PARAMETER bodies on an RTSP session of the control's own, and an event handle that
// reports nothing.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "adapters/kit/EventHandle.h"
#include "adapters/kit/QuietPtzControl.h"
#include "adapters/kit/RtspMediaSession.h"
#include "base/HandlerPtr.h"

namespace RPC {
class CExpRtspClient;
}

namespace RPC::HttpRtsp {

class CYaanMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    // rtsp://address:port/0/user:password/main (or /sub), on channel 0 only; credentials that cannot go raw into
    // the path are refused.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.

    XL_CLOSED_BY_DELETE(CYaanMediaSession) = default;
};

// The RTSP path that Yaan cameras serve a stream on: "/0/user:password/" and `stream`; nothing when the
// credentials hold blanks or control characters.
std::optional<std::string> yaanStreamPath(const Kit::Camera& camera, const char* stream);

// Continuous pan and tilt in eight directions and their stop; every other PTZ operation is false. The
// commands ride on an RTSP session to the camera's sub stream that the control opens when it is made and keeps
// for its life: "ptzcommand: upleft  ptzvalue: 10", and "upleftstop" to stop.
class CYaanPtzCtrl final : public Kit::CQuietPtzControl {
public:
    explicit CYaanPtzCtrl(CHttpClient& http);
    ~CYaanPtzCtrl() override;

    // Pan and tilt decide; without either, nothing moves and the answer is false.
    bool moveContinuously(const Space& speed, int timeout) override;
    // The camera's own steps only: presets, focus, iris, tours and patterns are false too.
    bool setPreset(int, const char*) override { return false; }
    bool gotoPreset(int) override { return false; }
    bool removePreset(int) override { return false; }
    bool focusManually(float) override { return false; }
    bool adjustIris(float) override { return false; }
    bool setTour(int, const char*) override { return false; }
    bool getTours(Json::Value&) override { return false; }
    bool getPatterns(const Json::Value&) override { return false; }
    using CQuietPtzControl::getTours;
    using CQuietPtzControl::moveContinuously;
    using CQuietPtzControl::setPreset;
    using CQuietPtzControl::setTour;

    // The camera's word for a command ("upleft", "zoomadd", ...); nothing for one it has no word for.
    static std::optional<std::string> word(const Kit::PtzCommand& command);
    // How long a command waits for the session's setup.
    static constexpr uint32_t kSetupWaitMs = 5000;

protected:
    bool send(const Kit::PtzCommand& command) override;
    bool sendStop(const Kit::PtzCommand& running) override;
    // Before any move the camera is sent the bare "stop"; after one, the stop of the last move.
    bool noRunningStop() override;

private:
    bool sendText(const std::string& text);

    std::mutex m_mutex;  // the session and the last move; held for each command's exchange
    THandlerPtr<CExpRtspClient> m_client;
    std::optional<Kit::PtzCommand> m_lastMove;
};

// Yaan cameras report no events: procedures attach and detach, and are never called.
class CYaanEventHandle final : public Kit::CEventHandle {
public:
    explicit CYaanEventHandle(CHttpClient& http);
    bool notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) override { return true; }
    using CEventHandle::detach;
    // The same removal as detach(proc, wait).
    bool detach(const EventProc& proc) { return CEventHandle::detach(proc, true); }

    XL_CLOSED_BY_DELETE(CYaanEventHandle) = default;
};

}  // namespace RPC::HttpRtsp
