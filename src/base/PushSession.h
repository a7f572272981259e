// What the two push servers (the event server on 8686, the embedded web server on 8181) share: a listener on
// the network reactor that admits connections within limits, a session per connection that reads one request
// within its deadline, sends what the server answers and closes, and the one thread that hands each complete
// request to the server's listeners. The reactor's loops carry the media too, so they only read and answer:
// a listener that takes its time holds up the pushes behind it, as a server of one thread always has, and no
// stream. The limits are set where a busy camera, or many behind one address, meets none of them for long: they
// hold back a peer that holds connections open, trickles its bytes or sends without end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/HttpParser.h"
#include "platform/net/NetHandler.h"
#include "platform/net/SockAddrIPv4.h"
#include "platform/net/Sockets.h"
#include "platform/net/StreamSender.h"
#include "xenolink/Thread.h"

namespace RPC {

struct PushLimits {
    std::size_t connections;            // read past their grace, or answered, at once
    std::chrono::milliseconds request;  // from the start of reading until the request is whole
    std::chrono::milliseconds silence;  // the longest pause between two reads of one request
    std::chrono::milliseconds grace;    // from accept, before how a request arrives is judged
    std::size_t minimumRate;            // bytes a second that a request must keep up after its grace
    std::size_t waiting;  // beyond the connections: not read past their grace yet, or answered beside them
};

// The connections of one server, judged by how their requests arrive, as HTTP servers judge slow senders. Every
// connection is read from its accept for its grace, up to kGraceBytes, whatever else is connected or waiting, and
// inside its grace it is never judged by its rate: a push that arrives whole within its grace is answered at once.
// From then on a request must keep arriving at the minimum rate counted from its accept (it may take the grace and
// a second for every `minimumRate` bytes that have come), and to go on being read it needs one of `connections`
// places; without one it waits unread, as it would in the listen backlog, and the time it so waits is held against
// nobody: while it waits it is judged on what it brought in its grace alone, behind when that was less than the
// rate over the grace (by the time it fell short), and never further behind for waiting. With a place it is judged
// by the clock, from its accept, on all that came while it waited as well: a request that keeps the rate is not
// behind for having waited. Places go to those that have waited longest, and one is freed for them only by closing a
// connection that is behind the rate, once it has been read in its place, and only for one that has been read
// and is not behind the rate itself: any other takes a place that comes free.
//
// All that are read, answered or waiting are bounded by the places and the queue together (C). A newcomer beyond
// them is given room by closing, in this order (giveWay): a connection past its grace that is behind the rate, the
// furthest behind first; then, only when there is none, of those waiting in their grace the one accepted first, as
// a listen backlog drops its oldest, and only when none waits so, of those in their grace with a place the one
// accepted first. Never one past its grace that keeps up the rate, and never one being answered. So beside
// strangers opening R connections a second that never finish, every push that arrives whole within the shorter of
// its grace and Q / R seconds (Q the queue: those in their grace with a place keep it until they can be judged,
// so such a flood turns over in the queue alone) is answered, and beside strangers that trickle below the rate every
// push that arrives within its grace is, while fewer connections come within one grace than C. Those closed come
// back as newcomers in their grace: N strangers beyond C that come back D after their close keep some N x grace / D
// in theirs (400 beside 20 pushes, against 384, that come back after 200 ms: some 180). Strangers that come back
// sooner are a flood that never finishes, as above. Nothing depends on how many connections share an address: the
// admission is never told one.
//
// Time is passed in, so that a table of peers can drive it; sessions pass the monotonic clock. Safe from any
// thread: sessions live on several loops.
class CPushAdmission {
public:
    // How a session is told where it stands: called under the admission's lock, so it only posts. The default
    // posts to the session's handler on its loop.
    using Tell = std::function<void(long handler, long message, long argument)>;

    explicit CPushAdmission(const PushLimits& limits, Tell tell = postToHandler);

    const PushLimits& limits() const { return m_limits; }

    // What a waiting connection is read of, at most, during its grace: a camera's push, and more than most.
    static constexpr std::size_t kGraceBytes = 16384;

    // When a request that began arriving at `sinceUs` and has brought `bytes` falls behind the minimum rate.
    uint64_t dueUs(uint64_t sinceUs, uint64_t bytes) const;

