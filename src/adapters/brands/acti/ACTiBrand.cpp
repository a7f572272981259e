#include <algorithm>
#include <utility>

#include "adapters/brands/Brands.h"
#include "adapters/brands/acti/ACTi.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CACTiPtzCtrl";

// The camera's speed for the command speeds 1 to 8.
constexpr const char* kPanSpeeds[] = {"1", "2", "2", "3", "3", "4", "4", "5"};
constexpr const char* kZoomSpeeds[] = {"2", "3", "4", "4", "5", "5", "6", "7"};

const char* speedText(const char* const (&table)[8], unsigned speed) { return table[std::clamp(speed, 1u, 8u) - 1]; }

const char* moveWord(Kit::PtzWord word) {
    static constexpr std::pair<Kit::PtzWord, const char*> kWords[] = {
        {Kit::PtzWord::leftUp, "UPLEFT"},   {Kit::PtzWord::up, "UP"},
        {Kit::PtzWord::rightUp, "UPRIGHT"}, {Kit::PtzWord::left, "LEFT"},
        {Kit::PtzWord::right, "RIGHT"},     {Kit::PtzWord::leftDown, "DOWNLEFT"},
        {Kit::PtzWord::down, "DOWN"},       {Kit::PtzWord::rightDown, "DOWNRIGHT"},
    };
    for (const auto& [typed, text] : kWords)
        if (typed == word)
            return text;
    return nullptr;
}

}  // namespace

std::optional<Kit::StreamTarget> CACTiMediaSession::target(const Kit::Camera& camera, unsigned port) {
    if (static_cast<int>(streamType()) > 1)
        XL_LOG(kLogError, "CACTiMediaSession's streamType is error\n");
    return Kit::StreamTarget{
        .url = Kit::rtspUrl(camera, port, ""), .keepAlive = Kit::KeepAlive::options, .transport = 1};
}

CACTiPtzCtrl::CACTiPtzCtrl(CHttpClient& http)
    : CBasicPtzControl(http, Kit::SpeedRule{.factor = 8, .minimum = 1, .maximum = 8}) {}

bool CACTiPtzCtrl::sendQuery(const Kit::PtzCommand& command, bool starting) {
    // The camera takes its credentials in the query.
    Kit::Query query("/cgi-bin/encoder");
    query.add("USER", camera().user()).addSecret("PWD", camera().password());
    switch (command.kind) {
        case Kit::PtzKind::pan: {
            const char* speed = speedText(kPanSpeeds, command.speed);
            const char* word = moveWord(command.word);
            if (!starting)
                query.literal("&MOVE=STOP,").literal(speed).literal(",").literal(speed);
            else if (word != nullptr)
                query.literal("&MOVE=").literal(word).literal(",").literal(speed);
            else
                return false;
            break;
        }
        case Kit::PtzKind::zoom:
            query
                .literal(!starting                            ? "&ZOOM=STOP,"
                         : command.word == Kit::PtzWord::tele ? "&ZOOM=TELE,"
                                                              : "&ZOOM=WIDE,")
                .literal(speedText(kZoomSpeeds, command.speed));
            break;
        case Kit::PtzKind::preset: {
            if (command.index < 0 || command.index > kMaxPreset)
                return false;
            const std::string n = std::to_string(command.index);
            if (command.word == Kit::PtzWord::set)
                query.literal("&PTZ_PRESET_SET=" + n + ",1,0,0,65535,1,1,4,10," + n);
            else if (command.word == Kit::PtzWord::clean)
                query.literal("&PTZ_PRESET_SET=" + n + ",0,0,0,65535,1,1,4,10," + n);
            else
                query.literal("&PTZ_PRESET_GO=" + n);
            break;
        }
        default:
            return false;  // focus and iris: the camera's CGI has no word for them
    }
    XL_LOG(kLogInfo, "ptzctrl_url[%s]\n", query.logText().c_str());
    if (!Kit::cgiCommand(camera(), query, kWho)) {
        XL_LOG(kLogError, starting ? "start failed! ptzctr_url:%s\n" : "stop failed! ptzctrl_url:%s\n",
               query.logText().c_str());
        return false;
    }
    return true;
}

bool CACTiPtzCtrl::send(const Kit::PtzCommand& command) { return sendQuery(command, true); }

bool CACTiPtzCtrl::sendStop(const Kit::PtzCommand& running) {
    // Presets have no stop: the running movement is the only one stopped.
    if (!running.isMove())
        return false;
    return sendQuery(running, false);
}

bool CACTiPtzCtrl::setPreset(int preset, const char* name) {
    XL_LOG(kLogInfo, "setPreset:preset=%d, name=%s\n", preset, name != nullptr ? name : "");
    if (preset < 0 || preset > kMaxPreset) {
        XL_LOG(kLogInfo, "ACTi support preset no more than 32!\n");
        return false;
    }
    return CPtzControl::setPreset(preset, name);
}

bool CACTiPtzCtrl::gotoPreset(int preset) {
    XL_LOG(kLogInfo, "gotoPreset:preset=%d\n", preset);
    if (preset < 0 || preset > kMaxPreset) {
        XL_LOG(kLogInfo, "ACTi support preset no more than 32!\n");
        return false;
    }
    return CPtzControl::gotoPreset(preset);
}

bool CACTiPtzCtrl::removePreset(int preset) {
    XL_LOG(kLogInfo, "removePreset:preset=%d\n", preset);
    if (preset < 0 || preset > kMaxPreset) {
        XL_LOG(kLogInfo, "ACTi support preset no more than 32!\n");
        return false;
    }
    return CPtzControl::removePreset(preset);
}

const Kit::BrandRow& actiBrand() {
    static const Kit::BrandRow row{.name = "ACTi",
                                   .factories = {Kit::Factory::config, Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CACTiMediaSession>,
                                   .ptz = Kit::ptzOf<CACTiPtzCtrl>,
                                   .config = Kit::configOf<CACTiConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
