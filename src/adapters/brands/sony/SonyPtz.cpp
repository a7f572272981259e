#include <algorithm>
#include <cmath>

#include "adapters/brands/sony/Sony.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CSonyPtzCtrl";
constexpr unsigned kMaxSpeed = 8;
constexpr int kMaxCgiPreset = 16;
constexpr long long kMaxIris = 17;

// The camera's two-digit direction codes, laid out as on a numeric keypad.
constexpr std::pair<Kit::PtzWord, const char*> kDirections[] = {
    {Kit::PtzWord::leftUp, "07"}, {Kit::PtzWord::up, "08"},        {Kit::PtzWord::rightUp, "09"},
    {Kit::PtzWord::left, "04"},   {Kit::PtzWord::right, "06"},     {Kit::PtzWord::leftDown, "01"},
    {Kit::PtzWord::down, "02"},   {Kit::PtzWord::rightDown, "03"},
};

// The camera's pan and tilt speed code of speeds 1 to 8.
constexpr const char* kPanSpeeds[] = {"01", "03", "05", "06", "07", "08", "09", "10"};

// |value| x 8, truncated; large values are held, so that the cast stays defined.
long long eighths(double value) { return static_cast<long long>(std::min(std::fabs(value) * 8, 1e9)); }

unsigned withinSpeeds(long long speed) { return static_cast<unsigned>(std::clamp<long long>(speed, 1, kMaxSpeed)); }

bool inSpeedRange(const Kit::PtzCommand& command) { return command.speed >= 1 && command.speed <= kMaxSpeed; }

}  // namespace

CSonyPtzCtrl::CSonyPtzCtrl(CHttpClient& http)
    : CQuietPtzControl(http, Kit::SpeedRule{.factor = 8, .minimum = 1, .maximum = 8}),
      m_serial(camera(), kSerialPort,
               Kit::SerialTunnel::Hooks{.open = [this](const std::string&) { return openSerialPort(); },
                                        .connectionPerFrame = true}) {
    if (!camera().model())
        XL_LOG(kLogError, "CSonyPtzCtrl::CSonyPtzCtrl:GetModelName() failed!!!\n");
}

CSonyPtzCtrl::~CSonyPtzCtrl() = default;

std::optional<SonyModel> CSonyPtzCtrl::model() const {
    const std::optional<std::string> name = camera().model();
    if (!name) {
        XL_LOG(kLogError, "CSonyPtzCtrl::CSonyPtzCtrl:GetModelName() failed!!!\n");
        return std::nullopt;
    }
    return sonyModel(*name);
}

bool CSonyPtzCtrl::perform(std::optional<Kit::PtzCommand> command) {
    {
        std::lock_guard lock(m_mutex);
        m_last = command;
        m_commanded = true;
    }
    if (!command) {
        XL_LOG(kLogInfo, "CSonyPtzCtrl::parserCommand, a command without a member is not handled\n");
        return false;
    }
    return send(*command);
}

bool CSonyPtzCtrl::moveContinuously(const Space& speed, int) {
    if (!std::isfinite(speed.pan) || !std::isfinite(speed.tilt) || !std::isfinite(speed.zoom))
        return false;
    Kit::PtzCommand command{.hasSpeed = true};
    if (speed.pan != 0 || speed.tilt != 0) {
        command.kind = Kit::PtzKind::pan;
        command.word = Kit::directionOf(speed.pan, speed.tilt);
        // A pan too slow to reach speed 1 takes the zoom's speed, when there is one.
        long long steps = std::max(eighths(speed.pan), eighths(speed.tilt));
        if (steps == 0)
            steps = eighths(speed.zoom);
        command.speed = withinSpeeds(steps);
    } else if (speed.zoom != 0) {
        command.kind = Kit::PtzKind::zoom;
        command.word = speed.zoom > 0 ? Kit::PtzWord::tele : Kit::PtzWord::wide;
        command.speed = withinSpeeds(eighths(speed.zoom));
    } else {
        return false;  // nothing to move; the last command stays
    }
    return perform(command);
}