    // Enters the session `handler`, accepted at `nowUs`. It is told kAdmitMessage once it has a place (at once
    // when there is one), kWaitMessage before that when it has to wait, and kEvictMessage when it is closed to
    // make room, after which it counts no more. The message's argument holds kMetLimit when the session met a
    // limit (it waited, was closed, or another was closed for it), and an admission's kWaited when the session
    // was not admitted at once.
    void enter(long handler, uint64_t nowUs);
    // `bytes` more of the session's request have been read, perhaps none: it has been read since it got its
    // place or began to wait. A waiting session reads once more when its grace ends, and then no more.
    void arrived(long handler, std::size_t bytes, uint64_t nowUs);
    // The session's request may have fallen behind the minimum rate, its due time having passed.
    void due(long handler, uint64_t nowUs);
    // The session's request is whole: it is answered now, from a place or straight from waiting. False when the
    // session has been closed to make room meanwhile, its message on the way: it is not answered then, or what
    // the bound keeps out would still be queued for the host.
    bool answering(long handler, uint64_t nowUs);
    // The session has closed; again for one that was closed to make room does nothing.
    void release(long handler, uint64_t nowUs);
    // Closes every connection, waiting or read, and admits none from now on.
    void closeAll();

    // True at most once a minute, so that a flood of connections says so without filling the log.
    bool limitReportDue(uint64_t nowUs);

    // What a session receives in handle_message, from no sender.
    static constexpr long kEvictMessage = 0x45564943;
    static constexpr long kAdmitMessage = 0x41444d54;
    static constexpr long kWaitMessage = 0x57414954;
    static constexpr long kMetLimit = 1;
    static constexpr long kWaited = 2;

private:
    struct Entry {
        long handler;
        uint64_t sinceUs;
        uint64_t bytes = 0;
        bool looked = false;     // read since it got its place or began to wait, so that its bytes are counted
        bool answering = false;  // its request is whole
        bool waited = false;     // it was not admitted when it came
    };
    using Entries = std::map<uint64_t, Entry>;  // by arrival, oldest first
    struct Found {
        Entries* from;
        Entries::iterator at;
    };

    static void postToHandler(long handler, long message, long argument);

    // How far the connection is behind the minimum rate, when it is past its grace, has been read and is not
    // answered; none when it keeps up the rate or is not to be judged. One with a place is judged at `now`, one
    // that waits unread on what it brought in its grace; see the class.
    std::optional<uint64_t> behindBy(const Entry& entry, bool placed, uint64_t now) const;
    // Admits waiting connections, those that have waited longest first, while there is a place or one can be
    // freed: of those with a place, the one furthest behind the rate gives it up, and only for a connection that
    // has been read and is not behind the rate itself.
    void promote(uint64_t now);
    // The connection that gives way for a newcomer beyond the places and the queue; see the class.
    Found giveWay(uint64_t now);
    // Closes the connection; `forRoom` when a limit was met, not the server closed.
    void evict(Found gone, bool forRoom = true);
    Entry* find(long handler);  // null for one that is gone

    const PushLimits m_limits;
    const Tell m_tell;
    mutable std::mutex m_mutex;
    Entries m_placed;   // with a place, or answered
    Entries m_waiting;  // without: read during their grace, then waiting unread
    std::unordered_map<long, std::pair<bool, uint64_t>> m_where;  // handler -> (waiting, its key)
    uint64_t m_next = 0;
    uint64_t m_lastReportUs = 0;
    bool m_reported = false;
    bool m_closed = false;
};

// One request of one connection, on its way from the session that read it to the server's listeners and back:
// the session's loop reads it, the dispatch thread answers it, the loop sends the reply. It outlives a session
// that closes meanwhile, so a whole request is still handed on.
struct PushExchange {
    PushExchange(const CHttpParser::Dialect& dialect, const Quelto::Tramnet::CSockAddrIPv4& from, long handler)
        : request(dialect, from.GetIpStr()), peer(from), session(handler) {}

    CHttpParser request;
    Quelto::Tramnet::CSockAddrIPv4 peer;
    const long session;
    std::string reply;  // written by the dispatch thread before it tells the session
};

// The queue between a server's sessions and the one dispatch thread of the process, which hands each whole
// request to its server's answer in the order the requests became whole. Both push servers are answered on that
// thread ("RpcEventServer_port8686"), so that an alarm callback of either may close or detach a source of the
// other (a host that stops one camera from another camera's alarm) and wait for nothing: no delivery of either
// server can be under way on another thread. A listener that takes its time holds up the pushes of both
// servers, as it has always held up those of its own. Every exchange posted ends with kAnsweredMessage to its
// session: with the reply, or with none once the dispatch is closed.
class CPushDispatch {
public:
    // What a server makes of a whole request: the complete reply, or nothing.
    using Answer = std::function<std::string(CHttpParser& request, Quelto::Tramnet::CSockAddrIPv4& peer)>;

    explicit CPushDispatch(Answer answer);
    CPushDispatch(const CPushDispatch&) = delete;
    CPushDispatch& operator=(const CPushDispatch&) = delete;

    // Starts the dispatch thread unless it runs already; it then runs until the library is unloaded. False when
    // it cannot be started, and once it has stopped.
    bool open();
    void post(std::shared_ptr<PushExchange> exchange);
    // Answers nothing from now on; what is queued gets no reply. From the dispatch thread, a listener's own call
    // included, it returns at once; from any other thread, once an answer of this dispatch under way has ended.
    // The owner closes it before what its answer uses goes.
    void close();

