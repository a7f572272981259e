// One feed serving many receivers: the first receiver opens what feeds them, the last one closes it. The owner
// says only how to open, how to close and what it hands out; the fan-out keeps the receivers and their count,
// the state of the feed and the end-of-stream mark, and delivers.
//
//     RPC::TFanOut<const CMediaFrame&> m_frames{{.open = [this] { return openStream(); },
//                                                .close = [this] { return closeStream(); }}};
//     m_frames.start(proc);        // the first receiver opens
//     m_frames(frame);             // on the feed's thread: to every receiver
//     m_frames.end();              // the empty frame, once, and nothing after it until the feed opens again
//     m_frames.stop(proc);         // the last receiver closes
//     m_frames.lost();             // the device ended the feed: the next start opens it anew
//     m_frames.reopen();           // closed and opened again for every receiver (a new target)
//
// Opening and closing run under no lock of the fan-out, and no lock of it is held while a receiver runs: a
// receiver may start or stop itself or others from inside a delivery, and an open that waits for a device
// (an INVITE and its answer) blocks nobody but the starts that need the feed. Starts that come while the feed
// opens or closes wait for that to end; a stop never waits for an open or a close that another caller runs,
// and when the last receiver leaves during an open, the opener closes the feed once it is open. Whoever lets
// the last receiver of an open feed go closes it, also a start whose open failed: no feed stays open for
// nobody.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runtime/NoThrow.h"
#include "xenolink/Signal.h"

namespace RPC {

// The failures of TFanOut's start and stop beyond those of the signal (SignalResult).
enum FanOutResult : int {
    kFanOutOpenFailed = -10,   // start: the receiver was the first and the feed could not be opened
    kFanOutCloseFailed = -11,  // stop: the receiver was the last and closing the feed reported a failure
};

// What a source's start answers its host for a result of TFanOut::start: true once the receiver is attached
// and the feed open, also when it was attached already.
constexpr bool startAnswer(int result) { return result >= 0 || result == Quelto::Bascor::kSignalAlreadyAttached; }
// The signal refused the receiver (no slot left, a procedure that calls nothing); the owner says so in its
// own line. A failed open is the open's to tell.
constexpr bool startRefused(int result) { return !startAnswer(result) && result != kFanOutOpenFailed; }

template <class... Args>
class TFanOut {
public:
    using Proc = Quelto::Bascor::Detail::TFunction<void, Args...>;

    struct Hooks {
        // The public entry that opens the feed, "CRtspStreamSession::start": an open that throws is logged under
        // it.
        const char* entry = "TFanOut::open";
        // Opens the feed for the first receiver, which is attached already; false when it cannot.
        std::function<bool()> open;
        // Closes the feed after the last receiver has gone; false when the close failed (the feed counts as
        // closed all the same).
        std::function<bool()> close;
    };

    // Receivers are attached at `position` (SlotPosition), at most `capacity` of them.
    explicit TFanOut(Hooks hooks, int position = Quelto::Bascor::kSlotFirstFree, int capacity = 32)
        : m_hooks(std::move(hooks)), m_position(position), m_signal(capacity) {
        m_receivers.reserve(static_cast<std::size_t>(std::max(capacity, 0)));  // a start allocates nothing
    }
    // Closes the feed. A fan-out declared after what its hooks use closes before that goes; an owner whose
    // hooks reach into classes derived from it derives from CClosedBeforeDestruction, which closes first.
    ~TFanOut() { close(); }
    TFanOut(const TFanOut&) = delete;
    TFanOut& operator=(const TFanOut&) = delete;

    // Attaches the receiver, and opens the feed when it is the first, or when it was closed or lost since. The
    // number of receivers attached, or kSignalAlreadyAttached, another SignalResult, or kFanOutOpenFailed;
    // after a failure a receiver that was not attached before is not attached.
    int start(const Proc& proc) {
        std::unique_lock lock(m_mutex);
        const bool known = m_signal.isAttached(proc);
        const int attached = known ? Quelto::Bascor::kSignalAlreadyAttached : m_signal.attach(proc, m_position);
        if (attached < 0 && !known)
            return attached;
        if (!known)
            m_receivers.push_back(proc);
        for (;;) {
            switch (m_phase.load()) {
                case Phase::open:
                    if (!m_lost)
                        return attached;
                    closeFeed(lock);  // what is left of a feed that ended on its own
                    continue;
                case Phase::opening:
                case Phase::closing:
                    m_changed.wait(lock);
                    continue;
                case Phase::closed:
                    break;
            }
            if (openFeed(lock))
                return attached;
            if (known)
                return kFanOutOpenFailed;
            lock.unlock();
            // A frame of the failed open may be on its way to the receiver: it is waited for. Meanwhile others
            // may open the feed and leave it to this receiver, which then closes it as their last stop would.
            const bool detached = m_signal.detach(proc, true) >= 0;
            lock.lock();
            if (detached)
                forget(proc);
            closeIfNobodyLeft(lock);
            return kFanOutOpenFailed;
        }
    }

    // Detaches the receiver, and closes the feed when it was the last. With `wait`, and unless called from
    // inside a delivery, a call of the receiver under way on another thread has ended on return. The number
    // of receivers left, kSignalNotAttached, or kFanOutCloseFailed.
    int stop(const Proc& proc, bool wait = true) {
        // Outside the lock: the call waited for may itself be starting or stopping.
        if (m_signal.detach(proc, wait) < 0)
            return Quelto::Bascor::kSignalNotAttached;
        std::unique_lock lock(m_mutex);
        forget(proc);
        const int left = static_cast<int>(m_receivers.size());
        return closeIfNobodyLeft(lock) ? left : kFanOutCloseFailed;
    }

