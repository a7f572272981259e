#include "gb28181/components/GB28181EventManager.h"

#include <utility>

#include "base/Log.h"
#include "gb28181/components/GB28181Callbacks.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/signalling/OperHandler.h"
#include "gb28181/signalling/Records.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/Thread.h"
#include "xenolink/Time.h"

namespace RPC::GB28181 {

CGB28181EventManager::CGB28181EventManager(std::string address, std::string deviceId, int)
    : m_address(std::move(address)), m_deviceId(std::move(deviceId)) {
    XL_LOG(kLogWarning, "construct this=0x%p, strDevIP=%s, strDevID=%s\n", static_cast<void*>(this), m_address.c_str(),
           m_deviceId.c_str());
    m_timer.start(Quelto::Bascor::CTimer::Procedure(&CGB28181EventManager::onAlarmReset, this), kResetPeriodMs,
                  kResetPeriodMs, 0, 0);
}

void CGB28181EventManager::closeBeforeDestruction() {
    XL_LOG(kLogWarning, "disstruct this=0x%p\n", static_cast<void*>(this));
    m_timer.stopAndWait();
    m_procs.close();
    // Closed again from here, each waits for the alarm worker still telling this manager through it; from
    // inside a callback of this manager, for no other worker's.
    std::vector<std::shared_ptr<Quelto::Bascor::CDeliveryGate>> unfinished;
    {
        std::lock_guard lock(m_procMutex);
        unfinished = std::exchange(m_unfinished, {});
    }
    for (const auto& gate : unfinished)
        gate->close();
}

Quelto::Bascor::CVersion CGB28181EventManager::getVersion() {
    return Quelto::Component::makeVersion("GB28181IEventManager", Quelto::Component::Versions::kProtocol);
}

bool CGB28181EventManager::attach(const EventProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181EventManager::attach", false, [&] {
        if (!findDevice(m_address, m_deviceId))
            return false;
        return startCallback(m_procs, proc, false);
    });
}

// The device's alarms are filed under the ID it registered with.
bool CGB28181EventManager::registerAlarms() {
    DevicePtr device = findDevice(m_address, m_deviceId);
    if (!device)
        return false;
    std::lock_guard lock(m_procMutex);
    m_registeredAs = device->getDeviceID();
    COperHandler::instance()->setEventManger(this, m_registeredAs);
    return true;
}

bool CGB28181EventManager::unregisterAlarms() {
    std::lock_guard lock(m_procMutex);
    std::erase_if(m_unfinished, [](const auto& gate) { return gate.use_count() == 1; });
    if (auto gate = COperHandler::instance()->removeEventManger(m_registeredAs, this);
        gate && Quelto::Bascor::CUnwaitedCloses::active())
        m_unfinished.push_back(std::move(gate));
    m_registeredAs.clear();
    return true;
}

bool CGB28181EventManager::detach(const EventProc& proc, bool wait) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181EventManager::detach", false, [&] {
        const Quelto::Bascor::CUnwaitedCloses unwaited(Quelto::Bascor::insideReceiver());
        m_procs.stop(proc, wait);  // true also for a procedure that was not attached
        return true;
    });
}

bool CGB28181EventManager::notify(const std::string& code, int index, Action action, const Json::Value* data,
                                  const Json::Value* extra) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181EventManager::notify", false, [&] {
        m_procs(code, index, action, data, extra);
        std::lock_guard lock(m_listMutex);
        m_pending.push_back({code, index, Quelto::Bascor::CTime::getCurrentMilliSecond()});
        return true;
    });
}

void CGB28181EventManager::onAlarmReset(unsigned long) {
    const uint64_t now = Quelto::Bascor::CTime::getCurrentMilliSecond();
    std::vector<PendingAlarm> due;
    {
        std::lock_guard lock(m_listMutex);
        std::erase_if(m_pending, [&](const PendingAlarm& alarm) {
            if (now - alarm.notifiedMs <= kAlarmAgeMs)
                return false;
            due.push_back(alarm);
            return true;
        });
    }
    const Json::Value empty;
    for (size_t i = 0; i < due.size(); ++i) {
        if (i > 0)
            Quelto::Bascor::CThread::sleep(kResetGapMs);
        const PendingAlarm& alarm = due[i];
        AlarmResetRequest request;
        request.deviceIp = m_address;
        request.deviceId = m_deviceId;
        if (alarm.code == "AlarmLocal") {
            request.targetKind = kTargetAlarmInput;
            request.alarmIndex = alarm.index;
        } else {
            request.targetKind = kTargetChannel;
            request.channelIndex = alarm.index;
        }
        m_procs(alarm.code, alarm.index, kActionStop, &empty, &empty);
        if (handleOperation(Op::devicAlarmReset, request) < 0)
            XL_LOG(kLogWarning, "pSipModule->devicAlarmReset failed\n");
    }
}

}  // namespace RPC::GB28181
