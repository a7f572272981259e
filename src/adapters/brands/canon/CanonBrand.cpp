#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "adapters/brands/Brands.h"
#include "adapters/brands/canon/Canon.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr unsigned kCanonRtspPort = 554;
// The camera's position units per speed unit of a step.
constexpr int64_t kStepPerSpeed = 100;

}  // namespace

CCanonMediaSession::CCanonMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                       Quelto::Media::StreamType type)
    : CRtspMediaSession(http, channel, mode, type) {
    if (type != Quelto::Media::kStreamMain && type != Quelto::Media::kStreamExtra)
        XL_LOG(kLogError, "CCanonMediaSession's streamType is error\n");
}

std::optional<Kit::StreamTarget> CCanonMediaSession::target(const Kit::Camera& camera, unsigned) {
    Kit::StreamTarget target{.url = Kit::rtspUrl(camera, kCanonRtspPort, "/profile1=u"),
                             .keepAlive = Kit::KeepAlive::wrapperDefault,
                             .transport = 1};
    std::fprintf(stderr, ">>>>>start mediasession!!url:%s\n", target.url.c_str());
    return target;
}

CCanonPtzCtrl::CCanonPtzCtrl(CHttpClient& http)
    : CRefusingPtzControl(http, Kit::SpeedRule{.factor = 8, .minimum = 1, .maximum = 8}) {}

int CCanonPtzCtrl::pan() const {
    std::lock_guard lock(m_mutex);
    return m_pan;
}

int CCanonPtzCtrl::tilt() const {
    std::lock_guard lock(m_mutex);
    return m_tilt;
}

Json::Value CCanonPtzCtrl::lastCommand() const {
    std::lock_guard lock(m_mutex);
    return m_lastCommand;
}

bool CCanonPtzCtrl::moveContinuously(const Space& speed, int) {
    XL_LOG(kLogDebug, "x=%f,y=%f,zoom=%f\n", speed.pan, speed.tilt, speed.zoom);
    // Only pan and tilt make a step; a zoom alone has nothing to send.
    if (speed.pan == 0 && speed.tilt == 0)
        return false;
    const std::optional<Kit::PtzCommand> command = Kit::commandForVector(speed, speedRule());
    if (!command)
        return false;
    Json::Value value = command->toJson();
    {
        std::lock_guard lock(m_mutex);
        m_lastCommand = value;
    }
    return start(0, value);
}

bool CCanonPtzCtrl::stopMove() {
    Json::Value last = lastCommand();
    return stop(0, last);
}

bool CCanonPtzCtrl::start(int, Json::Value& value) {
    const std::optional<Kit::PtzCommand> command = Kit::PtzCommand::fromJson(value);
    // Only the eight directions are steps; the camera has no automatic pan.
    const auto isDirection = [](Kit::PtzWord word) {
        switch (word) {
            case Kit::PtzWord::up:
            case Kit::PtzWord::down:
            case Kit::PtzWord::left:
            case Kit::PtzWord::right:
            case Kit::PtzWord::leftUp:
            case Kit::PtzWord::leftDown:
            case Kit::PtzWord::rightUp:
            case Kit::PtzWord::rightDown:
                return true;
            default:
                return false;
        }
    };
    if (!command || command->kind != Kit::PtzKind::pan || !isDirection(command->word)) {
        XL_LOG(kLogError, "CCanonPtzCtrl::start: the camera has no step for this command\n");
        return false;
    }
    const int64_t step = static_cast<int64_t>(command->speed) * kStepPerSpeed;
    const auto moved = [step](int from, int64_t sign, int low, int high) {
        return static_cast<int>(std::clamp<int64_t>(from + sign * step, low, high));
    };
    std::string path = "/-wvhttp-01-/control?";
    {
        // The position moves on whether or not the camera takes the step.
        std::lock_guard lock(m_mutex);
        switch (command->word) {
            case Kit::PtzWord::left:
            case Kit::PtzWord::leftUp:
            case Kit::PtzWord::leftDown:
                m_pan = moved(m_pan, -1, kPanMin, kPanMax);
                path += "pan=" + std::to_string(m_pan);
                break;
            case Kit::PtzWord::right:
            case Kit::PtzWord::rightUp:
            case Kit::PtzWord::rightDown:
                m_pan = moved(m_pan, 1, kPanMin, kPanMax);
                path += "pan=" + std::to_string(m_pan);
                break;
            case Kit::PtzWord::up:
                m_tilt = moved(m_tilt, 1, kTiltMin, kTiltMax);
                path += "tilt=" + std::to_string(m_tilt);
                break;
            case Kit::PtzWord::down:
            default:
                m_tilt = moved(m_tilt, -1, kTiltMin, kTiltMax);
                path += "tilt=" + std::to_string(m_tilt);
                break;
        }
        if (command->word == Kit::PtzWord::leftUp || command->word == Kit::PtzWord::rightUp) {
            m_tilt = moved(m_tilt, 1, kTiltMin, kTiltMax);
            path += "&tilt=" + std::to_string(m_tilt);
        } else if (command->word == Kit::PtzWord::leftDown || command->word == Kit::PtzWord::rightDown) {
            m_tilt = moved(m_tilt, -1, kTiltMin, kTiltMax);
            path += "&tilt=" + std::to_string(m_tilt);
        }
    }
    XL_LOG(kLogInfo, "CCanonPtzCtrl::start %s\n", path.c_str());
    if (!Kit::cgiCommand(camera(), Kit::Query(path), "CCanonPtzCtrl")) {
        XL_LOG(kLogError, "CCanonPtzCtrl::start failed: %s\n", path.c_str());
        return false;
    }
    return true;
}

const Kit::BrandRow& canonBrand() {
    static const Kit::BrandRow row{.name = "Canon",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CCanonMediaSession>,
                                   .ptz = Kit::ptzOf<CCanonPtzCtrl>};
    return row;
}

}  // namespace RPC::HttpRtsp
