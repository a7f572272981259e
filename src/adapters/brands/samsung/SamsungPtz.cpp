#include <algorithm>
#include <utility>

#include "adapters/brands/samsung/Samsung.h"
#include "adapters/brands/samsung/SamsungModels.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

using Kit::PtzKind;
using Kit::PtzWord;

constexpr const char* kWho = "CSamsungPtzCtrl";
constexpr const char* kStwPath = "/public/stw.cgi?function=ptz&";
constexpr const char* kPtzPath = "/cgi-bin/ptz.cgi?";

struct Words {
    PtzWord word;
    const char* stw;
    const char* ptz;
};

// clang-format off
constexpr Words kWords[] = {
    {PtzWord::leftUp,   "uleft",  "leftup"},   {PtzWord::left,      "left",   "left"},
    {PtzWord::leftDown, "dleft",  "leftdown"}, {PtzWord::rightUp,   "uright", "rightup"},
    {PtzWord::right,    "right",  "right"},    {PtzWord::rightDown, "dright", "rightdown"},
    {PtzWord::up,       "up",     "up"},       {PtzWord::down,      "down",   "down"},
    {PtzWord::wide,     "0",      "out"},      {PtzWord::tele,      "1",      "in"},
    {PtzWord::farther,  "1",      "far"},      {PtzWord::nearer,    "0",      "near"},
};
// clang-format on

const Words* wordsOf(PtzWord word) {
    const auto found =
        std::find_if(std::begin(kWords), std::end(kWords), [&](const Words& w) { return w.word == word; });
    return found != std::end(kWords) ? found : nullptr;
}

}  // namespace

// Speeds run from 2 to 6: the largest of the three components, zoom included, times 8.
CSamsungPtzCtrl::CSamsungPtzCtrl(CHttpClient& http)
    : CPositionlessPtzControl(http, Kit::SpeedRule{.factor = 8, .minimum = 2, .maximum = 6, .zoomCounts = true}) {}

bool CSamsungPtzCtrl::stw() const { return Samsung::seriesOf(camera().model().value_or("")) == Samsung::Series::s3370; }

std::optional<std::string> CSamsungPtzCtrl::path(const Kit::PtzCommand& command, bool stw) {
    if (command.kind == PtzKind::preset) {
        if (command.word != PtzWord::set && command.word != PtzWord::goTo)
            return std::nullopt;
        const std::string index = std::to_string(command.index);
        if (stw)
            return kStwPath + std::string(command.word == PtzWord::set ? "setpreset=" : "preset=") + index +
                   "&zfspeed=" + std::to_string((command.speed + 1) / 2);
        return kPtzPath + std::string(command.word == PtzWord::set ? "savepresetno=" : "movepresetno=") + index;
    }
    if (command.kind == PtzKind::iris)
        return std::nullopt;
    const Words* words = wordsOf(command.word);
    if (words == nullptr)
        return std::nullopt;
    const char* name = command.kind == PtzKind::pan ? "move" : command.kind == PtzKind::zoom ? "zoom" : "focus";
    if (stw) {
        std::string path = kStwPath + std::string(name) + "=" + words->stw;
        if (command.kind == PtzKind::pan)
            return path + "&ptspeed=" + std::to_string(std::min(command.speed, 6u));
        return path + "&zfspeed=" + std::to_string((command.speed + 1) / 2);
    }
    if (command.kind == PtzKind::pan)
        return kPtzPath + std::string("mode=ptz&move=") + words->ptz +
               "&speed=" + std::to_string(std::min(command.speed, 100u));
    return kPtzPath + std::string(name) + "=" + words->ptz;
}

std::optional<std::string> CSamsungPtzCtrl::stopPath(const Kit::PtzCommand& running, bool stw) {
    if (stw)
        return std::string("/public/stw.cgi?function=ptz&stop=1");
    switch (running.kind) {
        case PtzKind::pan:
            return kPtzPath + std::string("mode=ptz&move=stop");
        case PtzKind::zoom:
            return kPtzPath + std::string("zoom=stop");
        case PtzKind::focus:
            return kPtzPath + std::string("focus=stop");
        default:
            return std::nullopt;
    }
}

bool CSamsungPtzCtrl::get(const std::string& path) {
    if (!Kit::cgiCommand(camera(), Kit::Query(path), kWho)) {
        XL_LOG(kLogError, "CPtzClient::start ptz control failed! ptzctrl_url:%s\n", path.c_str());
        return false;
    }
    return true;
}

bool CSamsungPtzCtrl::send(const Kit::PtzCommand& command) {
    const std::optional<std::string> target = path(command, stw());
    if (!target) {
        XL_LOG(kLogError, "CSamsungPtzCtrl: the camera has no request for this command\n");
        return false;
    }
    return get(*target);
}

bool CSamsungPtzCtrl::sendStop(const Kit::PtzCommand& running) {
    const std::optional<std::string> target = stopPath(running, stw());
    if (!target) {
        XL_LOG(kLogError, "CSamsungPtzCtrl: the camera has no stop for this command\n");
        return false;
    }
    return get(*target);
}

bool CSamsungPtzCtrl::noRunningStop() {
    return get(*stopPath(Kit::PtzCommand{.kind = PtzKind::pan, .word = PtzWord::stop}, stw()));
}

}  // namespace RPC::HttpRtsp
