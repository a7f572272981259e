// Inside the reactor: one event loop per thread, over epoll, with its command queue and its time-outs. Only
// the loop's own thread touches its registrations and its handlers' loop state; other threads reach them
// through post().
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/net/NetHandler.h"

namespace Quelto::Tramnet::detail {

struct SenderCore;

// Monotonic nanoseconds, the clock of every time-out.
int64_t monotonicNs();

// Identifiers: a handler's carries its loop's index in the low part, a stream sender's carries kSenderTag.
inline constexpr unsigned kMaxLoops = 63;
inline constexpr long kIdStride = 64;
inline constexpr long kSenderTag = 63;
long newHandlerId(unsigned loopIndex);
long newSenderId();

// One watched socket of one handler.
struct Registration {
    int fd = -1;
    CNetHandler* handler = nullptr;
    int mask = 0;
    bool datagram = false;
    bool dead = false;
    uint32_t events = 0;  // what epoll watches
    int64_t timeoutNs = 0;
    int64_t lastInputNs = 0;
    uint64_t timerGeneration = 0;        // only the timer entry of the current generation counts
    int64_t liveDue = INT64_MAX;         // when that entry is due
    int timerEntries = 0;                // entries in the timer queue; a dead registration waits for them to go
    std::shared_ptr<SenderCore> sender;  // a stream sender writing to this socket
    bool senderArmed = false;            // the sender has bytes waiting for the socket
};

// The part of a handler that its loop keeps.
struct HandlerState {
    std::vector<std::unique_ptr<Registration>> registrations;
    bool finished = false;  // handle_close has been called, or the handler has left the loop
};

struct Command {
    enum class Kind : uint8_t { attach, watch, unwatch, close, message, armSender, dropSender, detach, stop };
    Kind kind = Kind::message;
    long target = 0;                 // the handler concerned
    CNetHandler* handler = nullptr;  // attach
    int fd = -1;
    int mask = 0;
    uint64_t timeoutUs = 0;
    long message = 0;
    long argument = 0;
    long source = 0;
    std::shared_ptr<SenderCore> sender;
    std::promise<void>* done = nullptr;  // detach
};

class EventLoop {
public:
    explicit EventLoop(unsigned index);
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    unsigned index() const { return m_index; }
    bool isCurrent() const { return t_current == this; }
    // The loop whose thread this is, or null.
    static const EventLoop* current() { return t_current; }
    // When the loop last woke or ran its timers; on its own thread only.
    int64_t wakeTimeNs() const { return m_now; }
    // The handler's loop, null when it has none.
    static EventLoop* of(const CNetHandler& handler) { return handler.m_loop; }

    // From any thread; the command runs on the loop in the order posted. False once the loop has ended.
    bool post(Command&& command);
    // As post, but runs the command at once when called on the loop. Only for commands that call no handler.
    void submit(Command&& command);
    // Asks the loop to end and waits for its thread, unless called from it.
    void stop();

    std::atomic<int> handlers{0};  // live handlers, to place new ones

    // On the loop's own thread only.
    int watch(CNetHandler& handler, int fd, int mask, uint64_t timeoutUs);
    int unwatch(CNetHandler& handler, int fd);
    // Enters a handler that is being constructed on this thread, so that commands find it at once.
    void adopt(CNetHandler& handler);
    // Takes a handler off the loop without calling it (it is being destroyed without Close).
    void forget(CNetHandler& handler);

private:
    struct TimerEntry {
        int64_t due;
        Registration* registration;
        uint64_t generation;
        bool operator>(const TimerEntry& other) const { return due > other.due; }
    };

    void run();
    void drainCommands();
    void execute(Command& command);
    void dispatch(Registration& registration, uint32_t events);
    void runTimers();
    int nextWaitMs() const;
    void schedule(Registration& registration, int64_t due);
    void updateEvents(Registration& registration, bool always = false);
    void remove(Registration& registration);
    void armSender(CNetHandler& handler, int fd, const std::shared_ptr<SenderCore>& sender);
    void dropSender(CNetHandler& handler, int fd, const SenderCore* sender);
    // After a callback of `handler`: retires it if it closed meanwhile. False when it has gone.
    bool stillServing(CNetHandler& handler);
    void finish(CNetHandler& handler, bool callClose);
    CNetHandler* find(long id) const;
    Registration* registrationOf(CNetHandler& handler, int fd) const;

    static thread_local EventLoop* t_current;

    const unsigned m_index;
    int m_epoll = -1;
    int m_wake = -1;

    std::mutex m_queueMutex;
    std::vector<Command> m_queue;  // guarded by m_queueMutex
    bool m_signalled = false;      // guarded by m_queueMutex: the wake descriptor has been written
    bool m_ended = false;          // guarded by m_queueMutex
    std::vector<Command> m_running;

    std::unordered_map<long, CNetHandler*> m_handlers;
    std::vector<Registration*> m_byFd;  // the registration that epoll holds for each descriptor
    std::priority_queue<TimerEntry, std::vector<TimerEntry>, std::greater<>> m_timers;
    std::vector<std::unique_ptr<Registration>> m_removed;  // freed once the current round is over
    std::unordered_map<Registration*, std::unique_ptr<Registration>> m_lingering;  // removed, still timed
    std::vector<epoll_event> m_events;
    int64_t m_now = 0;
    bool m_stopping = false;

    std::thread m_thread;
};

// The loops of the process.
class LoopPool {
public:
    explicit LoopPool(unsigned loops);

    // The running reactor, started on first use; null once the process is ending.
    static LoopPool* acquire();
    // The running reactor, not starting one.
    static LoopPool* get();

    EventLoop& leastLoaded();
    EventLoop* loop(unsigned index) const { return index < m_loops.size() ? m_loops[index].get() : nullptr; }
    unsigned size() const { return static_cast<unsigned>(m_loops.size()); }
    void stop();

private:
    std::vector<std::unique_ptr<EventLoop>> m_loops;
};

}  // namespace Quelto::Tramnet::detail
