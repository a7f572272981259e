#include "adapters/brands/yaan/Yaan.h"
#include "adapters/kit/AlarmSources.h"
#include "base/ExpRtspClient.h"
#include "base/Log.h"
#include "base/RtspClientBuilder.h"
#include "platform/rtsp/RtspTypes.h"
#include "xenolink/Thread.h"
#include "xenolink/Time.h"

namespace RPC::HttpRtsp {

namespace {

using Kit::PtzKind;
using Kit::PtzWord;

struct WordRow {
    PtzKind kind;
    PtzWord word;
    const char* text;
};

constexpr WordRow kWords[] = {
    {PtzKind::pan, PtzWord::leftUp, "upleft"},       {PtzKind::pan, PtzWord::up, "up"},
    {PtzKind::pan, PtzWord::rightUp, "upright"},     {PtzKind::pan, PtzWord::left, "left"},
    {PtzKind::pan, PtzWord::right, "right"},         {PtzKind::pan, PtzWord::leftDown, "downleft"},
    {PtzKind::pan, PtzWord::rightDown, "downright"}, {PtzKind::pan, PtzWord::down, "down"},
    {PtzKind::zoom, PtzWord::wide, "zoomdec"},       {PtzKind::zoom, PtzWord::tele, "zoomadd"},
    {PtzKind::focus, PtzWord::farther, "focusadd"},  {PtzKind::focus, PtzWord::nearer, "focusdec"},
    {PtzKind::iris, PtzWord::larger, "irisadd"},     {PtzKind::iris, PtzWord::smaller, "irisdec"},
    {PtzKind::preset, PtzWord::set, "setpreset"},    {PtzKind::preset, PtzWord::goTo, "gotopreset"},
};

// The speed of a move: ten steps, one at the least.
constexpr Kit::SpeedRule kSpeed{.factor = 10, .minimum = 1, .maximum = 10};

std::string message(const std::string& word, unsigned speed) {
    return "ptzcommand: " + word + "  ptzvalue: " + std::to_string(speed);
}

}  // namespace

CYaanPtzCtrl::CYaanPtzCtrl(CHttpClient& http) : CQuietPtzControl(http, kSpeed) {
    const Kit::Camera& cam = camera();
    const std::optional<std::string> path = yaanStreamPath(cam, "sub");
    if (!path) {
        XL_LOG(kLogError, "startRtspClient() for Ptz Failed!!!");
        return;
    }
    // The commands need a session of their own; it plays the sub stream, which nobody watches.
    THandlerPtr<CExpRtspClient> client = makeRtspClient(
        {.server = cam.server(), .brand = "YaanPtzCtrl", .keepAlive = static_cast<int>(Kit::KeepAlive::none)});
    const std::string url = "rtsp://" + cam.address() + ":554" + *path;
    if (!client->startRtspClient(url.c_str(), 0)) {
        XL_LOG(kLogError, "startRtspClient() for Ptz Failed!!!");
        return;
    }
    m_client = std::move(client);
}

CYaanPtzCtrl::~CYaanPtzCtrl() = default;

std::optional<std::string> CYaanPtzCtrl::word(const Kit::PtzCommand& command) {
    for (const WordRow& row : kWords)
        if (row.kind == command.kind && row.word == command.word)
            return std::string(row.text);
    return std::nullopt;
}

bool CYaanPtzCtrl::moveContinuously(const Space& speed, int timeout) {
    XL_LOG(kLogInfo, "x=%f,y=%f,zoom=%f\n", speed.pan, speed.tilt, speed.zoom);
    // The camera moves by pan and tilt only: the zoom component is not read.
    if (!(speed.pan != 0 || speed.tilt != 0))
        return false;
    const bool moved = CPtzControl::moveContinuously(Space(speed.pan, speed.tilt, 0), timeout);
    if (moved) {
        std::lock_guard lock(m_mutex);
        m_lastMove = running();
    }
    return moved;
}

bool CYaanPtzCtrl::sendText(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_client == nullptr) {
        XL_LOG(kLogError, "CYaanPtzCtrl: no RTSP session for %s\n", text.c_str());
        return false;
    }
    // A command given while the session is still being set up waits for it, for a while.
    const uint64_t deadline = Quelto::Bascor::CTime::getCurrentMilliSecond() + kSetupWaitMs;
    int state = CExpRtspClient::kStarting;
    while (m_client->getSessionState(state) && state == CExpRtspClient::kStarting &&
           Quelto::Bascor::CTime::getCurrentMilliSecond() < deadline)
        Quelto::Bascor::CThread::sleep(20);
    if (state != CExpRtspClient::kPlaying) {
        XL_LOG(kLogError, "CYaanPtzCtrl: the RTSP session is not playing (state %d): %s not sent\n", state,
               text.c_str());
        return false;
    }
    if (m_client->SendExtMsgToRtspClient(Quelto::Rivosvr::RTSP_SET_PARAMETER, text.c_str()) != 0) {
        XL_LOG(kLogError, "CYaanPtzCtrl: sending %s failed\n", text.c_str());
        return false;
    }
    XL_LOG(kLogInfo, " ptzctrl_url : %s\n", text.c_str());
    return true;
}

bool CYaanPtzCtrl::send(const Kit::PtzCommand& command) {
    const std::optional<std::string> text = word(command);
    if (!text) {
        XL_LOG(kLogWarning, "Warning : can 't support %s function == %s\n",
               "RPC::HttpRtsp::CYaanPtzCtrl::parserCommand", std::string(Kit::ptzWordText(command.word)).c_str());
        return false;
    }
    return sendText(message(*text, command.speed));
}

bool CYaanPtzCtrl::sendStop(const Kit::PtzCommand& running) {
    const std::optional<std::string> text = word(running);
    if (!text)
        return false;
    return sendText(message(*text + "stop", running.speed));
}

bool CYaanPtzCtrl::noRunningStop() {
    std::optional<Kit::PtzCommand> last;
    {
        std::lock_guard lock(m_mutex);
        last = m_lastMove;
    }
    if (last)
        return sendStop(*last);
    return sendText(message("stop", 0));
}

CYaanEventHandle::CYaanEventHandle(CHttpClient& http) : CEventHandle(http) {
    // Nothing to open or close: the camera has no alarm channel.
    struct Silent final : Kit::AlarmSource {
        bool open() override { return true; }
        void close() override {}

        XL_CLOSED_BY_DELETE(Silent) = default;
    };
    setRepeatedAttachAnswer(false);
    setSource(makeClosed<Silent>());
}

}  // namespace RPC::HttpRtsp
