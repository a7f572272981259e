#include "base/PushSession.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <limits>
#include <string_view>

#include "base/Log.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DeliveryGate.h"

using Quelto::Tramnet::CNetHandler;
using Quelto::Tramnet::CSockAddrIPv4;
using Quelto::Tramnet::CSockStream;
using Quelto::Tramnet::CStreamSender;
using Quelto::Webtrel::HttpParseStatus;

namespace RPC {

namespace {

constexpr uint64_t kLimitReportUs = 60'000'000;
constexpr int kAcceptsPerWakeUp = 32;

uint64_t nowUs() { return Quelto::Bascor::Detail::monotonicMicroseconds(); }

uint64_t microseconds(std::chrono::milliseconds duration) { return static_cast<uint64_t>(duration.count()) * 1000; }

// What is left of `span` from `start`, at least a microsecond, so that a watch always has a time-out.
uint64_t leftOf(uint64_t start, uint64_t span, uint64_t now) { return start + span > now ? start + span - now : 1; }

}  // namespace

// ---- CPushAdmission

CPushAdmission::CPushAdmission(const PushLimits& limits, Tell tell) : m_limits(limits), m_tell(std::move(tell)) {}

void CPushAdmission::postToHandler(long handler, long message, long argument) {
    CNetHandler::PostMessage(handler, message, argument);
}

uint64_t CPushAdmission::dueUs(uint64_t sinceUs, uint64_t bytes) const {
    return sinceUs + microseconds(m_limits.grace) + bytes * 1'000'000 / std::max<std::size_t>(m_limits.minimumRate, 1);
}

std::optional<uint64_t> CPushAdmission::behindBy(const Entry& entry, bool placed, uint64_t now) const {
    const uint64_t grace = microseconds(m_limits.grace);
    if (entry.answering || !entry.looked || now < entry.sinceUs + grace)
        return std::nullopt;
    const uint64_t rate = std::max<std::size_t>(m_limits.minimumRate, 1);
    if (placed) {
        const uint64_t due = dueUs(entry.sinceUs, entry.bytes);
        if (now < due)
            return std::nullopt;
        return now - due;
    }
    // Waiting unread, it is judged on what it brought in its grace alone, and never further behind for a wait
    // that is not its own: behind when that was less than the rate over the grace, by the time it fell short.
    const uint64_t kept = entry.bytes * 1'000'000 / rate;
    if (kept >= grace)
        return std::nullopt;
    return grace - kept;
}

void CPushAdmission::enter(long handler, uint64_t nowUs) {
    std::lock_guard lock(m_mutex);
    if (m_closed) {
        m_tell(handler, kEvictMessage, 0);
        return;
    }
    const uint64_t key = m_next++;
    m_waiting.emplace(key, Entry{handler, nowUs});
    m_where[handler] = {true, key};
    // Those answered beside the places count with the queue, so that a host that holds its callback while
    // strangers send whole requests keeps no more of them than it would keep waiting. The newcomer is in its
    // grace, so that someone always gives way.
    if (m_waiting.size() + m_placed.size() > m_limits.connections + m_limits.waiting)
        evict(giveWay(nowUs));
    promote(nowUs);
    // A newcomer that did not get in at once has met a limit, and says so once it does.
    if (const auto where = m_where.find(handler); where != m_where.end() && where->second.first) {
        m_waiting.at(where->second.second).waited = true;
        m_tell(handler, kWaitMessage, 0);
    }
}

void CPushAdmission::promote(uint64_t now) {
    for (auto next = m_waiting.begin(); next != m_waiting.end();) {
        bool limited = false;
        if (m_placed.size() >= m_limits.connections) {
            // One still in its grace is read without a place: none is freed for it, or every stranger behind
            // the rate would be closed for newcomers and come back, and room for newcomers would then be made
            // from those in their grace. Those that follow came later, and are in their grace too.
            if (now < next->second.sinceUs + microseconds(m_limits.grace))
                return;
            // Nor is one freed for a connection that is behind the rate itself, or not read at all yet and so
            // not judged (its loop was late, and its grace went by first): it takes a place that comes free, or
            // gives way to a newcomer. Closing one behind the rate for another would only turn the
            // strangers over, each close coming back as a newcomer in its grace, until none past its grace
            // were left to give way and room were made from the pushes still arriving in theirs.
            if (!next->second.looked || behindBy(next->second, false, now)) {
                ++next;
                continue;
            }
            // Of those with a place, the one furthest behind the rate; of equals the oldest.
            Found room{&m_placed, m_placed.end()};
            uint64_t furthest = 0;
            for (auto candidate = m_placed.begin(); candidate != m_placed.end(); ++candidate) {
                const std::optional<uint64_t> by = behindBy(candidate->second, true, now);
                if (by && (room.at == m_placed.end() || *by > furthest)) {
                    room.at = candidate;
                    furthest = *by;
                }
            }
            if (room.at == m_placed.end())
                return;  // every place holds a request in its grace, keeping up the rate, or answered
            evict(room);
            limited = true;
        }
        Entry entry = next->second;
        const uint64_t key = next->first;
        next = m_waiting.erase(next);
        entry.looked = false;
        m_placed.emplace(key, entry);
        m_where[entry.handler] = {false, key};
        m_tell(entry.handler, kAdmitMessage, (limited || entry.waited ? kMetLimit : 0) | (entry.waited ? kWaited : 0));
    }
}

CPushAdmission::Found CPushAdmission::giveWay(uint64_t now) {
    // First a connection behind the rate past its grace, the furthest behind, of equals the oldest.
    Found gone{nullptr, {}};
    uint64_t furthest = 0;
    for (Entries* from : {&m_placed, &m_waiting}) {
        for (auto candidate = from->begin(); candidate != from->end(); ++candidate) {
            const std::optional<uint64_t> by = behindBy(candidate->second, from == &m_placed, now);
            if (by &&
                (gone.from == nullptr || *by > furthest || (*by == furthest && candidate->first < gone.at->first))) {
                gone = {from, candidate};
                furthest = *by;
            }
        }
    }
    if (gone.from != nullptr)
        return gone;
    // Then, of those waiting in their grace, the one accepted first, and only when none waits so, of those in
    // their grace with a place. A connection with a place keeps it until it can be judged: were the oldest in
    // its grace closed wherever it stood, strangers who look again every few tenths of a second and reconnect
    // would be closed in the order they come back, each close returning within a fraction of their round, and
    // none would ever live to the end of its grace to be judged.
    const uint64_t grace = microseconds(m_limits.grace);
    for (Entries* from : {&m_waiting, &m_placed}) {
        for (auto candidate = from->begin(); candidate != from->end(); ++candidate) {
            const Entry& entry = candidate->second;
            if (entry.answering || now >= entry.sinceUs + grace)
                continue;
            gone = {from, candidate};
            break;  // the rest of this map came later
        }
        if (gone.from != nullptr)
            break;
    }
    return gone;
}

void CPushAdmission::evict(Found gone, bool forRoom) {
    m_tell(gone.at->second.handler, kEvictMessage, forRoom ? kMetLimit : 0);
    m_where.erase(gone.at->second.handler);
    gone.from->erase(gone.at);
}

CPushAdmission::Entry* CPushAdmission::find(long handler) {
    const auto where = m_where.find(handler);
    if (where == m_where.end())
        return nullptr;
    return &(where->second.first ? m_waiting : m_placed).at(where->second.second);
}

void CPushAdmission::arrived(long handler, std::size_t bytes, uint64_t nowUs) {
    std::lock_guard lock(m_mutex);
    if (Entry* entry = find(handler)) {
        entry->bytes += bytes;
        entry->looked = true;
        promote(nowUs);
    }
}

void CPushAdmission::due(long handler, uint64_t nowUs) {
    std::lock_guard lock(m_mutex);
    if (find(handler) != nullptr)
        promote(nowUs);
}

bool CPushAdmission::answering(long handler, uint64_t /*nowUs*/) {
    std::lock_guard lock(m_mutex);
    const auto where = m_where.find(handler);
    if (where == m_where.end())
        return false;
    const auto [waiting, key] = where->second;
    if (waiting) {
        // Whole without a place: answered beside the places, which bound what is read past the grace, and
        // counted with the queue.
        const auto node = m_waiting.find(key);
        Entry entry = node->second;
        m_waiting.erase(node);
        entry.answering = true;
        m_placed.emplace(key, entry);
        m_where[handler] = {false, key};
        return true;
    }
    m_placed.at(key).answering = true;
    return true;
}

void CPushAdmission::release(long handler, uint64_t nowUs) {
    std::lock_guard lock(m_mutex);
    const auto where = m_where.find(handler);
    if (where == m_where.end())
        return;
    const auto [waiting, key] = where->second;
    m_where.erase(where);
    if (waiting) {
        m_waiting.erase(key);
        return;
    }
    m_placed.erase(key);
    if (!m_closed)
        promote(nowUs);
}

void CPushAdmission::closeAll() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    while (!m_waiting.empty())
        evict({&m_waiting, m_waiting.begin()}, false);
    while (!m_placed.empty())
        evict({&m_placed, m_placed.begin()}, false);
}

