#include "platform/net/EventLoop.h"

#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <utility>

#include "platform/net/Reactor.h"
#include "platform/net/SenderCore.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RuntimeLog.h"
#include "platform/runtime/ThreadName.h"

namespace Quelto::Tramnet::detail {

namespace {

// How many events one wait takes in; more wait for the next round.
constexpr size_t kEventsPerWait = 256;

// While a time-out is pending, a loop reads the clock again at least this often, so that a test that
// advances the monotonic clock sees the time-outs follow it.
constexpr int64_t kLongestWaitMs = 100;

std::atomic<long> g_sequence{0};

// A callback that throws must not take the loop's thread with it; it counts as -1.
template <typename Call>
int guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        Bascor::logWarn(__FILE__, __LINE__, __func__, "a reactor handler's callback threw; taken as -1\n");
        return -1;
    }
}

}  // namespace

int64_t monotonicNs() { return static_cast<int64_t>(Bascor::Detail::monotonicMicroseconds()) * 1000; }

long newHandlerId(unsigned loopIndex) {
    return (g_sequence.fetch_add(1, std::memory_order_relaxed) + 1) * kIdStride + static_cast<long>(loopIndex);
}

long newSenderId() { return (g_sequence.fetch_add(1, std::memory_order_relaxed) + 1) * kIdStride + kSenderTag; }

thread_local EventLoop* EventLoop::t_current = nullptr;

EventLoop::EventLoop(unsigned index) : m_index(index), m_events(kEventsPerWait) {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = nullptr;
    if (m_epoll < 0 || m_wake < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake) != 0) {
        Bascor::logWarn(__FILE__, __LINE__, __func__, "no epoll instance for reactor loop %u\n", index);
        m_ended = true;
        return;
    }
    m_queue.reserve(64);
    m_running.reserve(64);
    m_thread = std::thread([this] { run(); });
}

bool EventLoop::post(Command&& command) {
    bool wake = false;
    {
        std::lock_guard lock(m_queueMutex);
        if (m_ended)
            return false;
        m_queue.push_back(std::move(command));
        wake = !m_signalled;
        m_signalled = true;
    }
    if (wake) {
        const uint64_t one = 1;
        if (::write(m_wake, &one, sizeof one) < 0) {
            // The counter cannot overflow with one write per wake-up; nothing else can fail here.
        }
    }
    return true;
}

void EventLoop::submit(Command&& command) {
    if (isCurrent())
        execute(command);
    else
        post(std::move(command));
}

void EventLoop::stop() {
    Command command;
    command.kind = Command::Kind::stop;
    post(std::move(command));
    if (!m_thread.joinable())
        return;
    if (isCurrent())
        m_thread.detach();  // the process ends from inside a callback; the thread ends after it
    else
        m_thread.join();
}

void EventLoop::run() {
    t_current = this;
    Bascor::Detail::nameCurrentThread("xl-net-" + std::to_string(m_index));

    while (!m_stopping) {
        const int count = ::epoll_wait(m_epoll, m_events.data(), static_cast<int>(m_events.size()), nextWaitMs());
        if (count < 0 && errno != EINTR) {
            Bascor::logWarn(__FILE__, __LINE__, __func__, "reactor loop %u: epoll_wait failed (%d); it ends\n", m_index,
                            errno);
            break;
        }
        m_now = monotonicNs();
        for (int i = 0; i < count; ++i) {
            if (m_events[i].data.ptr == nullptr) {
                uint64_t value = 0;
                if (::read(m_wake, &value, sizeof value) < 0) {
                    // Already read by an earlier round; nothing to do.
                }
            }
        }
        // Commands first: a socket that was removed or a handler that was closed meanwhile is then skipped.
        drainCommands();
        for (int i = 0; i < count && !m_stopping; ++i) {
            if (auto* registration = static_cast<Registration*>(m_events[i].data.ptr))
                dispatch(*registration, m_events[i].events);
        }
        runTimers();
        m_removed.clear();
    }

    // Whoever waits for a handler to leave this loop is let go; nothing else runs any more.
    {
        std::lock_guard lock(m_queueMutex);
        m_ended = true;
        std::swap(m_queue, m_running);
    }
    for (Command& command : m_running) {
        if (command.kind == Command::Kind::detach && command.done != nullptr)
            command.done->set_value();
    }
    m_running.clear();
    t_current = nullptr;
}

