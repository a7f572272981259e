#include <algorithm>
#include <cctype>
#include <cmath>

#include "adapters/brands/xvision/Xvision.h"
#include "adapters/kit/DirectCgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

using Kit::PtzKind;
using Kit::PtzWord;

constexpr const char* kWho = "CXvisionPtzCtrl";
constexpr const char* kStopPath = "/cgi-bin/com/ptz.cgi?";
constexpr const char* kPresetList = "/config.cgi?action=list&group=PTZ.PresetPos";
// The camera's PTZ CGI answers within a second or not at all.
constexpr int64_t kTimeoutMs = 1000;
// Eight speed steps; a move's magnitude of 1 takes the fastest.
constexpr Kit::SpeedRule kSpeed{.factor = 8, .minimum = 1, .maximum = 8};
constexpr std::string_view kSpeeds[] = {"1", "8", "15", "30", "45", "65", "80", "100"};

// The signs of pan and tilt of a direction: -1, 0 or 1.
std::optional<std::pair<int, int>> signsOf(PtzWord word) {
    switch (word) {
        case PtzWord::leftUp:
            return std::pair{-1, 1};
        case PtzWord::up:
            return std::pair{0, 1};
        case PtzWord::rightUp:
            return std::pair{1, 1};
        case PtzWord::left:
            return std::pair{-1, 0};
        case PtzWord::right:
            return std::pair{1, 0};
        case PtzWord::leftDown:
            return std::pair{-1, -1};
        case PtzWord::rightDown:
            return std::pair{1, -1};
        case PtzWord::down:
            return std::pair{0, -1};
        default:
            return std::nullopt;
    }
}

std::string component(int sign, std::string_view speed) {
    return sign == 0 ? "0" : (sign < 0 ? "-" : "") + std::string(speed);
}

}  // namespace

CXvisionPtzCtrl::CXvisionPtzCtrl(CHttpClient& http) : CBasicPtzControl(http, kSpeed) {}

std::string_view CXvisionPtzCtrl::speedText(unsigned step) {
    return step >= 1 && step <= std::size(kSpeeds) ? kSpeeds[step - 1] : std::string_view();
}

std::optional<std::string> CXvisionPtzCtrl::moveQuery(const Kit::PtzCommand& command) {
    switch (command.kind) {
        case PtzKind::pan: {
            const auto signs = signsOf(command.word);
            const std::string_view speed = speedText(command.speed);
            if (!signs || speed.empty())
                return std::nullopt;
            return "continuouspantiltmove=" + component(signs->first, speed) + "," + component(signs->second, speed);
        }
        case PtzKind::zoom:
            return std::string("continuouszoommove=") + (command.word == PtzWord::tele ? "1" : "-1");
        case PtzKind::focus:
            return std::string("continuousfocusmove=") + (command.word == PtzWord::nearer ? "1" : "-1");
        case PtzKind::preset:
            if (command.index < 0)
                return std::nullopt;
            if (command.word == PtzWord::set)
                return "setserverpresetname=" + std::to_string(command.index);
            if (command.word == PtzWord::goTo)
                return "gotoserverpresetname=" + std::to_string(command.index);
            return std::nullopt;
        case PtzKind::iris:
            return std::nullopt;
    }
    return std::nullopt;
}

bool CXvisionPtzCtrl::request(const std::string& target, std::string* body) const {
    XL_LOG(kLogError, "##########ptz url :%s\n", target.c_str());
    const std::optional<Kit::CgiReply> reply =
        Kit::directCall(camera(), Kit::Query(target), kWho, Kit::ReplyPolicy::ok, {.timeoutMs = kTimeoutMs});
    if (!reply) {
        XL_LOG(kLogError, "CXvisionPtzCtrl send url error\n");
        return false;
    }
    if (body != nullptr)
        *body = reply->body;
    return true;
}

std::optional<std::string> CXvisionPtzCtrl::presetGroup(const std::string& listing, int preset) {
    const Kit::KeyValueReader reader(listing, {.separator = "=", .terminator = "~"});
    for (auto [key, value] : reader.pairs()) {
        while (!key.empty() && std::isspace(static_cast<unsigned char>(key.front())))
            key.erase(0, 1);
        constexpr std::string_view kPos = ".Pos";
        if (key.size() <= kPos.size() || key.compare(key.size() - kPos.size(), kPos.size(), kPos) != 0)
            continue;
        const std::optional<long long> number = Kit::leadingNumber(value);
        if (!number || *number != preset)
            continue;
        std::string group = key.substr(0, key.size() - kPos.size());
        if (group.rfind("root.", 0) == 0)
            group.erase(0, 5);
        if (!group.empty())
            return group;
    }
    return std::nullopt;
}