bool CPushAdmission::limitReportDue(uint64_t nowUs) {
    std::lock_guard lock(m_mutex);
    if (m_reported && nowUs - m_lastReportUs < kLimitReportUs)
        return false;
    m_reported = true;
    m_lastReportUs = nowUs;
    return true;
}

// ---- CPushDispatch

struct CPushDispatch::Channel {
    explicit Channel(Answer serverAnswer) : answer(std::move(serverAnswer)) {}

    const Answer answer;
    Quelto::Bascor::CDeliveryGate gate;  // the answer under way; closed with the dispatch
};

namespace {

using Channel = CPushDispatch::Channel;

void tell(const PushExchange& exchange) { CNetHandler::PostMessage(exchange.session, CPushDispatch::kAnsweredMessage); }

// The dispatch thread and the requests of every server that wait for it. It lives as long as the process, since
// a session may still post when the servers have gone, and its thread ends at unload.
class DispatchThread {
public:
    struct Item {
        std::shared_ptr<Channel> channel;
        std::shared_ptr<PushExchange> exchange;
    };

    static DispatchThread& instance() {
        static DispatchThread* const dispatch = new DispatchThread;
        struct StopAtUnload {
            ~StopAtUnload() { dispatch->stop(); }
        };
        static StopAtUnload stopAtUnload;
        return *dispatch;
    }

