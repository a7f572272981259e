#include <algorithm>

#include "adapters/brands/jvc/JVC.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

using Kit::PtzCommand;
using Kit::PtzKind;
using Kit::PtzWord;

constexpr const char* kWho = "CJVCPtzCtrl";

constexpr std::string_view kApiModels[] = {"VN-V17", "VN-V217", "VN-V685U"};
constexpr std::string_view kSerialModels[] = {"VN-H37", "VN-H137", "VN-H237", "VN-H57", "VN-H157", "VN-H257"};

// The camera's speeds: pan and tilt 12 to 100 in eighths, zoom 25 to 100 in quarters.
int panSpeed(unsigned speed) { return static_cast<int>(std::min(speed, 8u) * 25 / 2); }
int zoomSpeed(unsigned speed) { return static_cast<int>((std::min(speed, 8u) + 1) / 2 * 25); }

std::string tilt(const char* mode, unsigned speed) {
    return std::string("camera.motion.tilt.mode=") + mode +
           "&camera.motion.tilt.status=start&camera.motion.tilt.speed=" + std::to_string(panSpeed(speed));
}

std::string pan(const char* mode, unsigned speed) {
    return std::string("camera.motion.pan.mode=") + mode +
           "&camera.motion.pan.status=start&camera.motion.pan.speed=" + std::to_string(panSpeed(speed));
}

std::string zoom(const char* mode, unsigned speed) {
    return std::string("camera.motion.zoom.mode=") + mode +
           "&camera.motion.zoom.status=start&camera.motion.zoom.speed=" + std::to_string(zoomSpeed(speed));
}

constexpr const char* kStopTilt = "camera.motion.tilt.status=stop";
constexpr const char* kStopPan = "camera.motion.pan.status=stop";
constexpr const char* kStopBoth = "camera.motion.tilt.status=stop&camera.motion.pan.status=stop";

// The parameters of a command on the camera API road; nothing for one it has no parameter for.
std::optional<std::string> apiParameters(const PtzCommand& command) {
    const unsigned s = command.speed;
    switch (command.word) {
        case PtzWord::left:
            return pan("left", s);
        case PtzWord::right:
            return pan("right", s);
        case PtzWord::up:
            return tilt("up", s);
        case PtzWord::down:
            return tilt("down", s);
        case PtzWord::rightUp:
            return tilt("up", s) + "&" + pan("right", s);
        case PtzWord::rightDown:
            return tilt("down", s) + "&" + pan("right", s);
        case PtzWord::leftUp:
            return tilt("up", s) + "&" + pan("left", s);
        case PtzWord::leftDown:
            return tilt("down", s) + "&" + pan("left", s);
        case PtzWord::stop:
            return std::string(kStopBoth);  // a pan "Stop" handed to start stops both axes
        case PtzWord::wide:
            return zoom("out", s);
        case PtzWord::tele:
            return zoom("in", s);
        case PtzWord::set:
            return "camera.position(" + std::to_string(command.index) + ").status=save";
        case PtzWord::goTo:
            return "camera.position(" + std::to_string(command.index) + ").status=goto";
        default:
            return std::nullopt;  // the interface has no focus, iris, preset removal or automatic pan
    }
}

std::optional<std::string> apiStopParameters(const PtzCommand& command) {
    switch (command.word) {
        case PtzWord::up:
        case PtzWord::down:
            return std::string(kStopTilt);
        case PtzWord::left:
        case PtzWord::right:
            return std::string(kStopPan);
        case PtzWord::leftUp:
        case PtzWord::leftDown:
        case PtzWord::rightUp:
        case PtzWord::rightDown:
        case PtzWord::stop:
            return std::string(kStopBoth);
        case PtzWord::wide:
        case PtzWord::tele:
            return std::string("camera.motion.zoom.status=stop");
        default:
            return std::nullopt;
    }
}

}  // namespace

CJVCPtzCtrl::CJVCPtzCtrl(CHttpClient& http)
    : CBasicPtzControl(http, Kit::SpeedRule{.factor = 8, .minimum = 1, .maximum = 8}),
      m_tunnel(camera(), kTunnelPort,
               {.open = [this](const std::string& localAddress) { return openTunnel(localAddress); },
                .close = [this] { closeTunnel(); },
                .connectFailureCloses = true}) {}

CJVCPtzCtrl::Road CJVCPtzCtrl::roadOf(const std::optional<std::string>& model) {
    if (!model)
        return Road::unknown;
    if (std::find(std::begin(kApiModels), std::end(kApiModels), *model) != std::end(kApiModels))
        return Road::api;
    if (std::find(std::begin(kSerialModels), std::end(kSerialModels), *model) != std::end(kSerialModels))
        return Road::serial;
    return Road::none;
}

CJVCPtzCtrl::Road CJVCPtzCtrl::road() const {
    const Road road = roadOf(camera().model());
    if (road == Road::unknown)
        XL_LOG(kLogError, "CJVCPtzCtrl::CJVCPtzCtrl:GetModelName() failed!!!\n");
    return road;
}

bool CJVCPtzCtrl::sendApi(const std::string& parameters, const char* what) {
    Kit::Query query("/api/param?");
    query.literal(parameters);
    if (!Jvc::get(camera(), query, kWho)) {
        XL_LOG(kLogError, "CPtzClient::%s ptz control failed! ptzctrl_url:%s\n", what, query.target().c_str());
        return false;
    }
    return true;
}

