#include "gb28181/signalling/GB28181Call.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "gb28181/signalling/CallCore.h"
#include "gb28181/signalling/CallMsgHandler.h"
#include "gb28181/signalling/Device.h"
#include "platform/runtime/Clock.h"

namespace RPC::GB28181 {

CGB28181Call::CGB28181Call() : m_core(std::make_shared<Core>()) {}

CGB28181Call::~CGB28181Call() { hangup(); }

void CGB28181Call::setAnswerProcedure(AnswerProcedure procedure) {
    std::lock_guard lock(m_core->lock);
    m_core->onAnswer = std::move(procedure);
}

void CGB28181Call::setEndProcedure(EndProcedure procedure) {
    std::lock_guard lock(m_core->lock);
    m_core->onEnd = std::move(procedure);
}

void CGB28181Call::setHangupProcedure(EndProcedure procedure) {
    std::lock_guard lock(m_core->lock);
    m_core->onHangup = std::move(procedure);
}

void CGB28181Call::hold(std::function<void()> release) {
    if (!release)
        return;
    std::lock_guard lock(m_core->lock);
    m_core->held.push_back(std::move(release));
}

CGB28181Call::State CGB28181Call::state() const {
    std::lock_guard lock(m_core->lock);
    return m_core->state;
}

std::optional<CallAnswer> CGB28181Call::answer() const {
    std::lock_guard lock(m_core->lock);
    return m_core->answer;
}

InviteInfo CGB28181Call::dialog() const {
    std::lock_guard lock(m_core->lock);
    return m_core->answer ? m_core->answer->dialog : InviteInfo{m_core->cid, 0, m_core->tid, {}};
}

DevicePtr CGB28181Call::device() const {
    std::lock_guard lock(m_core->lock);
    return m_core->device;
}

std::string CGB28181Call::channelId() const {
    std::lock_guard lock(m_core->lock);
    return m_core->channelId;
}

bool CGB28181Call::waitForAnswer(std::chrono::milliseconds limit) {
    const uint64_t deadline =
        Quelto::Bascor::Detail::monotonicMicroseconds() + static_cast<uint64_t>(limit.count()) * 1000;
    Quelto::Bascor::Detail::ClockWaiter waiter(m_core->lock, m_core->changed);
    std::unique_lock lock(m_core->lock);
    for (;;) {
        if (m_core->state == State::idle)
            return false;
        if (m_core->state == State::up || Quelto::Bascor::Detail::waitUntil(lock, m_core->changed, deadline))
            break;
    }
    if (m_core->state != State::up)
        return false;
    // The answer procedure runs under the delivery lock: what it sets up is in place once this returns.
    lock.unlock();
    { std::lock_guard delivery(m_core->delivery); }
    lock.lock();
    return m_core->state == State::up;
}

bool CGB28181Call::hangup() {
    State was;
    InviteInfo dialog;
    DevicePtr device;
    std::string channel;
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(m_core->lock);
        was = m_core->state;
        if (m_core->answer)
            dialog = m_core->answer->dialog;
        device = std::move(m_core->device);
        channel = std::move(m_core->channelId);
        held.swap(m_core->held);
        m_core->state = State::idle;
        m_core->answer.reset();
        m_core->cid = 0;
        m_core->tid = 0;
        ++m_core->generation;
    }
    m_core->changed.notify_all();
    CCallMsgHandler::instance()->forget(m_core);
    // A procedure that runs on another thread ends before the call's resources go.
    { std::lock_guard delivery(m_core->delivery); }
    bool ok = true;
    if (was == State::up) {
        if (CCallMsgHandler::instance()->dialogIsUp(dialog.did))
            ok = CCallMsgHandler::instance()->sendByeReq(dialog.cid, dialog.did, dialog.tid) == 0;
        if (device)
            device->deleteChannelInviteInfo(channel, dialog);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        (*it)();
    return ok;
}

}  // namespace RPC::GB28181