    bool start() {
        std::lock_guard lock(m_mutex);
        if (!m_started && !m_stopped)
            m_started = m_thread.createThread();
        return m_started && !m_stopped;
    }

    // False once the thread has stopped: the caller tells the session itself.
    bool post(Item item) {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return false;
        m_queue.push_back(std::move(item));
        m_posted.notify_one();
        return true;
    }

    // Takes out what waits for `channel`.
    std::deque<Item> takeAll(const Channel& channel) {
        std::deque<Item> taken;
        std::lock_guard lock(m_mutex);
        for (auto item = m_queue.begin(); item != m_queue.end();) {
            if (item->channel.get() == &channel) {
                taken.push_back(std::move(*item));
                item = m_queue.erase(item);
            } else {
                ++item;
            }
        }
        return taken;
    }

private:
    DispatchThread() = default;

    void stop() {
        std::deque<Item> left;
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            left.swap(m_queue);
            m_posted.notify_all();
        }
        for (const Item& item : left)
            tell(*item.exchange);
        // Waits for the answer under way on the dispatch thread, unless this is that thread: it returns at once then.
        m_thread.destroyThread();
    }

    void serve(Quelto::Bascor::CThreadLite& /*thread*/) {
        XL_LOG(kLogInfo, "threadProc::begin!\n");
        std::unique_lock lock(m_mutex);
        while (!m_stopped) {
            if (m_queue.empty()) {
                m_posted.wait(lock);
                continue;
            }
            const Item item = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            // A dispatch closed since the request was posted answers nothing: its close either took the request
            // out, or waits for this pass, or returned before it.
            if (const Quelto::Bascor::CDeliveryGate::Pass pass = item.channel->gate.enter())
                item.exchange->reply = item.channel->answer(item.exchange->request, item.exchange->peer);
            tell(*item.exchange);
            lock.lock();
        }
        XL_LOG(kLogInfo, "threadProc::end!\n");
    }

