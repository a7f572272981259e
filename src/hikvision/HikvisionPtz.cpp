#include "hikvision/HikvisionPtz.h"

#include "base/Log.h"
#include "hikvision/HikvisionNetMsgHandle.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::HIKVISION {

namespace {

enum PtzCommand : int {
    kSetPreset = 8,
    kRemovePreset = 9,
    kFocusNear = 13,
    kFocusFar = 14,
    kIrisOpen = 15,
    kIrisClose = 16,
    kGotoPreset = 39,
};

}  // namespace

CHikvisionIPtzManager::CHikvisionIPtzManager(int channel, std::shared_ptr<CHikvisionSession> session,
                                             const Quelto::Component::ServerInfo& info)
    : m_channel(channel), m_session(std::move(session)), m_handle(std::make_unique<CHikvisionNetMsgHandle>(info)) {}

CHikvisionIPtzManager::~CHikvisionIPtzManager() = default;

Quelto::Bascor::CVersion CHikvisionIPtzManager::getVersion() {
    return Quelto::Component::makeVersion("HikvisionClientPtz", Quelto::Component::Versions::kProtocol);
}

bool CHikvisionIPtzManager::send(int command, int parameter) {
    return m_handle->startPtzReq(m_channel, command, m_session->current(), parameter);
}

bool CHikvisionIPtzManager::moveContinuously(const Space& speed, int) {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionIPtzManager::moveContinuously", false, [&] {
        const PtzMove move = continuousMove(speed.pan, speed.tilt, speed.zoom);
        // A zero velocity goes out as command 0, but the move it follows is still the one a stop must end.
        if (move.command != 0)
            m_lastMove = move.command;
        const bool sent = send(move.command, move.speed);
        if (!sent)
            XL_LOG(kLogInfo, "CHikvisionIPtzManager::moveContinuously falied!\n");
        return sent;
    });
}

bool CHikvisionIPtzManager::stopMove() {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionIPtzManager::stopMove", false, [&] {
        if (m_lastMove <= 0)
            return false;
        const bool sent = send(~m_lastMove, 0);
        if (!sent)
            XL_LOG(kLogInfo, "CHikvisionIPtzManager::stop move falied!\n");
        return sent;
    });
}

bool CHikvisionIPtzManager::setPreset(int preset, const char*) {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionIPtzManager::setPreset", false, [&] {
        const bool sent = send(kSetPreset, preset);
        if (!sent)
            XL_LOG(kLogWarning, "CHikvisionIPtzManager:: setPreset  failed\n");
        return sent;
    });
}

bool CHikvisionIPtzManager::gotoPreset(int preset) {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionIPtzManager::gotoPreset", false, [&] {
        const bool sent = send(kGotoPreset, preset);
        if (!sent)
            XL_LOG(kLogWarning, "CHikvisionIPtzManager:: gotoPreset  failed\n");
        return sent;
    });
}

bool CHikvisionIPtzManager::removePreset(int preset) {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionIPtzManager::removePreset", false, [&] {
        const bool sent = send(kRemovePreset, preset);
        if (!sent)
            XL_LOG(kLogWarning, "CHikvisionIPtzManager:: removePreset  failed\n");
        return sent;
    });
}

bool CHikvisionIPtzManager::step(int command) {
    if (!send(command, 0)) {
        XL_LOG(kLogWarning, "CHikvisionIPtzManager:: focusManually start failed\n");
        return false;
    }
    const bool stopped = send(~command, 0);
    if (!stopped)
        XL_LOG(kLogWarning, "CHikvisionIPtzManager:: focusManually stop failed\n");
    return stopped;
}

bool CHikvisionIPtzManager::focusManually(float speed) {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionIPtzManager::focusManually", false, [&] {
        if (speed > 0)
            return step(kFocusFar);
        if (speed < 0)
            return step(kFocusNear);
        return false;
    });
}

bool CHikvisionIPtzManager::adjustIris(float change) {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionIPtzManager::adjustIris", false, [&] {
        if (change > 0)
            return step(kIrisOpen);
        if (change < 0)
            return step(kIrisClose);
        return false;
    });
}

bool CHikvisionIPtzManager::autoTour() {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionIPtzManager::autoTour", false, [&] {
        XL_LOG(kLogWarning, "Warning : can 't support %s function\n", "autoTour");
        return false;
    });
}

}  // namespace RPC::HIKVISION
