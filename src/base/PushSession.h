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
    std::size_t connections;            // read or answered at once, from every address
    std::size_t connectionsPerAddress;  // read or answered at once, from one address
    std::chrono::milliseconds request;  // from the start of reading until the request is whole
    std::chrono::milliseconds silence;  // the longest pause between two reads of one request
    std::chrono::milliseconds idle;     // a pause after which a connection may be closed to make room
    std::size_t waiting;                // accepted and not read yet, from every address
};

// The connections of one server. A connection is read once there is room for it within both limits; until
// then it waits, unread, as it would in the listen backlog. Room is made, beyond a limit, only by closing a
// connection that has been idle (silent for `idle`, its request unfinished): for a newcomer whose address is
// at its limit the oldest of that address, else the oldest of the address that holds the most. A request that
// is still arriving, or being answered, is not closed for another, with one exception: at the overall limit,
// with nobody idle, a request still arriving `idle` after it began, of the address that holds the most, gives
// way to a newcomer of an address that holds fewer, so that strangers on many addresses who trickle their
// bytes do not hold every place until their deadline. Waiting connections are taken in turn by
// the addresses that hold the fewest, so that a flood from some addresses does not keep another's pushes out;
// beyond `waiting`, the oldest waiting connection of the address with the most waiting is closed. Safe from
// any thread: sessions live on several loops.
class CPushAdmission {
public:
    explicit CPushAdmission(const PushLimits& limits) : m_limits(limits) {}

    const PushLimits& limits() const { return m_limits; }

    // Enters the session `handler` from `address`. It is told kAdmitMessage once it may read (at once when
    // there is room), and kEvictMessage when it is closed to make room, after which it counts no more. The
    // message's argument holds kMetLimit when the session met a limit (it waited, was closed, or another was
    // closed for it), and an admission's kWaited when the session was not admitted at once.
    void enter(long handler, uint32_t address);
    // The session has been silent for the idle time: it may be closed to make room.
    void idle(long handler);
    // Input came again after the session went idle.
    void heard(long handler);
    // The session's request is still arriving the idle time after it began.
    void slow(long handler);
    // The session's request is whole: it is answered now.
    void answering(long handler);
    // The session has closed; again for one that was closed to make room does nothing.
    void release(long handler);
    // Closes every connection, waiting or read, and admits none from now on.
    void closeAll();

    // True at most once a minute, so that a flood of connections says so without filling the log.
    bool limitReportDue();

    // What a session receives in handle_message, from no sender.
    static constexpr long kEvictMessage = 0x45564943;
    static constexpr long kAdmitMessage = 0x41444d54;
    static constexpr long kMetLimit = 1;
    static constexpr long kWaited = 2;

private:
    enum class State { reading, idle, answering };
    struct Entry {
        long handler;
        uint32_t address;
        State state = State::reading;
        bool limited = false;  // room was made for it
        bool waited = false;   // it was not admitted when it came
        bool slow = false;     // its request is still arriving the idle time after it began
    };
    using Entries = std::map<uint64_t, Entry>;  // by arrival, oldest first

    // Admits waiting connections while there is room, or room can be made.
    void promote();
    // The idle connection to close for a newcomer from `address`: its own oldest when the address is at its
    // limit, else the oldest of the address that holds the most, else the oldest slow one of the address that
    // holds the most when that is more than `address` holds; none when there is none.
    Entries::iterator roomFor(uint32_t address);
    void dropWaiting();
    std::size_t heldBy(uint32_t address) const;
    // Closes the connection; `forRoom` when a limit was met, not the server closed.
    void evict(Entries& from, Entries::iterator entry, bool forRoom = true);
    void erase(Entries& from, Entries::iterator entry);
    Entry* admitted(long handler);  // null for one that waits or is gone

    const PushLimits m_limits;
    mutable std::mutex m_mutex;
    Entries m_admitted;
    Entries m_waiting;
    std::unordered_map<long, std::pair<bool, uint64_t>> m_where;  // handler -> (waiting, its key)
    std::unordered_map<uint32_t, std::size_t> m_held;             // admitted, by address
    std::unordered_map<uint32_t, std::size_t> m_queued;           // waiting, by address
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
        : request(dialect), peer(from), session(handler) {}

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

    // Takes the session over from its listener: enters the connection within the server's limits, and reads it
    // once it is admitted. From then on the session closes itself, once answered, evicted or out of time.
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
    // Detaches the sender, ends the watch, leaves the admission and retires the handler, the first time only.
    void closeOnce();

private:
    // Starts reading: the request's time counts from now for one that waited, else from its accept.
    void begin(bool waited);
    void respond();
    void send(const std::string& reply);
    // Watches for the next input within the deadline, the silence and, until they are told, the idle time and
    // the time after which the request is slow.
    bool watch();

    Quelto::Tramnet::CSockStream m_stream;
    std::unique_ptr<Quelto::Tramnet::CStreamSender> m_sender;
    Quelto::Tramnet::CSockAddrIPv4 m_peer;
    std::shared_ptr<PushExchange> m_exchange;
    PushServerParts m_parts;
    const uint64_t m_acceptedUs;
    uint64_t m_deadlineUs = 0;
    uint64_t m_lastInputUs = 0;
    uint64_t m_beganUs = 0;
    bool m_idleTold = false;
    bool m_slowTold = false;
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