void EventLoop::drainCommands() {
    {
        std::lock_guard lock(m_queueMutex);
        std::swap(m_queue, m_running);
        m_signalled = false;
    }
    for (Command& command : m_running)
        execute(command);
    m_running.clear();
}

void EventLoop::execute(Command& command) {
    using Kind = Command::Kind;
    if (command.kind == Kind::attach) {
        m_handlers.emplace(command.target, command.handler);
        return;
    }
    if (command.kind == Kind::stop) {
        m_stopping = true;
        return;
    }
    CNetHandler* handler = find(command.target);
    if (command.kind == Kind::detach) {
        if (handler != nullptr)
            forget(*handler);
        if (command.done != nullptr)
            command.done->set_value();
        return;
    }
    if (handler == nullptr)
        return;  // closed, or never on this loop: dropped
    switch (command.kind) {
        case Kind::watch:
            watch(*handler, command.fd, command.mask, command.timeoutUs);
            break;
        case Kind::unwatch:
            unwatch(*handler, command.fd);
            break;
        case Kind::close:
            finish(*handler, true);
            break;
        case Kind::message:
            if (!stillServing(*handler))
                break;
            guarded([&] { return handler->handle_message(command.source, command.message, command.argument); });
            stillServing(*handler);
            break;
        case Kind::armSender:
            armSender(*handler, command.fd, command.sender);
            break;
        case Kind::dropSender:
            dropSender(*handler, command.fd, command.sender.get());
            break;
        default:
            break;
    }
}

CNetHandler* EventLoop::find(long id) const {
    const auto found = m_handlers.find(id);
    return found != m_handlers.end() ? found->second : nullptr;
}

Registration* EventLoop::registrationOf(CNetHandler& handler, int fd) const {
    for (const auto& registration : handler.m_state->registrations) {
        if (registration->fd == fd)
            return registration.get();
    }
    return nullptr;
}

void EventLoop::adopt(CNetHandler& handler) { m_handlers.emplace(handler.m_id, &handler); }

int EventLoop::watch(CNetHandler& handler, int fd, int mask, uint64_t timeoutUs) {
    if (fd < 0 || handler.m_state->finished)
        return -1;
    Registration* registration = registrationOf(handler, fd);
    const bool fresh = registration == nullptr;
    std::unique_ptr<Registration> created;
    if (fresh) {
        created = std::make_unique<Registration>();
        registration = created.get();
        registration->fd = fd;
        registration->handler = &handler;
        int type = 0;
        socklen_t length = sizeof type;
        registration->datagram = ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
    }
    registration->mask = mask;
    constexpr uint64_t kLongestUs = static_cast<uint64_t>(INT64_MAX / 4000);
    registration->timeoutNs = static_cast<int64_t>(std::min(timeoutUs, kLongestUs) * 1000);
    registration->lastInputNs = monotonicNs();

    if (fresh) {
        epoll_event event{};
        event.events = (mask & CNetHandler::kEventRead ? EPOLLIN | EPOLLRDHUP : 0u) |
                       (mask & CNetHandler::kEventWrite ? EPOLLOUT : 0u);
        event.data.ptr = registration;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
            return -1;  // not a socket, or watched on this loop by another handler
        registration->events = event.events;
        if (static_cast<size_t>(fd) >= m_byFd.size())
            m_byFd.resize(static_cast<size_t>(fd) + 1, nullptr);
        // epoll took the descriptor, so an older registration of the same number belongs to a socket that was
        // closed (and left epoll with it) before its owner's RemoveSock reached this loop.
        if (Registration* stale = std::exchange(m_byFd[static_cast<size_t>(fd)], nullptr))
            remove(*stale);
        m_byFd[static_cast<size_t>(fd)] = registration;
        handler.m_state->registrations.push_back(std::move(created));
    } else {
        updateEvents(*registration, true);
    }
    if (registration->timeoutNs > 0) {
        schedule(*registration, registration->lastInputNs + registration->timeoutNs);
    } else {
        ++registration->timerGeneration;  // any queued entry no longer counts
        registration->liveDue = INT64_MAX;
    }
    return 0;
}