    std::mutex m_mutex;  // the queue and the flags; never held while an answer runs
    std::condition_variable m_posted;
    std::deque<Item> m_queue;
    bool m_started = false;
    bool m_stopped = false;  // at unload, for good
    Quelto::Bascor::CThreadLite m_thread{Quelto::Bascor::CThreadLite::Procedure(&DispatchThread::serve, this),
                                         "RpcEventServer_port8686"};
};

}  // namespace

CPushDispatch::CPushDispatch(Answer answer) : m_channel(std::make_shared<Channel>(std::move(answer))) {}

bool CPushDispatch::open() { return DispatchThread::instance().start(); }

void CPushDispatch::post(std::shared_ptr<PushExchange> exchange) {
    if (m_channel->gate.closed() || !DispatchThread::instance().post({m_channel, exchange}))
        tell(*exchange);
}

void CPushDispatch::close() {
    // Waits for the dispatch thread alone, and only for an answer of this dispatch under way there, which cannot
    // be under way when this runs on that thread: a listener of either server that closes one returns at once.
    m_channel->gate.close();
    for (const DispatchThread::Item& item : DispatchThread::instance().takeAll(*m_channel))
        tell(*item.exchange);
}

// ---- CPushSession

CPushSession::CPushSession(CSockStream&& stream, const CSockAddrIPv4& peer, const CHttpParser::Dialect& dialect,
                           PushServerParts parts)
    : m_stream(std::move(stream)),
      m_peer(peer),
      m_exchange(std::make_shared<PushExchange>(dialect, peer, GetID())),
      m_parts(std::move(parts)),
      m_acceptedUs(nowUs()) {}

CPushSession::~CPushSession() { m_parts.admission->release(GetID(), nowUs()); }

void CPushSession::start(Quelto::Tramnet::THandlerPtr<CPushSession> session) {
    // Let go unclosed: how a connection ends is the session's own, and it may end on its loop before enter
    // has returned here.
    CPushSession* const started = session.release();
    const std::shared_ptr<CPushAdmission> admission = started->m_parts.admission;
    admission->enter(started->GetID(), nowUs());
}

bool CPushSession::prepare() {
    if (m_sender != nullptr)
        return true;
    m_sender = CStreamSender::Create();
    m_sender->WaitException();
    return m_sender->Attach(*this, m_stream) == 0;
}

void CPushSession::await() {
    if (m_closed || m_stage != Stage::entering)
        return;
    m_stage = Stage::waiting;
    if (!prepare()) {
        closeOnce();
        return;
    }
    // Watched until its grace is over, a grace over already included: it is read once then, and is judged as it
    // then stood.
    if (!watch())
        closeOnce();
}

void CPushSession::begin(bool waited) {
    // One whose request became whole while it waited is answered already.
    if (m_closed || m_answering)
        return;
    const uint64_t start = waited ? nowUs() : m_acceptedUs;
    m_stage = Stage::reading;
    m_deadlineUs = start + microseconds(m_parts.admission->limits().request);
    m_lastInputUs = start;
    if (!prepare() || !watch()) {
        closeOnce();
        return;
    }
    take();
}

bool CPushSession::watch() {
    const PushLimits& limits = m_parts.admission->limits();
    const uint64_t now = nowUs();
    if (m_stage == Stage::waiting)
        return RegisterSock(m_stream.GetHandle(), kEventRead, leftOf(m_acceptedUs, microseconds(limits.grace), now)) ==
               0;
    uint64_t timeout =
        std::min(m_deadlineUs > now ? m_deadlineUs - now : 1, leftOf(m_lastInputUs, microseconds(limits.silence), now));
    if (!m_dueTold)
        timeout = std::min(timeout, leftOf(m_parts.admission->dueUs(m_acceptedUs, m_received), 0, now));
    return RegisterSock(m_stream.GetHandle(), kEventRead, timeout) == 0;
}