    static constexpr long kAnsweredMessage = 0x414e5357;

    // What the dispatch thread holds of a dispatch while a request of it waits or is answered.
    struct Channel;

private:
    std::shared_ptr<Channel> m_channel;
};

// What the sessions of one listener share.
struct PushServerParts {
    std::shared_ptr<CPushAdmission> admission;
    std::shared_ptr<CPushDispatch> dispatch;
};

// One connection, from accept to close, on the reactor thread of its handler.
class CPushSession : public Quelto::Tramnet::CNetHandler {
public:
    // The session takes over the accepted stream.
    CPushSession(Quelto::Tramnet::CSockStream&& stream, const Quelto::Tramnet::CSockAddrIPv4& peer,
                 const CHttpParser::Dialect& dialect, PushServerParts parts);

    // Takes the session over from its listener and enters the connection within the server's limits, which
    // tell it when it may read. From then on the session closes itself, once answered, evicted or out of time.
    static void start(Quelto::Tramnet::THandlerPtr<CPushSession> session);

protected:
    ~CPushSession() override;
    int handle_input(int handle) override;
    int handle_input_timeout(int handle) override;
    int handle_message(long id, long message, long argument) override;

    // Why a connection is closed without an answer, for the server to say in its own words. `error` is the
    // system's error of a failed read, and the length of the reply that could not be queued.
    enum class Ending { silent, deadline, malformed, readFailed, limited, putFailed };
    virtual void report(Ending ending, int error) = 0;
    // Whether a request that the peer ends by closing, or by falling silent, is still answered.
    virtual bool answersUnendedRequest() const = 0;

    const Quelto::Tramnet::CSockAddrIPv4& peer() const { return m_peer; }
    int handle() const { return m_stream.GetHandle(); }
    // Says, as `server`, that its connections met their limits, and how room is made.
    void reportLimitMet(const char* server) const;
    // Detaches the sender, ends the watch, leaves the admission and retires the handler, the first time only.
    void closeOnce();

private:
    // Where the connection stands in its server's admission.
    enum class Stage { entering, waiting, reading };

    // Makes the sender that a reply goes out through, the first time only; false when it cannot.
    bool prepare();
    // Reads a connection that waits for a place, until its grace is over or it has brought kGraceBytes.
    void await();
    // Reads with a place: the request's time counts from now for one that waited, else from its accept. What
    // came while it waited is read at once, so that it is judged on what its peer has sent.
    void begin(bool waited);
    // Reads what has come and goes on as the request then stands; -1 once the session is closed.
    int take();
    // Watches for the rest of a request that is not whole yet, or leaves a waiting one unwatched once its grace
    // is over; false once the session is closed.
    bool idle();
    void respond();
    void send(const std::string& reply);
    // Watches for the next input: with a place, within the deadline, the silence and, until it is told, the
    // time when the request falls behind the minimum rate; while waiting, until the grace is over.
    bool watch();

    Quelto::Tramnet::CSockStream m_stream;
    std::unique_ptr<Quelto::Tramnet::CStreamSender> m_sender;
    Quelto::Tramnet::CSockAddrIPv4 m_peer;
    std::shared_ptr<PushExchange> m_exchange;
    PushServerParts m_parts;
    const uint64_t m_acceptedUs;
    Stage m_stage = Stage::entering;
    uint64_t m_deadlineUs = 0;
    uint64_t m_lastInputUs = 0;
    uint64_t m_received = 0;   // bytes of the request read so far
    bool m_dueTold = false;    // the admission has been told that the request fell behind
    bool m_answering = false;  // the request is whole; further input is not read as a request
    bool m_peerEnded = false;  // the peer has closed its side
    bool m_closed = false;
};

// The listening end of a push server; it lives on the reactor until Close, which also closes every connection
// that is still waiting or being read.
class CPushListener : public Quelto::Tramnet::CNetHandler {
public:
    void Close() override;
    bool listening() const { return m_acceptor.IsOpen(); }

protected:
    CPushListener(const PushLimits& limits, std::shared_ptr<CPushDispatch> dispatch);
    ~CPushListener() override;

    // Listens on `address` and watches for connections; 0, or the failing call's errno.
    int open(const Quelto::Tramnet::CSockAddrIPv4& address, int backlog);
    int handle_input(int handle) override;

    // A session for the accepted stream, not started yet.
    virtual Quelto::Tramnet::THandlerPtr<CPushSession> createSession(Quelto::Tramnet::CSockStream&& stream,
                                                                     const Quelto::Tramnet::CSockAddrIPv4& peer,
                                                                     PushServerParts parts) = 0;

private:
    Quelto::Tramnet::CSockAcceptor m_acceptor;
    PushServerParts m_parts;
};

}  // namespace RPC