bool CSonyPtzCtrl::focusManually(float change) {
    if (!(change > 0 || change < 0))
        return perform(std::nullopt);
    return perform(Kit::PtzCommand{.kind = Kit::PtzKind::focus,
                                   .word = change < 0 ? Kit::PtzWord::farther : Kit::PtzWord::nearer,
                                   .speed = withinSpeeds(eighths(change)),
                                   .hasSpeed = true});
}

bool CSonyPtzCtrl::adjustIris(float change) {
    if (!(change > 0 || change < 0))
        return perform(std::nullopt);
    // The iris moves by as many steps as the change gives, not held to the speed range.
    return perform(Kit::PtzCommand{.kind = Kit::PtzKind::iris,
                                   .word = change < 0 ? Kit::PtzWord::smaller : Kit::PtzWord::larger,
                                   .speed = static_cast<unsigned>(eighths(change)),
                                   .hasSpeed = true});
}

bool CSonyPtzCtrl::preset(Kit::PtzWord word, int preset) {
    const std::optional<SonyModel> row = model();
    if (!row)
        return false;
    if (preset < 0 || (!row->serialPtz && preset > kMaxCgiPreset)) {
        XL_LOG(kLogInfo, "sony support preset no more than 16!\n");
        return false;
    }
    Kit::PtzCommand command{.kind = Kit::PtzKind::preset, .word = word, .index = preset};
    if (word != Kit::PtzWord::clean) {
        command.speed = 1;
        command.hasSpeed = true;
    }
    return perform(command);
}

bool CSonyPtzCtrl::setPreset(int preset, const char* name) {
    XL_LOG(kLogInfo, "CSonyPtzCtrl::setPreset %d [%s]\n", preset, name != nullptr ? name : "");
    return this->preset(Kit::PtzWord::set, preset);
}

bool CSonyPtzCtrl::gotoPreset(int preset) { return this->preset(Kit::PtzWord::goTo, preset); }

bool CSonyPtzCtrl::removePreset(int preset) { return this->preset(Kit::PtzWord::clean, preset); }

bool CSonyPtzCtrl::stopMove() {
    std::optional<Kit::PtzCommand> last;
    bool commanded = false;
    {
        std::lock_guard lock(m_mutex);
        last = m_last;
        commanded = m_commanded;
    }
    // The last command stays: a second stopMove stops the same again.
    if (last)
        return sendStop(*last);
    const std::optional<SonyModel> row = model();
    if (!row)
        return false;
    if (row->serialPtz)
        return sendStop(Kit::PtzCommand{.kind = Kit::PtzKind::pan});
    // A last command without a member (a focus change of 0) has nothing to stop. Before any command the camera
    // may still move at what another object, or the host before a restart, started: stop the pan, tilt and zoom.
    if (commanded)
        return true;
    const bool panTilt = sendStop(Kit::PtzCommand{.kind = Kit::PtzKind::pan});
    const bool zoom = sendStop(Kit::PtzCommand{.kind = Kit::PtzKind::zoom});
    return panTilt && zoom;
}

bool CSonyPtzCtrl::start(int, Json::Value& command) {
    const std::optional<Kit::PtzCommand> typed = Kit::PtzCommand::fromJson(command);
    if (!typed) {
        XL_LOG(kLogInfo, "CSonyPtzCtrl::parserCommand, cmd error!!!\n");
        return false;
    }
    return send(*typed);
}

bool CSonyPtzCtrl::stop(int, Json::Value& command) {
    // What is stopped follows the member alone, whatever its word.
    for (const Kit::PtzKind kind : {Kit::PtzKind::pan, Kit::PtzKind::zoom, Kit::PtzKind::focus})
        if (command.isObject() && command.isMember(std::string(Kit::ptzKindText(kind))))
            return sendStop(Kit::PtzCommand{.kind = kind});
    const std::optional<SonyModel> row = model();
    if (!row)
        return false;
    return row->serialPtz ? sendSerial(Kit::PtzCommand{.kind = Kit::PtzKind::pan, .word = Kit::PtzWord::stop}) : true;
}