int CPushSession::handle_input(int) { return take(); }

int CPushSession::take() {
    // Every session of a loop reads into the same room: what a request holds is the parser's alone.
    thread_local std::array<char, 32768> buffer;
    const size_t room = m_stage == Stage::waiting
                            ? std::min<size_t>(buffer.size(), CPushAdmission::kGraceBytes - m_received)
                            : buffer.size();
    const int count = m_stream.Recv(buffer.data(), room);
    if (count == 0) {
        if (m_answering)
            return 0;
        m_parts.admission->arrived(GetID(), 0, nowUs());  // looked at, with nothing new
        return idle() ? 0 : -1;
    }
    if (count < 0) {
        const int error = errno;
        // A camera that ends its side once the request is out still gets the reply.
        if (m_answering && error == 0) {
            m_peerEnded = true;
            return 0;
        }
        if (error == 0 && answersUnendedRequest() && m_exchange->request.end(true)) {
            m_peerEnded = true;
            respond();
            return 0;
        }
        // A reset is what cameras do once they have their reply.
        if (error != 0 && error != ECONNRESET)
            report(Ending::readFailed, error);
        closeOnce();
        return -1;
    }
    if (m_answering)
        return 0;
    const uint64_t now = nowUs();
    if (m_stage == Stage::reading && now >= m_deadlineUs) {
        report(Ending::deadline, 0);
        closeOnce();
        return -1;
    }
    m_lastInputUs = now;
    m_received += static_cast<uint64_t>(count);
    m_dueTold = false;
    m_parts.admission->arrived(GetID(), static_cast<size_t>(count), now);
    switch (m_exchange->request.take(std::string_view(buffer.data(), static_cast<size_t>(count)))) {
        case HttpParseStatus::needMore:
            return idle() ? 0 : -1;
        case HttpParseStatus::complete:
            respond();
            return 0;
        case HttpParseStatus::error:
            break;
    }
    report(Ending::malformed, 0);
    closeOnce();
    return -1;
}

bool CPushSession::idle() {
    // A waiting connection whose grace is over, or that has brought all it may of it, waits unwatched for its
    // place: it is judged as it then stood.
    if (m_stage == Stage::waiting && (m_received >= CPushAdmission::kGraceBytes ||
                                      nowUs() >= m_acceptedUs + microseconds(m_parts.admission->limits().grace))) {
        RemoveSock(m_stream.GetHandle());
        return true;
    }
    if (watch())
        return true;
    closeOnce();
    return false;
}

int CPushSession::handle_input_timeout(int) {
    if (m_answering) {  // the reply did not go out within its time
        closeOnce();
        return -1;
    }
    if (m_stage == Stage::waiting)  // its grace is over: what has come is read, and it waits unwatched
        return take();
    const PushLimits& limits = m_parts.admission->limits();
    const uint64_t now = nowUs();
    if (now >= m_deadlineUs) {
        report(Ending::deadline, 0);
        closeOnce();
        return -1;
    }
    if (now - m_lastInputUs >= microseconds(limits.silence)) {
        report(Ending::silent, 0);
        if (answersUnendedRequest() && m_exchange->request.end(false)) {
            respond();
            return 0;
        }
        closeOnce();
        return -1;
    }
    if (!m_dueTold && now >= m_parts.admission->dueUs(m_acceptedUs, m_received)) {
        m_dueTold = true;
        m_parts.admission->due(GetID(), now);  // which may close this very connection for a newcomer
    }
    if (!watch()) {
        closeOnce();
        return -1;
    }
    return 0;
}