int EventLoop::unwatch(CNetHandler& handler, int fd) {
    Registration* registration = registrationOf(handler, fd);
    if (registration == nullptr)
        return -1;
    remove(*registration);
    return 0;
}

void EventLoop::updateEvents(Registration& registration, bool always) {
    const uint32_t wanted = (registration.mask & CNetHandler::kEventRead ? EPOLLIN | EPOLLRDHUP : 0u) |
                            (registration.mask & CNetHandler::kEventWrite || registration.senderArmed ? EPOLLOUT : 0u);
    if (registration.dead || (wanted == registration.events && !always))
        return;
    epoll_event event{};
    event.events = wanted;
    event.data.ptr = &registration;
    // A handler that closed its socket and registers a new one under the same number finds epoll without it.
    if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, registration.fd, &event) == 0 ||
        (errno == ENOENT && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, registration.fd, &event) == 0))
        registration.events = wanted;
}

void EventLoop::remove(Registration& registration) {
    if (registration.dead)
        return;
    registration.dead = true;
    const auto fd = static_cast<size_t>(registration.fd);
    if (fd < m_byFd.size() && m_byFd[fd] == &registration) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, registration.fd, nullptr);
        m_byFd[fd] = nullptr;
    }
    if (registration.sender) {
        registration.sender->onUnwatched();
        registration.sender.reset();
    }
    // Events of this round and queued time-outs may still point at it, so it is kept a while.
    auto& owned = registration.handler->m_state->registrations;
    const auto found =
        std::find_if(owned.begin(), owned.end(), [&](const auto& r) { return r.get() == &registration; });
    if (found == owned.end())
        return;
    std::unique_ptr<Registration> taken = std::move(*found);
    owned.erase(found);
    if (registration.timerEntries > 0)
        m_lingering.emplace(&registration, std::move(taken));
    else
        m_removed.push_back(std::move(taken));
}

void EventLoop::schedule(Registration& registration, int64_t due) {
    // Input only moves the time-out later, and an entry that comes due early looks again; so a registration
    // needs a new entry only when it is due sooner than its live one.
    if (registration.liveDue <= due)
        return;
    ++registration.timerEntries;
    registration.liveDue = due;
    m_timers.push(TimerEntry{due, &registration, ++registration.timerGeneration});
}

