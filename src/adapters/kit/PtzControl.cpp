/*
 * Host calls become PtzCommand values for the brand's send and sendStop, and a pan or zoom that
 * was taken stays in m_running until a stop is taken. Vectors go through commandForVector and host
 * values through PtzCommand::fromJson, and both paths meet in sendAndTrack. Presets, focus and
 * iris call send directly and leave the running movement as it is. The mutex is held just to copy
 * or replace the stored movement, not while the camera is asked.
 */
#include "adapters/kit/PtzControl.h"

#include <cmath>

#include "adapters/kit/ClassName.h"
#include "base/Log.h"
#include "platform/runtime/NoThrow.h"

namespace RPC::HttpRtsp::Kit {

CPtzControl::CPtzControl(CHttpClient& http, SpeedRule rule) : m_camera(http), m_rule(rule) {}

std::string CPtzControl::name() const { return classNameOf(*this); }

bool CPtzControl::notSupportedHere(const char* operation) const {
    XL_LOG(kLogError, "%s::%s: The function not support\n", name().c_str(), operation);
    return false;
}

std::optional<PtzCommand> CPtzControl::running() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

void CPtzControl::setRunning(std::optional<PtzCommand> command) {
    std::lock_guard lock(m_mutex);
    m_running = command;
}

bool CPtzControl::send(const PtzCommand&) { return false; }

bool CPtzControl::sendStop(const PtzCommand&) { return false; }

// Records the movement after the send succeeded, so a refused command leaves the earlier movement
// as the one that stopMove will stop.
bool CPtzControl::sendAndTrack(const PtzCommand& command) {
    if (!send(command))
        return false;
    if (command.isMove())
        setRunning(command);
    return true;
}

bool CPtzControl::moveContinuously(const Space& speed, int) {
    return Quelto::Bascor::answerWithoutThrowing("CPtzControl::moveContinuously", false, [&] {
        // Comes before commandForVector, which reads signs and truncates a scaled magnitude: NaN
        // and infinity have no integer to truncate to.
        if (!std::isfinite(speed.pan) || !std::isfinite(speed.tilt) || !std::isfinite(speed.zoom)) {
            XL_LOG(kLogWarning, "%s::moveContinuously: a vector that is no number moves nothing\n", name().c_str());
            return false;
        }
        // With the default rule, pan -0.5 and tilt 0.25 give leftUp at speed 4: the larger
        // magnitude, 0.5, times 8.
        const std::optional<PtzCommand> command = commandForVector(speed, m_rule);
        if (!command)
            return stopMove();
        return sendAndTrack(*command);
    });
}

bool CPtzControl::stopMove() {
    return Quelto::Bascor::answerWithoutThrowing("CPtzControl::stopMove", false, [&] {
        // A copy, so the mutex is free again before sendStop runs; an override may call running()
        // or setRunning() without locking it twice.
        const std::optional<PtzCommand> current = running();
        if (!current)
            return noRunningStop();
        // A stop that fails keeps the movement on record, so the next stopMove tries it again.
        if (!sendStop(*current))
            return false;
        setRunning(std::nullopt);
        return true;
    });
}

bool CPtzControl::setPreset(int preset, const char*) {
    return Quelto::Bascor::answerWithoutThrowing("CPtzControl::setPreset", false, [&] {
        return send(PtzCommand{.kind = PtzKind::preset, .word = PtzWord::set, .index = preset});
    });
}

bool CPtzControl::gotoPreset(int preset) {
    return Quelto::Bascor::answerWithoutThrowing("CPtzControl::gotoPreset", false, [&] {
        return send(PtzCommand{.kind = PtzKind::preset, .word = PtzWord::goTo, .index = preset});
    });
}

bool CPtzControl::removePreset(int preset) {
    return Quelto::Bascor::answerWithoutThrowing("CPtzControl::removePreset", false, [&] {
        return send(PtzCommand{.kind = PtzKind::preset, .word = PtzWord::clean, .index = preset});
    });
}

bool CPtzControl::focusManually(float change) {
    return Quelto::Bascor::answerWithoutThrowing("CPtzControl::focusManually", false, [&] {
        // Two comparisons instead of a test for 0, because both are also false for NaN, which is
        // then refused too.
        if (!(change > 0 || change < 0))
            return false;
        // The sign picks the word and the magnitude the speed: with the default rule -0.5 sends
        // farther at 4.
        return send(PtzCommand{.kind = PtzKind::focus,
                               .word = change > 0 ? PtzWord::nearer : PtzWord::farther,
                               .speed = focusSpeed(change),
                               .hasSpeed = true});
    });
}

bool CPtzControl::adjustIris(float change) {
    return Quelto::Bascor::answerWithoutThrowing("CPtzControl::adjustIris", false, [&] {
        if (!(change > 0 || change < 0))
            return false;
        return send(PtzCommand{.kind = PtzKind::iris,
                               .word = change > 0 ? PtzWord::larger : PtzWord::smaller,
                               .speed = focusSpeed(change),
                               .hasSpeed = true});
    });
}

bool CPtzControl::start(int, Json::Value& command) {
    return Quelto::Bascor::answerWithoutThrowing("CPtzControl::start", false, [&] {
        const std::optional<PtzCommand> typed = PtzCommand::fromJson(command);
        if (!typed) {
            XL_LOG(kLogWarning, "%s::start: a command that cannot be read is not sent\n", name().c_str());
            return false;
        }
        // Tracked like a vector's command, so stopMove also ends a movement that was begun here.
        return sendAndTrack(*typed);
    });
}

bool CPtzControl::stop(int, Json::Value& command) {
    return Quelto::Bascor::answerWithoutThrowing("CPtzControl::stop", false, [&] {
        const std::optional<PtzCommand> typed = PtzCommand::fromJson(command);
        if (!typed) {
            XL_LOG(kLogWarning, "%s::stop: a command that cannot be read is not sent\n", name().c_str());
            return false;
        }
        if (!sendStop(*typed))
            return false;
        // The comparison covers every field, speed and hasSpeed included, so stopping a zoom
        // leaves a remembered pan in place. An empty record never equals a typed command.
        if (running() == typed)
            setRunning(std::nullopt);
        return true;
    });
}

}  // namespace RPC::HttpRtsp::Kit
