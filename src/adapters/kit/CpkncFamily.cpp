#include "adapters/kit/CpkncFamily.h"

#include <array>
#include <cmath>

#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kSessionWho = "CCPKNCMediaSession";
constexpr const char* kPtzWho = "CCPKNCPtzCtrl";

constexpr std::array<const char*, 4> kDefaultSizes = {"1280x720", "640x360", "320x180", "160x90"};

bool isResolutionModel(const std::string& model) {
    return model == "CP-KNC-CV10" || model == "CP-KNC-CV10W" || model == "CP-NC9-K" || model == "CP-NC9W-K";
}

}  // namespace

CCPKNCMediaSession::CCPKNCMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                       Quelto::Media::StreamType type)
    : CRtspMediaSession(http, channel, mode, type) {
    if (type != Quelto::Media::kStreamMain && type != Quelto::Media::kStreamExtra)
        XL_LOG(kLogError, "CCPKNCMediaSession's streamType is error\n");
}

CCPKNCMediaSession::~CCPKNCMediaSession() { m_urlTimer.stopAndWait(); }

std::pair<std::string, std::string> CCPKNCMediaSession::defaultResolutions(int channel) {
    // Channels past the table play the first row.
    if (channel < 0 || channel > 15)
        channel = 0;
    return {kDefaultSizes[static_cast<size_t>(channel / 4)], kDefaultSizes[static_cast<size_t>(channel % 4)]};
}

std::optional<Kit::StreamTarget> CCPKNCMediaSession::target(const Kit::Camera& camera, unsigned port) {
    std::lock_guard lock(m_urlMutex);
    // A camera that does not tell its model plays the common paths.
    std::string model;
    if (auto reply = Kit::cgiCall(camera, Kit::Query("/cgi-bin/admin/param.cgi?action=list&group=Brand.ProdNbr"),
                                  kSessionWho, Kit::ReplyPolicy::ok))
        model = Kit::KeyValueReader(reply->body).value("ProdNbr").value_or("");

    const bool main = streamType() == Quelto::Media::kStreamMain;
    const bool extra = streamType() == Quelto::Media::kStreamExtra;
    std::string path;
    const auto switchCodec = [&](const char* target) {
        // Its answer does not decide: the stream is asked for all the same.
        Kit::cgiCall(camera, Kit::Query(target), kSessionWho, Kit::ReplyPolicy::anyStatus);
    };
    if (model == "TVP-MP2S-D18" || (model != "061" && model != "NH061" && model.find("CP-R") != std::string::npos)) {
        switchCodec("/cgi-bin/videoctrl.cgi?codecType=3");
        path = main ? "/h264" : extra ? "/h264_2" : "";
    } else if (model == "NH061" || model == "061") {
        switchCodec("/cgi-bin/videoctrl.cgi?videoCodec=3");
        path = main ? "/h264" : extra ? "/h264_2" : "";
    } else if (isResolutionModel(model)) {
        CHttpRtspDeviceBaseInfo& cache = camera.cache();
        Json::Value record;
        cache.GetCurNVREncoderInfo(record);
        if (record.isObject() && !record.empty()) {
            m_mainResolution = record.get("MainResolution", "").asString();
            m_extraResolution = record.get("ExtraResolution", "").asString();
        } else {
            std::tie(m_mainResolution, m_extraResolution) = defaultResolutions(channel());
            Json::Value sizes(Json::objectValue);
            sizes["MainResolution"] = m_mainResolution;
            sizes["ExtraResolution"] = m_extraResolution;
            cache.UpdateCurNVREncoderInfo(sizes);
        }
        if (!m_urlTimer.isStarted())
            m_urlTimer.start(Quelto::Bascor::CTimer::Procedure(&CCPKNCMediaSession::onUrlTimer, this), 1000, 1000, 0,
                             3500);
        const std::string& size = main ? m_mainResolution : m_extraResolution;
        if (!Kit::isRawSafe(size) || size.empty()) {
            XL_LOG(kLogError, "CCPKNCMediaSession: the resolution [%s] cannot go into a URL\n", size.c_str());
            return std::nullopt;
        }
        path = main ? "/h264/media.amp?resolution=" + size : extra ? "/h264/1/media.amp?resolution=" + size : "";
    } else {
        path = main ? "/h264" : extra ? "/h264_2" : "";
    }
    Kit::StreamTarget target{.url = Kit::rtspUrl(camera, port, path), .keepAlive = Kit::KeepAlive::wrapperDefault};
    XL_LOG(kLogInfo, "url=%s\n", target.url.c_str());
    return target;
}

void CCPKNCMediaSession::onUrlTimer(unsigned long) {
    Json::Value record;
    camera().cache().GetCurNVREncoderInfo(record);
    if (!record.isObject() || record.empty())
        return;
    {
        std::lock_guard lock(m_urlMutex);
        const std::string main = record.get("MainResolution", "").asString();
        const std::string extra = record.get("ExtraResolution", "").asString();
        if (main == m_mainResolution && extra == m_extraResolution)
            return;
        m_mainResolution = main;
        m_extraResolution = extra;
    }
    // A stream the host has stopped stays stopped; a running one plays the new sizes for all its callbacks.
    if (callbacks() > 0)
        reopen();
}

CCPKNCPtzCtrl::CCPKNCPtzCtrl(CHttpClient& http)
    : CRefusingPtzControl(http, Kit::SpeedRule{.factor = 8, .minimum = 1, .maximum = 8}) {}

