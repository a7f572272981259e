// PTZ of one channel of a HIKVISION device: continuous moves, their stop, presets, and focus and iris steps,
// each a numbered command on a short connection of its own. A stop is the bitwise complement of the command it
// ends. Everything else is not supported.
#pragma once

#include <memory>

#include "hikvision/HikvisionSession.h"
#include "xenolink/IPtz.h"

namespace RPC::HIKVISION {

class CHikvisionNetMsgHandle;

class CHikvisionIPtzManager final : public Quelto::Comm::IPtz {
public:
    CHikvisionIPtzManager(int channel, std::shared_ptr<CHikvisionSession> session,
                          const Quelto::Component::ServerInfo& info);
    ~CHikvisionIPtzManager() override;
    CHikvisionIPtzManager(const CHikvisionIPtzManager&) = delete;
    CHikvisionIPtzManager& operator=(const CHikvisionIPtzManager&) = delete;

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // Pan and tilt choose among eight directions, zoom in or out only when neither moves; the speed is the
    // larger component times 8. A zero speed sends command 0 and leaves stopMove what it would stop.
    bool moveContinuously(const Space& speed, int) override;
    // Stops the last move; false, sending nothing, when there was none.
    bool stopMove() override;
    bool setPreset(int preset, const char* name) override;
    bool gotoPreset(int preset) override;
    bool removePreset(int preset) override;
    // One step nearer or farther, started and stopped at once; 0 does nothing and answers false.
    bool focusManually(float speed) override;
    // One step open or closed, started and stopped at once; 0 does nothing and answers false.
    bool adjustIris(float change) override;
    bool autoTour() override;

private:
    bool send(int command, int parameter);
    bool step(int command);

    const int m_channel;
    const std::shared_ptr<CHikvisionSession> m_session;
    std::unique_ptr<CHikvisionNetMsgHandle> m_handle;
    int m_lastMove = 0;
};

}  // namespace RPC::HIKVISION
