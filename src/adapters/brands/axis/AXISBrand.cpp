#include "adapters/brands/Brands.h"
#include "adapters/brands/axis/AXIS.h"
#include "adapters/core/HttpRtspUtility.h"
#include "adapters/kit/Cgi.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kPtzPath = "/axis-cgi/com/ptz.cgi";
// The camera's speed steps per speed unit of the command value.
constexpr unsigned kSpeedStep = 12;

}  // namespace

std::optional<Kit::StreamTarget> CAXISMediaSession::target(const Kit::Camera& camera, unsigned port) {
    std::string path = "/axis-media/media.amp";
    if (streamType() == Quelto::Media::kStreamMain)
        path += "?streamprofile=Quality";
    else if (streamType() == Quelto::Media::kStreamExtra)
        path += "?streamprofile=Balanced";
    else
        XL_LOG(kLogError, "CAXISMediaSession's streamType is error\n");
    Kit::StreamTarget target{.url = Kit::rtspUrl(camera, port, path), .keepAlive = Kit::KeepAlive::wrapperDefault};
    if (const int rate = GetFrameRate(camera.address().c_str(), static_cast<int>(streamType()));
        rate >= 1 && rate <= 30)
        target.frameRate = rate;
    return target;
}

// The speed of a move is taken from the largest of its three components, zoom included.
CAXISPtzCtrl::CAXISPtzCtrl(CHttpClient& http)
    : CPositionlessPtzControl(http, Kit::SpeedRule{.factor = 8, .minimum = 1, .maximum = 8, .zoomCounts = true}) {}

bool CAXISPtzCtrl::sendBare() {
    if (!Kit::cgiCommand(camera(), Kit::Query(std::string(kPtzPath) + "?"), "CAXISPtzCtrl")) {
        XL_LOG(kLogError, "CPtzClient::stop error ptz control fail\n");
        return false;
    }
    return true;
}

bool CAXISPtzCtrl::moveContinuously(const Space& speed, int channel) {
    XL_LOG(kLogInfo, "x=%f,y=%f,zoom=%f\n", speed.pan, speed.tilt, speed.zoom);
    // The zero vector has no step to send.
    if (!Kit::commandForVector(speed, speedRule()))
        return false;
    return CPtzControl::moveContinuously(speed, channel);
}

bool CAXISPtzCtrl::start(int channel, Json::Value& command) {
    // A pan word the camera has no step for moves it by "stop", as the camera's CGI takes it.
    if (!Kit::PtzCommand::fromJson(command) && command.isObject() && command.isMember("Pan") &&
        command["Pan"].isObject())
        return send(Kit::PtzCommand{
            .kind = Kit::PtzKind::pan, .word = Kit::PtzWord::stop, .speed = RPC::readUInt(command, {"Speed"})});
    return CPtzControl::start(channel, command);
}

bool CAXISPtzCtrl::stop(int, Json::Value&) {
    // The step form has nothing to stop: whatever the command, the camera gets the bare path.
    if (!sendBare())
        return false;
    setRunning(std::nullopt);
    return true;
}

bool CAXISPtzCtrl::send(const Kit::PtzCommand& command) {
    Kit::Query query(kPtzPath);
    switch (command.kind) {
        case Kit::PtzKind::pan: {
            static constexpr std::pair<Kit::PtzWord, const char*> kMoves[] = {
                {Kit::PtzWord::leftUp, "upleft"},       {Kit::PtzWord::up, "up"},
                {Kit::PtzWord::rightUp, "upright"},     {Kit::PtzWord::left, "left"},
                {Kit::PtzWord::right, "right"},         {Kit::PtzWord::leftDown, "downleft"},
                {Kit::PtzWord::rightDown, "downright"}, {Kit::PtzWord::down, "down"},
            };
            const char* move = "stop";
            for (const auto& [word, text] : kMoves)
                if (word == command.word)
                    move = text;
            query.literal("?move=").literal(move).literal("&speed=").literal(
                std::to_string(static_cast<unsigned long long>(command.speed) * kSpeedStep));
            break;
        }
        case Kit::PtzKind::preset: {
            if (command.index < 0)
                return false;
            const char* key = command.word == Kit::PtzWord::set     ? "setserverpresetno"
                              : command.word == Kit::PtzWord::clean ? "removeserverpresetno"
                                                                    : "gotoserverpresetno";
            query.add(key, command.index);
            break;
        }
        case Kit::PtzKind::zoom:
            query.literal(command.word == Kit::PtzWord::tele ? "?rzoom=100" : "?rzoom=-100");
            break;
        case Kit::PtzKind::focus:
            query.literal(command.word == Kit::PtzWord::nearer ? "?rfocus=100" : "?rfocus=-100");
            break;
        case Kit::PtzKind::iris:
            query.literal(command.word == Kit::PtzWord::larger ? "?riris=100" : "?riris=-100");
            break;
    }
    if (command.kind == Kit::PtzKind::preset && command.word == Kit::PtzWord::goTo)
        XL_LOG(kLogError, "Begin goto Preset\n");
    else if (command.kind == Kit::PtzKind::preset && command.word == Kit::PtzWord::clean)
        XL_LOG(kLogError, "Begin clean Preset\n");
    else if (command.kind == Kit::PtzKind::iris)
        XL_LOG(kLogError, "Begin adjustIris\n");
    if (!Kit::cgiCommand(camera(), query, "CAXISPtzCtrl")) {
        XL_LOG(kLogError, "CPtzClient::start error ptz control fail\n");
        return false;
    }
    return true;
}

const Kit::BrandRow& axisBrand() {
    static const Kit::BrandRow row{.name = "AXIS",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CAXISMediaSession>,
                                   .ptz = Kit::ptzOf<CAXISPtzCtrl>,
                                   .events = Kit::eventsOf<CAXISEventHandle>,
                                   .config = Kit::configOf<CAXISConfigOprManager>,
                                   .murrel = Kit::murrelOf<CAXISDeviceCtrlManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
