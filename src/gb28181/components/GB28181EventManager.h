// The event manager of a GB/T 28181 device. The signalling side hands it the device's Alarm messages (from
// the first attached procedure to the last); each is reported to the procedures as beginning and remembered.
// A timer ends every alarm older than 5 s: the procedures are told, and the device is told to reset that
// channel or alarm input. So an alarm ends 5 to 8 s after it began, later when several fall due at once,
// since their ends follow one another 500 ms apart.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ClosedBeforeDestruction.h"
#include "base/FanOut.h"
#include "platform/runtime/DeliveryGate.h"
#include "xenolink/IEventManager.h"
#include "xenolink/Timer.h"

namespace RPC::GB28181 {

class CGB28181EventManager final : public CClosedBeforeDestruction, public Quelto::Manager::IEventManager {
public:
    static constexpr uint32_t kResetPeriodMs = 3000;
    static constexpr uint64_t kAlarmAgeMs = 5000;
    static constexpr uint32_t kResetGapMs = 500;

    CGB28181EventManager(std::string address, std::string deviceId, int);

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // False while the device is not registered, and when the procedure cannot be attached (all five places
    // taken); true also when it was attached already.
    bool attach(const EventProc& proc) override;
    using IEventManager::attach;
    // True also for a procedure that is not attached; works after the device has left. From inside any callback
    // (an alarm worker's, the reset timer's, another protocol's thread) it waits for no other thread: the alarm
    // being told to this manager on another worker may be a callback letting go of this thread's device.
    bool detach(const EventProc& proc, bool wait) override;
    // Reports the event and remembers it for its end and reset; always true.
    bool notify(const std::string& code, int index, Action action, const Json::Value* data,
                const Json::Value* extra) override;

    void onAlarmReset(unsigned long parameter);

private:
    struct PendingAlarm {
        std::string code;
        int index = 0;
        uint64_t notifiedMs = 0;
    };

    // Ends the resets and takes the registration back.
    void closeBeforeDestruction() override;

    const std::string m_address;
    const std::string m_deviceId;
    bool registerAlarms();
    bool unregisterAlarms();

    std::mutex m_procMutex;      // the registration
    std::string m_registeredAs;  // the registered ID the signalling side knows this manager by; empty: none
    // The gates of registrations that a detach from inside a callback took back without waiting for the alarm
    // being told on another worker; the destruction waits for those. Ones that no alarm holds any more go.
    std::vector<std::shared_ptr<Quelto::Bascor::CDeliveryGate>> m_unfinished;
    std::mutex m_listMutex;  // the list; never held while procedures run or the device is told
    std::vector<PendingAlarm> m_pending;
    Quelto::Bascor::CTimer m_timer{"GB28181AlarmReset_Timer"};
    // The first procedure registers for the device's alarms, the last one takes the registration back.
    TFanOut<std::string, int, Action, const Json::Value*, const Json::Value*> m_procs{
        {.entry = "CGB28181EventManager::attach",
         .open = [this] { return registerAlarms(); },
         .close = [this] { return unregisterAlarms(); }},
        Quelto::Bascor::kSlotFront,
        5};

    XL_CLOSED_BY_DELETE(CGB28181EventManager) = default;
};

}  // namespace RPC::GB28181