    // Closes the feed now if it is open, whatever receivers remain; they stay attached, and the next start
    // opens it again. For the owner's destructor, and for a feed whose end the owner learns of (a call hung
    // up). False when the close reported a failure.
    bool close() {
        std::unique_lock lock(m_mutex);
        settle(lock);
        return m_phase.load() != Phase::open || closeFeed(lock);
    }

    // Closes the open feed and opens it again for the receivers attached, as their first start would: the
    // owner's target changed. False when the feed was not open, or when it cannot be opened again: then it
    // ended, as if the device had closed it, and the receivers stay attached; each gets the end mark (for a
    // single argument), and their next start opens the feed again.
    bool reopen() {
        std::unique_lock lock(m_mutex);
        settle(lock);
        if (m_phase.load() != Phase::open)
            return false;
        closeFeed(lock);
        if (m_receivers.empty())
            return false;  // the last receiver left while it closed
        if (openFeed(lock))
            return true;
        const std::uint64_t failed = m_feed.load();
        lock.unlock();
        // A receiver may start again from inside the mark: the feed it opens is a new one, which the mark of
        // the failed one does not end.
        endOf(failed);
        return false;
    }

    // The feed ended on its own: the device closed it. It stays open for the receivers until the next start,
    // which closes what is left of it and opens it again; the last stop closes it as ever.
    void lost() { m_lost = true; }

    // Hands `args` to every receiver, on this thread, unless the end mark went out since the feed opened.
    void operator()(Args... args) {
        if (m_endedFeed.load() != m_feed.load())
            m_signal(args...);
    }

    // The end-of-stream mark, a default value (the empty frame), once: later ends and later deliveries are
    // dropped until the feed opens again.
    void end() requires(sizeof...(Args) == 1) { endOf(m_feed.load()); }

    bool isAttached(const Proc& proc) const { return m_signal.isAttached(proc); }
    // The receivers started and not stopped since, for an owner that has registered each elsewhere too.
    std::vector<Proc> receivers() const {
        std::lock_guard lock(m_mutex);
        return m_receivers;
    }
    int count() const { return m_signal.count(); }
    // Opening or open: the feed is wanted.
    bool isOpen() const {
        const Phase phase = m_phase.load();
        return phase == Phase::opening || phase == Phase::open;
    }

private:
    enum class Phase { closed, opening, open, closing };

    // Waits, with the lock held, for an open or a close under way to end.
    void settle(std::unique_lock<std::mutex>& lock) {
        m_changed.wait(lock, [&] { return m_phase.load() == Phase::open || m_phase.load() == Phase::closed; });
    }

    void forget(const Proc& proc) {
        const auto found = std::find(m_receivers.begin(), m_receivers.end(), proc);
        if (found != m_receivers.end())
            m_receivers.erase(found);
    }

    // With the lock held, after a receiver was let go: the last one to leave an open feed closes it (an open or a
    // close under way sees for itself that nobody is left). False when that close reported a failure.
    bool closeIfNobodyLeft(std::unique_lock<std::mutex>& lock) {
        if (!m_receivers.empty() || m_phase.load() != Phase::open)
            return true;
        return closeFeed(lock);
    }

    // The end mark of the feed counted `feed`, unless it or a later one went out already.
    void endOf(std::uint64_t feed) {
        for (std::uint64_t ended = m_endedFeed.load(); ended < feed;) {
            if (m_endedFeed.compare_exchange_weak(ended, feed)) {
                if constexpr (sizeof...(Args) == 1)
                    m_signal(std::decay_t<Args>{}...);
                return;
            }
        }
    }

    // With the lock held, which is released while the hook runs.
    bool openFeed(std::unique_lock<std::mutex>& lock) {
        m_phase = Phase::opening;
        ++m_feed;
        m_lost = false;
        lock.unlock();
        // An open that throws (a stream that cannot get its memory) fails as one that answers false; the host's
        // start answers false and the log says why.
        const bool opened = Quelto::Bascor::answerWithoutThrowing(m_hooks.entry, false, m_hooks.open);
        lock.lock();
        m_phase = opened ? Phase::open : Phase::closed;
        m_changed.notify_all();
        if (opened && m_receivers.empty())
            closeFeed(lock);  // every receiver stopped while it opened
        return opened;
    }

    bool closeFeed(std::unique_lock<std::mutex>& lock) {
        m_phase = Phase::closing;
        lock.unlock();
        const bool closed = m_hooks.close();
        lock.lock();
        m_phase = Phase::closed;
        m_changed.notify_all();
        return closed;
    }

    const Hooks m_hooks;
    const int m_position;
    mutable std::mutex m_mutex;         // the phase and the count; never held across a hook or a delivery
    std::condition_variable m_changed;  // an open or a close ended
    std::atomic<Phase> m_phase{Phase::closed};
    // Each open counts a new feed; the last feed whose end mark went out. Frames of the present feed are
    // delivered until its mark.
    std::atomic<std::uint64_t> m_feed{1};
    std::atomic<std::uint64_t> m_endedFeed{0};
    std::atomic<bool> m_lost{false};
    std::vector<Proc> m_receivers;  // those started and not stopped since
    Quelto::Bascor::TSignal<Args...> m_signal;
};

}  // namespace RPC