std::string_view CCPKNCPtzCtrl::speedText(unsigned index) {
    static constexpr std::array<std::string_view, 8> kSpeeds = {"1", "8", "15", "30", "45", "65", "80", "100"};
    return index >= 1 && index <= 8 ? kSpeeds[index - 1] : std::string_view{};
}

bool CCPKNCPtzCtrl::moveContinuously(const Space& speed, int) {
    XL_LOG(kLogInfo, "x=%f,y=%f,zoom=%f\n", speed.pan, speed.tilt, speed.zoom);
    // A pan that is not a number does not move; a tilt that is not a number moves down.
    const float x = std::isnan(speed.pan) ? 0.0f : speed.pan;
    const float y = std::isnan(speed.tilt) ? -1.0f : speed.tilt;
    if (x == 0 && y == 0)
        return false;
    const double magnitude = std::max(std::isnan(speed.pan) ? 0.0 : std::fabs(speed.pan),
                                      std::isnan(speed.tilt) ? 0.0 : std::fabs(speed.tilt));
    const Kit::PtzCommand command{.kind = Kit::PtzKind::pan,
                                  .word = Kit::directionOf(x, y),
                                  .speed = Kit::scaledSpeed(magnitude, speedRule()),
                                  .hasSpeed = true};
    // Kept whether or not the camera takes it, so that stopMove stops it.
    setRunning(command);
    return send(command);
}

bool CCPKNCPtzCtrl::stopMove() {
    const std::optional<Kit::PtzCommand> last = running();
    if (!last)
        return sendPath("/cgi-bin/com/ptz.cgi?", "stop");
    return sendStop(*last);
}

bool CCPKNCPtzCtrl::sendPath(const std::string& path, const char* operation) {
    XL_LOG(kLogInfo, "##########ptz url :%s\n", path.c_str());
    if (!Kit::cgiCommand(camera(), Kit::Query(path), kPtzWho)) {
        XL_LOG(kLogError, "CPtzClient::%s ptz control failed! ptzctrl_url:%s\n", operation, path.c_str());
        return false;
    }
    XL_LOG(kLogInfo, "CPKNC ptzctrl_url:%s\n", path.c_str());
    return true;
}

bool CCPKNCPtzCtrl::send(const Kit::PtzCommand& command) {
    using Kit::PtzWord;
    std::string value;
    std::string name;
    switch (command.kind) {
        case Kit::PtzKind::pan: {
            name = "continuouspantiltmove";
            const std::string s(speedText(command.speed));
            const bool needsSpeed = command.word != PtzWord::autoPanOn && command.word != PtzWord::autoPanOff;
            if (needsSpeed && s.empty())
                break;
            switch (command.word) {
                case PtzWord::leftUp:
                    value = "-" + s + "," + s;
                    break;
                case PtzWord::up:
                    value = "0," + s;
                    break;
                case PtzWord::rightUp:
                    value = s + "," + s;
                    break;
                case PtzWord::left:
                    value = "-" + s + ",0";
                    break;
                case PtzWord::right:
                    value = s + ",0";
                    break;
                case PtzWord::leftDown:
                    value = "-" + s + ",-" + s;
                    break;
                case PtzWord::rightDown:
                    value = s + ",-" + s;
                    break;
                case PtzWord::down:
                    value = "0,-" + s;
                    break;
                case PtzWord::autoPanOn:
                    value = "45,0";
                    break;
                case PtzWord::autoPanOff:
                    value = "0,0";
                    break;
                default:
                    break;
            }
            break;
        }
        case Kit::PtzKind::zoom:
            name = "continuouszoommove";
            value = command.word == PtzWord::wide ? "-1" : command.word == PtzWord::tele ? "1" : "";
            break;
        case Kit::PtzKind::focus:
            name = "continuousfocusmove";
            value = command.word == PtzWord::farther ? "-1" : command.word == PtzWord::nearer ? "1" : "";
            break;
        case Kit::PtzKind::preset: {
            // The number comes as the command's "Speed".
            const unsigned number = command.hasSpeed ? command.speed : static_cast<unsigned>(command.index);
            if (number > 999)
                break;
            const std::string n = std::to_string(number);
            if (command.word == PtzWord::set)
                return sendPath("/cgi-bin/setpre.cgi?index=" + n + "&name=8", "start");
            if (command.word == PtzWord::goTo)
                return sendPath("/cgi-bin/gopreset.cgi?num=" + n, "start");
            if (command.word == PtzWord::clean)
                return sendPath("/cgi-bin/deletepreset.cgi?num=" + n, "start");
            break;
        }
        case Kit::PtzKind::iris:
            break;
    }
    if (value.empty()) {
        XL_LOG(kLogWarning, "CCPKNCPtzCtrl::start: the camera has no request for this command\n");
        return false;
    }
    return sendPath("/cgi-bin/com/ptz.cgi?" + name + "=" + value, "start");
}

bool CCPKNCPtzCtrl::sendStop(const Kit::PtzCommand& running) {
    using Kit::PtzWord;
    std::string path = "/cgi-bin/com/ptz.cgi?";
    switch (running.kind) {
        case Kit::PtzKind::pan:
            if (running.word != PtzWord::stop && running.word != PtzWord::autoPanOn &&
                running.word != PtzWord::autoPanOff)
                path += "continuouspantiltmove=0,0";
            break;
        case Kit::PtzKind::zoom:
            path += "continuouszoommove=0";
            break;
        case Kit::PtzKind::focus:
            path += "continuousfocusmove=0";
            break;
        default:
            break;
    }
    return sendPath(path, "stop");
}

}  // namespace RPC::HttpRtsp