bool CJVCPtzCtrl::sendSerial(const PtzCommand& command) {
    // Pelco-D has a preset clear, but these cameras were never sent one.
    if (command.word == PtzWord::clean)
        return false;
    const std::optional<Json::Value> request = Kit::pelcoRequest(command, 8.0);
    if (!request) {
        XL_LOG(kLogError, "get Pelco D protocol content failed\n");
        return false;
    }
    return m_tunnel.send(*request);
}

bool CJVCPtzCtrl::send(const PtzCommand& command) {
    switch (road()) {
        case Road::unknown:
            return false;
        case Road::none:
            return true;  // these models have no PTZ: commands are taken and dropped
        case Road::api: {
            const std::optional<std::string> parameters = apiParameters(command);
            if (!parameters) {
                XL_LOG(kLogError, "CJVCPtzCtrl: the camera's interface has no %s \"%s\"\n",
                       std::string(Kit::ptzKindText(command.kind)).c_str(),
                       std::string(Kit::ptzWordText(command.word)).c_str());
                return false;
            }
            return sendApi(*parameters, "start");
        }
        case Road::serial:
            return sendSerial(command);
    }
    return false;
}

bool CJVCPtzCtrl::sendStop(const PtzCommand& running) {
    switch (road()) {
        case Road::unknown:
            return false;
        case Road::none:
            return true;
        case Road::api: {
            const std::optional<std::string> parameters = apiStopParameters(running);
            if (!parameters) {
                XL_LOG(kLogError, "CJVCPtzCtrl: nothing to stop for \"%s\"\n",
                       std::string(Kit::ptzWordText(running.word)).c_str());
                return false;
            }
            return sendApi(*parameters, "stop");
        }
        case Road::serial:
            return sendSerial(PtzCommand{.kind = PtzKind::pan, .word = PtzWord::stop});
    }
    return false;
}

bool CJVCPtzCtrl::noRunningStop() {
    // The serial line is told to stop whatever moves it; the camera API has nothing to stop.
    switch (road()) {
        case Road::api:
            return true;
        case Road::serial:
            return sendSerial(PtzCommand{.kind = PtzKind::pan, .word = PtzWord::stop});
        default:
            return false;
    }
}

bool CJVCPtzCtrl::stopMove() {
    const Road current = road();
    if (current == Road::unknown || current == Road::none) {
        setRunning(std::nullopt);
        return false;
    }
    return CPtzControl::stopMove();
}

bool CJVCPtzCtrl::moveContinuously(const Space& speed, int timeout) {
    // The zero vector stops; a model without PTZ takes it like any other command.
    if (speed.pan == 0 && speed.tilt == 0 && speed.zoom == 0 && road() == Road::none) {
        setRunning(std::nullopt);
        return true;
    }
    return CPtzControl::moveContinuously(speed, timeout);
}

bool CJVCPtzCtrl::start(int channel, Json::Value& command) {
    const Road current = road();
    if (current == Road::unknown)
        return false;
    if (current == Road::none)
        return true;
    return CPtzControl::start(channel, command);
}

bool CJVCPtzCtrl::stop(int channel, Json::Value& command) {
    const Road current = road();
    if (current == Road::unknown)
        return false;
    if (current == Road::none)
        return true;
    // The serial line stops whatever moves, so any command will do there.
    if (current == Road::serial && !Kit::PtzCommand::fromJson(command)) {
        if (!sendSerial(PtzCommand{.kind = PtzKind::pan, .word = PtzWord::stop}))
            return false;
        setRunning(std::nullopt);
        return true;
    }
    return CPtzControl::stop(channel, command);
}

bool CJVCPtzCtrl::openTunnel(const std::string& localAddress) {
    if (localAddress.empty()) {
        XL_LOG(kLogError, "send http request about openSerialPort failed\n");
        return false;
    }
    Kit::Query query("/api/receive?from=network&from.ip=");
    query.appendRaw(localAddress).literal("&from.protocol=tcp_passive&from.ip_translate=off&to=serial(1)");
    const Kit::CgiRequest request{.headers = {{"Connection", "Keep-Alive"}}};
    const std::optional<Kit::CgiReply> reply =
        Kit::cgiCall(camera(), query, kWho, Kit::ReplyPolicy::anyStatus, request);
    if (!reply) {
        XL_LOG(kLogError, "send http request about openSerialPort failed\n");
        return false;
    }
    if (reply->body.find("403 Forbidden") != std::string::npos) {
        closeTunnel();
        XL_LOG(kLogError, "openSerialPort return false! 403 Forbidden \n");
        return false;
    }
    if (reply->status != 200 || reply->body == "NG") {
        XL_LOG(kLogError, "send http request about openSerialPort failed\n");
        return false;
    }
    return true;
}

void CJVCPtzCtrl::closeTunnel() {
    if (!Jvc::get(camera(), Kit::Query("/api/stop?to=serial(1)"), kWho, true))
        XL_LOG(kLogError, "send http request about sendCloseSerialCommand failed\n");
}

}  // namespace RPC::HttpRtsp
