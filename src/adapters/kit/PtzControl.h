// The one PTZ base of the brands, over CHttpRtspPtzCtrlBase: the host's moves, presets, focus and iris become
// typed commands that the brand sends; the running pan or zoom is remembered until it is stopped, so that
// stopMove stops it; operations the brand lacks answer its "not supported".
//
//     class CExamplePtzCtrl final : public Kit::CPtzControl {
//         bool send(const Kit::PtzCommand& c) override { return Kit::cgiCommand(camera(), queryFor(c), name()); }
//         bool sendStop(const Kit::PtzCommand& running) override { ... }
//     };
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "adapters/core/HttpRtspPtzCtrlBase.h"
#include "adapters/kit/Camera.h"
#include "adapters/kit/PtzCommand.h"

namespace RPC::HttpRtsp::Kit {

class CPtzControl : public CHttpRtspPtzCtrlBase {
public:
    CPtzControl(CHttpClient& http, SpeedRule rule = {});

    // The zero vector stops like stopMove; other vectors send their command and, when it is taken, make it
    // the running movement.
    bool moveContinuously(const Space& speed, int) override;
    // Sends the stop of the running movement and forgets it; with none, noRunningStop() answers.
    bool stopMove() override;
    bool setPreset(int preset, const char* name) override;
    bool gotoPreset(int preset) override;
    bool removePreset(int preset) override;
    // Near for a positive change, far for a negative one; 0 sends nothing and is false.
    bool focusManually(float change) override;
    // Larger for a positive change, smaller for a negative one; 0 sends nothing and is false.
    bool adjustIris(float change) override;

    // A command value from the host: sent as typed; false, with nothing sent, for a value the kit cannot read.
    bool start(int channel, Json::Value& command) override;
    bool stop(int channel, Json::Value& command) override;

    using CHttpRtspPtzCtrlBase::moveContinuously;
    using CHttpRtspPtzCtrlBase::setPreset;

protected:
    // Sends one command; false when the dialect cannot express it (nothing sent) or the camera refused it.
    // The base sends nothing and is false.
    virtual bool send(const PtzCommand& command);
    // Stops `running`. The base sends nothing and is false.
    virtual bool sendStop(const PtzCommand& running);
    // What stopMove answers with nothing running: true, with nothing sent, unless a brand says otherwise.
    virtual bool noRunningStop() { return true; }
    // The speed a focus or iris change is sent at; the base uses the speed rule.
    virtual unsigned focusSpeed(float change) const { return scaledSpeed(change < 0 ? -change : change, m_rule); }

    const Camera& camera() const { return m_camera; }
    const SpeedRule& speedRule() const { return m_rule; }
    std::optional<PtzCommand> running() const;
    void setRunning(std::optional<PtzCommand> command);
    // The brand class's name for log lines.
    std::string name() const;
    // Logs "The function not support" with the operation and answers false: the brands' own "not supported".
    bool notSupportedHere(const char* operation) const;

private:
    bool sendAndTrack(const PtzCommand& command);

    const Camera m_camera;
    const SpeedRule m_rule;
    mutable std::mutex m_mutex;  // the running movement
    std::optional<PtzCommand> m_running;
};

}  // namespace RPC::HttpRtsp::Kit
