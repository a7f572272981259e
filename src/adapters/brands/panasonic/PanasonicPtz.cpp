#include "adapters/brands/panasonic/Panasonic.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

using Kit::PtzKind;
using Kit::PtzWord;

constexpr const char* kWho = "CPanasonicPtzCtrl";
constexpr const char* kCamctrl = "/cgi-bin/camctrl?";
constexpr const char* kDirectctrl = "/cgi-bin/directctrl?";
// The camera's preset numbers.
constexpr int kMaxPresetIndex = 65;

// "pan=P&tilt=T" for a direction at value v.
std::string panTilt(PtzWord word, unsigned v) {
    const std::string value = std::to_string(v);
    const auto axis = [&](int sign) { return sign == 0 ? std::string("0") : (sign < 0 ? "-" : "") + value; };
    int pan = 0;
    int tilt = 0;
    switch (word) {
        case PtzWord::leftUp:
            pan = -1, tilt = -1;
            break;
        case PtzWord::left:
            pan = -1;
            break;
        case PtzWord::leftDown:
            pan = -1, tilt = 1;
            break;
        case PtzWord::rightUp:
            pan = 1, tilt = -1;
            break;
        case PtzWord::right:
            pan = 1;
            break;
        case PtzWord::rightDown:
            pan = 1, tilt = 1;
            break;
        case PtzWord::up:
            tilt = -1;
            break;
        case PtzWord::down:
            tilt = 1;
            break;
        default:
            return {};
    }
    return "pan=" + axis(pan) + "&tilt=" + axis(tilt);
}

}  // namespace

CPanasonicPtzCtrl::CPanasonicPtzCtrl(CHttpClient& http)
    : CQuietPtzControl(http, Kit::SpeedRule{.factor = 8, .minimum = 1, .maximum = 8}) {}

std::optional<CPanasonicPtzCtrl::Targets> CPanasonicPtzCtrl::targetsFor(const Kit::PtzCommand& command) {
    // "Speed" 1 to 8: camctrl takes 1 to 4, directctrl 2 to 16.
    const bool speeded =
        command.kind == PtzKind::pan || command.kind == PtzKind::zoom || command.kind == PtzKind::focus;
    if (speeded && (command.speed < 1 || command.speed > 8))
        return std::nullopt;
    const unsigned camctrl = (command.speed + 1) / 2;
    const unsigned directctrl = command.speed * 2;
    const std::string sign = command.word == PtzWord::wide || command.word == PtzWord::farther ? "-" : "";
    switch (command.kind) {
        case PtzKind::pan: {
            const std::string move = panTilt(command.word, camctrl);
            if (move.empty())
                return std::nullopt;
            return Targets{kDirectctrl + panTilt(command.word, directctrl), kCamctrl + move};
        }
        case PtzKind::zoom:
            // The zoom and focus speed requests take the camctrl value.
            return Targets{kDirectctrl + ("zoom=" + sign) + std::to_string(camctrl), kCamctrl + ("zoom=" + sign) + "3"};
        case PtzKind::focus:
            return Targets{kDirectctrl + ("focus=" + sign) + std::to_string(camctrl),
                           kCamctrl + ("focus=" + sign) + "3"};
        case PtzKind::iris:
            return Targets{{}, std::string(kCamctrl) + (command.word == PtzWord::smaller ? "iris=-2" : "iris=2")};
        case PtzKind::preset: {
            if (command.index < 0 || command.index > kMaxPresetIndex)
                return std::nullopt;
            const std::string n = std::to_string(command.index);
            switch (command.word) {
                case PtzWord::set:
                    return Targets{{}, "/cgi-bin/set_preposi?presetset=" + n + "&preposiid_display=1&stoptime=10"};
                case PtzWord::goTo:
                    return Targets{{}, kCamctrl + ("preset=" + n) + "&Language=12"};
                case PtzWord::clean:
                    return Targets{{}, kCamctrl + ("presetdel=" + n)};
                default:
                    return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

bool CPanasonicPtzCtrl::send(const Kit::PtzCommand& command) {
    const std::optional<Targets> targets = targetsFor(command);
    if (!targets) {
        XL_LOG(kLogError, "CPanasonicPtzCtrl::start Parse url is empty\n");
        return false;
    }
    if (!targets->speed.empty() && !Kit::cgiCommand(camera(), Kit::Query(targets->speed), kWho)) {
        XL_LOG(kLogError, "CPanasonicPtzCtrl::start ptz control failed! strPtzSpeedURL:%s\n", targets->speed.c_str());
        return false;
    }
    if (!Kit::cgiCommand(camera(), Kit::Query(targets->command), kWho)) {
        XL_LOG(kLogError, "CPanasonicPtzCtrl::start ptz control failed! strPtzURL:%s\n", targets->command.c_str());
        return false;
    }
    return true;
}

bool CPanasonicPtzCtrl::moveContinuously(const Space& speed, int timeout) {
    XL_LOG(kLogInfo, "x=%f,y=%f,zoom=%f\n", speed.pan, speed.tilt, speed.zoom);
    if (speed.pan == 0 && speed.tilt == 0 && speed.zoom == 0)
        return false;
    return CPtzControl::moveContinuously(speed, timeout);
}

bool CPanasonicPtzCtrl::setPreset(int preset, const char* name) {
    XL_LOG(kLogInfo, "setPreset:preset=%d, name=%s\n", preset, name != nullptr ? name : "");
    if (preset < 0 || preset > kMaxPreset) {
        XL_LOG(kLogInfo, "setPreset:preset %d is out of range\n", preset);
        return false;
    }
    return CPtzControl::setPreset(preset, name);
}

bool CPanasonicPtzCtrl::gotoPreset(int preset) {
    XL_LOG(kLogInfo, "gotoPreset:preset=%d\n", preset);
    if (preset < 0 || preset > kMaxPreset) {
        XL_LOG(kLogInfo, "gotoPreset:preset %d is out of range\n", preset);
        return false;
    }
    return CPtzControl::gotoPreset(preset);
}

}  // namespace RPC::HttpRtsp