int CPushSession::handle_message(long id, long message, long argument) {
    if (id == 0) {
        switch (message) {
            case CPushAdmission::kWaitMessage:
                await();
                return 0;
            case CPushAdmission::kEvictMessage:
            case CPushAdmission::kAdmitMessage:
                if ((argument & CPushAdmission::kMetLimit) != 0 && m_parts.admission->limitReportDue(nowUs()))
                    report(Ending::limited, 0);
                if (message == CPushAdmission::kAdmitMessage)
                    begin((argument & CPushAdmission::kWaited) != 0);
                else
                    closeOnce();
                return 0;
            case CPushDispatch::kAnsweredMessage:
                if (!m_closed) {
                    const std::string reply = std::move(m_exchange->reply);
                    // The reply has the time of one silence to go out, however long its answer took.
                    if (!m_peerEnded && RegisterSock(m_stream.GetHandle(), kEventRead,
                                                     microseconds(m_parts.admission->limits().silence)) != 0) {
                        closeOnce();
                        return 0;
                    }
                    send(reply);
                }
                return 0;
            default:
                return 0;
        }
    }
    if (m_sender != nullptr && id == m_sender->GetID() &&
        (message == CStreamSender::kReportDrained || message == CStreamSender::kReportFailed))
        closeOnce();
    return 0;
}

void CPushSession::reportLimitMet(const char* server) const {
    const PushLimits& limits = m_parts.admission->limits();
    XL_LOG(kLogWarning,
           "%s: connections reached %zu; newcomers wait, and one whose request arrives slower than %zu bytes a "
           "second after its first %lld ms is closed to make room (%s)\n",
           server, limits.connections, limits.minimumRate, static_cast<long long>(limits.grace.count()),
           m_peer.GetIpStr().c_str());
}

void CPushSession::respond() {
    m_answering = true;
    if (!m_parts.admission->answering(GetID(), nowUs())) {
        closeOnce();
        return;
    }
    // Input is still taken, and dropped, while the request is answered, however long that takes.
    if (!m_peerEnded && RegisterSock(m_stream.GetHandle(), kEventRead, 0) != 0) {
        closeOnce();
        return;
    }
    m_parts.dispatch->post(m_exchange);
}

void CPushSession::send(const std::string& reply) {
    if (m_closed)
        return;
    if (reply.empty()) {
        closeOnce();
        return;
    }
    constexpr size_t kUnit = CStreamSender::kBufferUnit;
    if (m_sender->GetBufferSize() * kUnit < reply.size() &&
        m_sender->SetBufferSize(static_cast<unsigned>(reply.size() / kUnit + 1)) != 0) {
        closeOnce();
        return;
    }
    if (m_sender->Put(reply.data(), reply.size()) != 0) {
        report(Ending::putFailed, static_cast<int>(std::min<size_t>(reply.size(), std::numeric_limits<int>::max())));
        closeOnce();
        return;
    }
    m_sender->WaitBufferSize();  // the drained report closes the session
}

void CPushSession::closeOnce() {
    if (m_closed)
        return;
    m_closed = true;
    m_parts.admission->release(GetID(), nowUs());
    if (m_sender != nullptr) {
        m_sender->Detach();
        m_sender->Clear();
        m_sender.reset();
    }
    RemoveSock(m_stream.GetHandle());
    Close();
}

// ---- CPushListener

CPushListener::CPushListener(const PushLimits& limits, std::shared_ptr<CPushDispatch> dispatch)
    : m_parts{std::make_shared<CPushAdmission>(limits), std::move(dispatch)} {}

CPushListener::~CPushListener() = default;

int CPushListener::open(const CSockAddrIPv4& address, int backlog) {
    if (m_acceptor.Open(address, backlog) != 0)
        return errno != 0 ? errno : EINVAL;
    if (RegisterSock(m_acceptor.GetHandle(), kEventRead) != 0)
        return errno != 0 ? errno : EBADF;
    return 0;
}

void CPushListener::Close() {
    if (m_acceptor.IsOpen())
        RemoveSock(m_acceptor.GetHandle());
    m_parts.admission->closeAll();
    CNetHandler::Close();
}

int CPushListener::handle_input(int) {
    // A few at a time, so that a flood of connections fills the backlog no faster than it is taken, and a
    // camera's connection is not refused there.
    for (int taken = 0; taken < kAcceptsPerWakeUp; ++taken) {
        CSockStream stream;
        CSockAddrIPv4 peer;
        if (m_acceptor.Accept(stream, &peer) != 0)
            return 0;  // none left, or a peer that left before it was taken
        CPushSession::start(createSession(std::move(stream), peer, m_parts));
    }
    return 0;
}

}  // namespace RPC
