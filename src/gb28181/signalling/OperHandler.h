// The one entry through which the GB28181 components ask the signalling side for a device operation: an
// operation name and its request record go to the member of the handler object that serves the name (the
// operation table, OperHandler.cpp). It also keeps the event
// manager of each device, by the device's registered ID, and hands the device's alarms to it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "gb28181/signalling/IOBject.h"
#include "platform/runtime/DeliveryGate.h"
#include "platform/runtime/KeyedExecutor.h"
#include "xenolink/IEventManager.h"

namespace RPC::GB28181 {

struct OperationHandlers;

class COperHandler {
public:
    static COperHandler* instance();

    // The handler's result (0, or negative), or -1 for a null record or an unknown name. `request` must be the
    // record that the name pairs with (Operations.h).
    int handlerOperation(void* request, const std::string& operation);

    // The event manager of the device with this registered ID; a later one replaces it. 0, or -1 for null.
    int setEventManger(Quelto::Manager::IEventManager* manager, const std::string& deviceId);
    // Removes the entry if it is `manager`'s, and waits until a notification of it in progress on another
    // thread has returned, except under CUnwaitedCloses (a detach from inside a callback, where that
    // notification may be a callback waiting for this thread). Answers the entry's gate, closed, so that the
    // manager's destruction can close it again and wait then; null when `manager` had no entry.
    std::shared_ptr<Quelto::Bascor::CDeliveryGate> removeEventManger(const std::string& deviceId,
                                                                     Quelto::Manager::IEventManager* manager);

    // An "Alarm" body from a device registered from `sender.deviceIp`: the device's event manager is told on
    // a thread of its own, so that a host callback may wait for SIP answers. 0 queued or ignored, -1 refused.
    int onHandlerOutCallInfo(const std::string& body, const MessageSender& sender);

    // Waits until the alarms queued so far have been handed over (tests).
    void drainAlarms() { m_alarms.drain(); }

private:
    COperHandler();
    ~COperHandler();
    void notify(const std::string& deviceId, const std::string& code, int index);

    struct EventEntry {
        Quelto::Manager::IEventManager* manager = nullptr;
        // Closed as the manager is removed; the notifications under way keep it.
        std::shared_ptr<Quelto::Bascor::CDeliveryGate> gate = std::make_shared<Quelto::Bascor::CDeliveryGate>();
    };

    std::unique_ptr<OperationHandlers> m_handlers;

    std::mutex m_eventLock;
    std::map<std::string, EventEntry> m_eventManagers;
    // Managers that another took the place of for their device, until they are removed: their gates, which
    // the notifications still under way to them hold.
    std::map<std::pair<std::string, Quelto::Manager::IEventManager*>, std::shared_ptr<Quelto::Bascor::CDeliveryGate>>
        m_replacedManagers;
    Quelto::Bascor::CKeyedExecutor m_alarms{"gb28181-alarm", 2};
};

// Alarm method of an "Alarm" body to the host's alarm code.
const char* alarmCode(int method);

}  // namespace RPC::GB28181