bool CXvisionPtzCtrl::removeEntry(int preset) const {
    std::string listing;
    if (!request(kPresetList, &listing)) {
        XL_LOG(kLogError, "CXvisionPtzCtrl QueryAndDeletePreset send url error\n");
        return false;
    }
    const std::optional<std::string> group = presetGroup(listing, preset);
    if (!group) {
        // Nothing to remove is no failure: the preset is gone either way.
        XL_LOG(kLogError, "Xvision CollectValueOfKey Cannot Find\n");
        return true;
    }
    XL_LOG(kLogError, "Xvision  strQueryPreset=%s\n", group->c_str());
    Kit::Query remove("/cgi-bin/admin/config.cgi?home=no&group=");
    remove.appendRaw(*group).literal("&action=remove");
    if (!remove.valid() || !request(remove.target())) {
        XL_LOG(kLogError, "CXvisionPtzCtrl QueryAndDeletePreset send url error\n");
        return false;
    }
    return true;
}

bool CXvisionPtzCtrl::send(const Kit::PtzCommand& command) {
    if (command.kind == PtzKind::preset && command.word == PtzWord::clean) {
        const bool removed = removeEntry(command.index);
        XL_LOG(kLogError, "CPtzClient::delete ptz preset\n");
        return removed;
    }
    const std::optional<std::string> query = moveQuery(command);
    if (!query)
        return false;
    if (command.kind == PtzKind::preset && command.word == PtzWord::set) {
        // A preset is stored afresh: the camera's old entry of that number goes first, whatever that gives.
        removeEntry(command.index);
        return request("/configptz.cgi?" + *query);
    }
    return request("/ptz.cgi?" + *query);
}

bool CXvisionPtzCtrl::sendStop(const Kit::PtzCommand& running) {
    std::string query;
    if (running.kind == PtzKind::pan && signsOf(running.word))
        query = "continuouspantiltmove=0,0";
    else if (running.kind == PtzKind::zoom)
        query = "continuouszoommove=0";
    else if (running.kind == PtzKind::focus)
        query = "continuousfocusmove=0";
    else
        return false;
    return request(kStopPath + query);
}

bool CXvisionPtzCtrl::noRunningStop() { return request(kStopPath); }

bool CXvisionPtzCtrl::moveContinuously(const Space& speed, int) {
    XL_LOG(kLogInfo, "moveContinuously x=%f,y=%f,zoom=%f\n", speed.pan, speed.tilt, speed.zoom);
    // The zero vector sends nothing: a stop is stopMove's.
    std::optional<Kit::PtzCommand> command = Kit::commandForVector(speed, speedRule());
    if (!command)
        return false;
    // A pan or tilt too slow for a step of its own moves at the zoom's speed, when there is one.
    const double panTilt = std::max(std::fabs(speed.pan), std::fabs(speed.tilt)) * speedRule().factor;
    if (command->kind == PtzKind::pan && panTilt < 1 && speed.zoom != 0)
        command->speed = Kit::scaledSpeed(speed.zoom, speedRule());
    XL_LOG(kLogError, "ispeed = %d\n", static_cast<int>(command->speed));
    Json::Value value = command->toJson();
    return CPtzControl::start(0, value);
}

bool CXvisionPtzCtrl::stopMove() {
    XL_LOG(kLogError, "CXvisionPtzCtrl::stopMove\n");
    return CPtzControl::stopMove();
}

bool CXvisionPtzCtrl::setPreset(int preset, const char* name) {
    XL_LOG(kLogError, "CXvisionPtzCtrl::setPreset  = %d\n", preset);
    return CPtzControl::setPreset(preset, name);
}

bool CXvisionPtzCtrl::focusManually(float change) {
    XL_LOG(kLogError, "CXvisionPtzCtrl::focusManually\n");
    return CPtzControl::focusManually(change);
}

bool CXvisionPtzCtrl::adjustIris(float) {
    XL_LOG(kLogError, "Begin adjustIris \n");
    return false;
}

}  // namespace RPC::HttpRtsp