bool CSonyPtzCtrl::send(const Kit::PtzCommand& command) {
    const std::optional<SonyModel> row = model();
    if (!row)
        return false;
    return row->serialPtz ? sendSerial(command) : sendCgi(command, *row);
}

bool CSonyPtzCtrl::sendStop(const Kit::PtzCommand& running) {
    const std::optional<SonyModel> row = model();
    if (!row)
        return false;
    // Pelco-D has one stop for everything.
    if (row->serialPtz)
        return sendSerial(Kit::PtzCommand{.kind = Kit::PtzKind::pan, .word = Kit::PtzWord::stop});
    const char* target = nullptr;
    switch (running.kind) {
        case Kit::PtzKind::pan:
            target = "/command/ptzf.cgi?Move=stop,pantilt";
            break;
        case Kit::PtzKind::zoom:
            target = "/command/focuszoom.cgi?FzMove=stop,zoom";
            break;
        case Kit::PtzKind::focus:
            target = "/command/focuszoom.cgi?FzMove=stop,focus";
            break;
        case Kit::PtzKind::iris:
        case Kit::PtzKind::preset:
            return true;  // an iris step or a preset has nothing to stop
    }
    if (!Kit::cgiCommand(camera(), Kit::Query(target), kWho)) {
        XL_LOG(kLogError, "CPtzClient::start ptz control failed! ptzctrl_url:%s\n", target);
        return false;
    }
    return true;
}

std::optional<std::string> CSonyPtzCtrl::irisTarget(const Kit::PtzCommand& command) {
    const auto reply = Kit::cgiCall(camera(), Kit::Query("/command/inquiry.cgi?inq=camera"), kWho);
    if (!reply) {
        XL_LOG(kLogError, "CSonyPtzCtrl::parserCommand\xEF\xBC\x8Cget Iris error!");
        return std::nullopt;
    }
    const std::optional<long long> current =
        Kit::KeyValueReader(reply->body, {.separator = "=", .terminator = "&"}).number("Iris");
    if (!current) {
        XL_LOG(kLogError, "CSonyPtzCtrl::parserCommand: the camera reports no Iris\n");
        return std::nullopt;
    }
    const long long step = command.speed;
    const long long next =
        command.word == Kit::PtzWord::larger ? std::min(*current + step, kMaxIris) : std::max(*current - step, 0LL);
    return "/command/camera.cgi?Iris=" + std::to_string(next);
}

