// Turns a stream of alarm notifications into one start edge and one stop edge for the host. Many cameras
// repeat a notification while the condition lasts and send nothing when it ends: the first notification arms
// the trigger, later ones of the same alarm extend it, and the user's periodic tick emits the start edge
// shortly after arming and the stop edge once no notification has extended the alarm for its hold time.
// Others report the state when it changes; their alarm is held until they report it over (release).
//
//     trigger.setAlarm(&source.signal, "VideoMotion");
//     trigger.triger(2000, "");   // on each notification
//     trigger.onTimer();          // every 600 ms
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

#include "xenolink/IEventManager.h"
#include "xenolink/Signal.h"

namespace RPC {

class CTriger {
public:
    virtual ~CTriger();
};

// The trigger has no lock: its user serialises triger and onTimer.
class CAlarmTriger : public CTriger {
public:
    using Action = Quelto::Manager::IEventManager::Action;
    using EventSignal = Quelto::Bascor::TSignal5<std::string, int, Action, const Json::Value*, const Json::Value*>;

    CAlarmTriger() = default;
    // Ends with a stop edge for an alarm that the host saw start, unless stop came first.
    ~CAlarmTriger() override;

    // Where the edges go, and the code they carry. Always 0.
    int setAlarm(EventSignal* signal, const std::string& code);
    // One notification with its hold time (kUntilReleased: until release); an empty code stands for the current
    // one. A different code ends the current alarm at once and arms the new one. Always 0.
    int triger(uint64_t holdMs, const std::string& code);
    // The camera reported the condition over: the alarm ends at the next tick. One whose start edge was not yet
    // due gets both edges there, in order.
    void release();
    // The periodic step: the start edge once it is due, then the stop edge once the hold has run out; both can
    // come in one call, in that order.
    void onTimer();
    // A last stop edge if the alarm has started and not yet stopped, then silence for good. Always 0.
    int stop();

    static constexpr uint64_t kUntilReleased = UINT64_MAX;
    // The time before the start edge: notifications that come close together make one alarm.
    static constexpr uint64_t kStartDelayMs = 100;
    // The pause between the stop edge of one code and the arming of the next.
    static constexpr uint32_t kChangePauseMs = 60;

private:
    void arm(uint64_t holdMs);
    void extend(uint64_t from, uint64_t holdMs);
    void edge(Action action);

    bool m_started = false;
    bool m_pending = false;
    bool m_enabled = true;
    uint64_t m_startTime = 0;
    uint64_t m_endTime = 0;
    EventSignal* m_signal = nullptr;
    std::string m_code;
};

}  // namespace RPC