int EventLoop::nextWaitMs() const {
    if (m_timers.empty())
        return -1;
    const int64_t left = m_timers.top().due - monotonicNs();
    if (left <= 0)
        return 0;
    return static_cast<int>(std::min<int64_t>((left + 999'999) / 1'000'000, kLongestWaitMs));
}

void EventLoop::runTimers() {
    m_now = monotonicNs();
    while (!m_timers.empty() && m_timers.top().due <= m_now) {
        const TimerEntry entry = m_timers.top();
        m_timers.pop();
        Registration& registration = *entry.registration;
        --registration.timerEntries;
        if (registration.dead) {
            if (registration.timerEntries == 0)
                m_lingering.erase(&registration);
            continue;
        }
        if (entry.generation != registration.timerGeneration)
            continue;
        registration.liveDue = INT64_MAX;
        if (registration.timeoutNs == 0)
            continue;
        const int64_t due = registration.lastInputNs + registration.timeoutNs;
        if (due > m_now) {
            schedule(registration, due);  // input came meanwhile
            continue;
        }
        CNetHandler& handler = *registration.handler;
        if (!stillServing(handler))
            continue;
        const int result = guarded([&] { return handler.handle_input_timeout(registration.fd); });
        if (!stillServing(handler) || registration.dead)
            continue;
        if (result < 0) {
            remove(registration);
            continue;
        }
        registration.lastInputNs = monotonicNs();
        schedule(registration, registration.lastInputNs + registration.timeoutNs);
    }
}

void EventLoop::dispatch(Registration& registration, uint32_t events) {
    if (registration.dead)
        return;
    CNetHandler& handler = *registration.handler;
    if (!stillServing(handler))
        return;
    const int fd = registration.fd;
    if (registration.datagram && (events & EPOLLERR)) {
        // An ICMP error that a datagram sent earlier provoked: reading the error clears it, and the socket
        // goes on receiving.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        events &= ~static_cast<uint32_t>(EPOLLERR);
    }
    const bool failed = (events & (EPOLLERR | EPOLLHUP)) != 0;
    const bool reading = (registration.mask & CNetHandler::kEventRead) != 0;
    // The peer has closed. Bytes it sent before go to handle_input first; once they are gone, handle_input
    // comes once more, where Recv turns negative, and then handle_exception.
    bool closeNow = failed;
    if (!failed && reading && (events & EPOLLRDHUP)) {
        int pending = 0;
        closeNow = ::ioctl(fd, FIONREAD, &pending) != 0 || pending == 0;
    }

    if (reading && (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))) {
        registration.lastInputNs = m_now;
        const int result = guarded([&] { return handler.handle_input(fd); });
        if (!stillServing(handler) || registration.dead)
            return;
        if (result < 0) {
            remove(registration);
            return;
        }
    }

    if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
        if (registration.senderArmed) {
            const std::shared_ptr<SenderCore> sender = registration.sender;
            if (sender->onWritable()) {
                registration.senderArmed = false;
                updateEvents(registration);
            }
        }
        if ((registration.mask & CNetHandler::kEventWrite) && (events & EPOLLOUT)) {
            const int result = guarded([&] { return handler.handle_output(fd); });
            if (!stillServing(handler) || registration.dead)
                return;
            if (result < 0) {
                remove(registration);
                return;
            }
        }
    }

    if (!closeNow)
        return;
    if (failed && registration.sender)
        registration.sender->onHangUp();
    if (registration.mask & (CNetHandler::kEventRead | CNetHandler::kEventWrite)) {
        guarded([&] { return handler.handle_exception(fd); });
        if (!stillServing(handler) || registration.dead)
            return;
    }
    if (failed || !registration.sender) {
        remove(registration);
        return;
    }
    // Half closed: nothing more comes in, but the sender may still write what is queued.
    registration.mask = 0;
    registration.timeoutNs = 0;
    ++registration.timerGeneration;
    registration.liveDue = INT64_MAX;
    updateEvents(registration);
}

void EventLoop::armSender(CNetHandler& handler, int fd, const std::shared_ptr<SenderCore>& sender) {
    Registration* registration = registrationOf(handler, fd);
    if (registration == nullptr) {
        if (watch(handler, fd, 0, 0) != 0) {
            sender->onUnwatched();
            return;
        }
        registration = registrationOf(handler, fd);
    }
    registration->sender = sender;
    registration->senderArmed = true;
    updateEvents(*registration);
}

void EventLoop::dropSender(CNetHandler& handler, int fd, const SenderCore* sender) {
    Registration* registration = registrationOf(handler, fd);
    if (registration == nullptr || registration->sender.get() != sender)
        return;
    registration->sender.reset();
    registration->senderArmed = false;
    if (registration->mask == 0)
        remove(*registration);
    else
        updateEvents(*registration);
}

bool EventLoop::stillServing(CNetHandler& handler) {
    if (handler.m_state->finished)
        return false;
    if (!handler.m_closing.load(std::memory_order_acquire))
        return true;
    finish(handler, true);
    return false;
}

void EventLoop::finish(CNetHandler& handler, bool callClose) {
    HandlerState& state = *handler.m_state;
    if (state.finished)
        return;
    state.finished = true;
    while (!state.registrations.empty())
        remove(*state.registrations.back());
    m_handlers.erase(handler.m_id);
    handlers.fetch_sub(1, std::memory_order_relaxed);
    if (!callClose)
        return;
    const std::unique_ptr<CNetHandler, FreeHandler> retired(&handler);
    guarded([&] { return handler.handle_close(-1); });
}

void EventLoop::forget(CNetHandler& handler) { finish(handler, false); }

// --- Reactor

namespace {

std::mutex g_poolMutex;
std::atomic<LoopPool*> g_pool{nullptr};
bool g_ended = false;            // guarded by g_poolMutex
unsigned g_configuredLoops = 0;  // guarded by g_poolMutex; 0 for the default

unsigned defaultLoops() {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp((processors + 3) / 4, 2u, 8u);
}

// Ends the loops' threads when the platform library is unloaded or the process exits. The loops themselves
// stay, so that a handler or a sender that goes later still finds something to talk to.
struct PoolShutdown {
    PoolShutdown() = default;
    PoolShutdown(const PoolShutdown&) = delete;
    PoolShutdown& operator=(const PoolShutdown&) = delete;
    ~PoolShutdown() {
        LoopPool* pool = nullptr;
        {
            std::lock_guard lock(g_poolMutex);
            g_ended = true;
            pool = g_pool.load(std::memory_order_acquire);
        }
        if (pool != nullptr)
            pool->stop();
    }
} g_shutdown;

}  // namespace

LoopPool::LoopPool(unsigned loops) {
    for (unsigned i = 0; i < loops; ++i)
        m_loops.push_back(std::make_unique<EventLoop>(i));
}

LoopPool* LoopPool::get() { return g_pool.load(std::memory_order_acquire); }

LoopPool* LoopPool::acquire() {
    if (LoopPool* pool = g_pool.load(std::memory_order_acquire))
        return pool;
    std::lock_guard lock(g_poolMutex);
    if (g_ended)
        return nullptr;
    if (g_pool.load(std::memory_order_relaxed) == nullptr) {
        // Never deleted: its threads end at exit, and late callers may still post to its loops.
        g_pool.store(new LoopPool(g_configuredLoops != 0 ? g_configuredLoops : defaultLoops()),
                     std::memory_order_release);
    }
    return g_pool.load(std::memory_order_relaxed);
}

EventLoop& LoopPool::leastLoaded() {
    EventLoop* best = m_loops.front().get();
    for (const auto& loop : m_loops) {
        if (loop->handlers.load(std::memory_order_relaxed) < best->handlers.load(std::memory_order_relaxed))
            best = loop.get();
    }
    return *best;
}

void LoopPool::stop() {
    for (const auto& loop : m_loops)
        loop->stop();
}

}  // namespace Quelto::Tramnet::detail

namespace Quelto::Tramnet::Reactor {

bool setLoopCount(unsigned count) {
    std::lock_guard lock(detail::g_poolMutex);
    if (count == 0 || count > detail::kMaxLoops || detail::g_ended ||
        detail::g_pool.load(std::memory_order_relaxed) != nullptr)
        return false;
    detail::g_configuredLoops = count;
    return true;
}

unsigned loopCount() {
    std::lock_guard lock(detail::g_poolMutex);
    if (const detail::LoopPool* pool = detail::g_pool.load(std::memory_order_relaxed))
        return pool->size();
    return detail::g_configuredLoops != 0 ? detail::g_configuredLoops : detail::defaultLoops();
}

}  // namespace Quelto::Tramnet::Reactor