bool CSonyPtzCtrl::sendCgi(const Kit::PtzCommand& command, const SonyModel& model) {
    Kit::Query query("");
    Kit::CgiRequest request;
    switch (command.kind) {
        case Kit::PtzKind::pan: {
            const char* direction = nullptr;
            for (const auto& [word, code] : kDirections)
                if (word == command.word)
                    direction = code;
            if (direction == nullptr || !inSpeedRange(command)) {
                XL_LOG(kLogInfo, "CSonyPtzCtrl::parserCommand, cmd error!!!\n");
                return false;
            }
            query = Kit::Query(std::string("/command/ptzf.cgi?relative=") + direction + kPanSpeeds[command.speed - 1]);
            break;
        }
        case Kit::PtzKind::zoom:
        case Kit::PtzKind::focus: {
            const char* move = command.word == Kit::PtzWord::wide      ? "wide,"
                               : command.word == Kit::PtzWord::tele    ? "tele,"
                               : command.word == Kit::PtzWord::farther ? "far,"
                                                                       : "near,";
            if (!inSpeedRange(command)) {
                XL_LOG(kLogInfo, "CSonyPtzCtrl::parserCommand, cmd error!!!\n");
                return false;
            }
            query = Kit::Query(std::string("/command/focuszoom.cgi?FzMove=") + move + std::to_string(command.speed));
            break;
        }
        case Kit::PtzKind::iris: {
            const std::optional<std::string> target = irisTarget(command);
            if (!target) {
                XL_LOG(kLogError, "CSonyPtzCtrl::start Parse url is empty");
                return false;
            }
            query = Kit::Query(*target);
            break;
        }
        case Kit::PtzKind::preset: {
            if (command.index < 0)
                return false;
            const std::string index = std::to_string(command.index);
            if (command.word == Kit::PtzWord::clean && model.presetClearByForm) {
                query = Kit::Query("/command/presetposition.cgi");
                request.method = Kit::CgiRequest::Method::post;
                request.contentType = "application/x-www-form-urlencoded";
                request.body =
                    "PresetName=" + index + "&GroupMake=&PresetClear=" + index + "&PresetThumbnailClear=" + index;
                break;
            }
            std::string target = "/command/presetposition.cgi?";
            if (command.word == Kit::PtzWord::set)
                target += "PresetSet=" + index + "," + std::to_string(command.speed) + ",on";
            else if (command.word == Kit::PtzWord::clean)
                target += "PresetClear=" + index;
            else
                target += "PresetCall=" + index + ",0";
            query = Kit::Query(target);
            break;
        }
    }
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::success, request)) {
        XL_LOG(kLogError, "CPtzClient::start ptz control failed! ptzctrl_url:%s\n", query.logText().c_str());
        return false;
    }
    return true;
}

bool CSonyPtzCtrl::sendSerial(const Kit::PtzCommand& command) {
    // Pelco-D has no word for clearing a preset here: nothing is sent.
    std::optional<Json::Value> request;
    if (!(command.kind == Kit::PtzKind::preset && command.word == Kit::PtzWord::clean))
        request = Kit::pelcoRequest(command, kMaxSpeed);
    const std::optional<CPelcoDProtocol::Frame> frame =
        request ? CPelcoDProtocol::build(*request) : std::optional<CPelcoDProtocol::Frame>();
    if (!frame) {
        XL_LOG(kLogError, "get Pelco D protocol content failed\n");
        return false;
    }
    const CPelcoDProtocol::Frame& f = *frame;
    XL_LOG(kLogInfo, "Pelco D protocol content:%x,%x,%x,%x,%x,%x,%x\n", f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    return m_serial.sendFrame(f);
}

bool CSonyPtzCtrl::openSerialPort() {
    const Kit::CgiRequest keepAlive{.headers = {{"Connection", "Keep-Alive"}}};
    const auto reply = Kit::cgiCall(camera(), Kit::Query("/command/inquiry.cgi?inq=System"), kWho,
                                    Kit::ReplyPolicy::success, keepAlive);
    if (!reply) {
        XL_LOG(kLogError, "send http request about openSerialPort failed\n");
        return false;
    }
    const Kit::KeyValueReader pairs(reply->body, {.separator = "=", .terminator = "&"});
    const std::optional<long long> serial = pairs.number("SerialFunc");
    if (!serial) {
        XL_LOG(kLogError, "can not find SerialFunc\n");
        return false;
    }
    if (*serial != 1) {
        XL_LOG(kLogError, "can not support SerialFun\n");
        return false;
    }
    const std::optional<long long> transparent = pairs.number("SerialTransparencyFunc");
    if (!transparent) {
        XL_LOG(kLogError, "can not find SerialTransparencyFunc\n");
        return false;
    }
    if (*transparent != 1) {
        XL_LOG(kLogError, "can not support SerialTransparencyFunc\n");
        return false;
    }
    const Kit::Query setUp(
        "/command/serial.cgi?SerBaudRate=5&SerCharLen=8&SerParityBit=none&SerStopBit=1&SerTcpPort=5000");
    if (!Kit::cgiCommand(camera(), setUp, kWho, Kit::ReplyPolicy::success, keepAlive)) {
        XL_LOG(kLogError, "send http request about openSerialPort failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
