// What the two push servers (the event server on 8686, the embedded web server on 8181) share: a listener on
// the network reactor that admits connections within limits, and a session per connection that reads one
// request within its deadline, sends what the server answers and closes. A camera pushes one short request
// at a time; the limits are set where no camera reaches them, so that they only hold back a peer that holds
// connections open, trickles its bytes or sends without end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/HttpParser.h"
#include "platform/net/NetHandler.h"
#include "platform/net/SockAddrIPv4.h"
#include "platform/net/Sockets.h"
#include "platform/net/StreamSender.h"

namespace RPC {

struct PushLimits {
    std::size_t connections;            // open at once, from every address
    std::size_t connectionsPerAddress;  // open at once, from one address
    std::chrono::milliseconds request;  // from accept until the request is whole
    std::chrono::milliseconds silence;  // the longest pause between two reads of one request
};

// The connections of one server, oldest first. Admitting one beyond a limit closes the oldest idle
// connection within that limit (one still waiting for its request), so a peer that holds connections
// open makes room for a camera rather than shutting it out; only when every connection within the limit
// is being answered is the newcomer refused. Safe from any thread: sessions live on several loops.
class CPushAdmission {
public:
    explicit CPushAdmission(const PushLimits& limits) : m_limits(limits) {}

    const PushLimits& limits() const { return m_limits; }

    enum class Verdict { admitted, admittedClosingOther, refused };
    // Enters the session `handler` from `address`. A connection closed to make room is told through
    // kEvictMessage and counts no more from now on.
    Verdict admit(long handler, uint32_t address);
    // The session's request is whole: it is answered now and is no longer idle.
    void answering(long handler);
    // The session has closed; again for one that was closed to make room does nothing.
    void release(long handler);

    std::size_t size() const;
    // True at most once a minute, so that a flood of connections says so without filling the log.
    bool limitReportDue();

    // What a session that is closed to make room receives in handle_message.
    static constexpr long kEvictMessage = 0x45564943;

private:
    struct Entry {
        uint32_t address;
        bool idle = true;
    };
    using Entries = std::map<uint64_t, std::pair<long, Entry>>;  // by admission, oldest first

    bool evictOldestIdle(const uint32_t* address);
    void erase(Entries::iterator entry);

    const PushLimits m_limits;
    mutable std::mutex m_mutex;
    Entries m_entries;
    std::unordered_map<long, uint64_t> m_order;  // handler -> its key in m_entries
    std::unordered_map<uint32_t, std::size_t> m_perAddress;
    uint64_t m_next = 0;
    uint64_t m_lastReportUs = 0;
    bool m_reported = false;
};

// One connection, from accept to close, on the reactor thread of its handler.
class CPushSession : public Quelto::Tramnet::CNetHandler {
public:
    // The session takes over the accepted stream.
    CPushSession(Quelto::Tramnet::CSockStream&& stream, const Quelto::Tramnet::CSockAddrIPv4& peer,
                 const CHttpParser::Dialect& dialect, std::shared_ptr<CPushAdmission> admission);

    // Takes the session over from its listener: enters the connection within the server's limits and watches
    // it for its request. From then on the session closes itself, once answered, refused or out of time.
    static void start(Quelto::Tramnet::THandlerPtr<CPushSession> session);

protected:
    ~CPushSession() override;
    int handle_input(int handle) override;
    int handle_input_timeout(int handle) override;
    int handle_message(long id, long message, long argument) override;

    // Why a connection is closed without an answer, for the server to say in its own words.
    enum class Ending { silent, deadline, malformed, readFailed, evicted, refused };
    virtual void report(Ending ending, int error) = 0;
    // The request is whole: what to send back, whole. Empty sends nothing and closes.
    virtual std::string answer(CHttpParser& request) = 0;
    // Whether a request that the peer ends by closing, or by falling silent, is still answered.
    virtual bool answersUnendedRequest() const = 0;

    const Quelto::Tramnet::CSockAddrIPv4& peer() const { return m_peer; }
    int handle() const { return m_stream.GetHandle(); }
    // Detaches the sender, ends the watch, leaves the admission and retires the handler, the first time only.
    void closeOnce();

private:
    void admit();
    void respond();
    void send(const std::string& reply);
    // Watches for the next input within both the silence and the deadline that is left.
    bool watch();

    Quelto::Tramnet::CSockStream m_stream;
    std::unique_ptr<Quelto::Tramnet::CStreamSender> m_sender;
    Quelto::Tramnet::CSockAddrIPv4 m_peer;
    CHttpParser m_request;
    std::shared_ptr<CPushAdmission> m_admission;
    uint64_t m_deadlineUs = 0;
    bool m_answering = false;  // a reply is going out; further input is not read as a request
    bool m_closed = false;
};

// The listening end of a push server; it lives on the reactor until Close.
class CPushListener : public Quelto::Tramnet::CNetHandler {
public:
    void Close() override;
    bool listening() const { return m_acceptor.IsOpen(); }

protected:
    explicit CPushListener(const PushLimits& limits);
    ~CPushListener() override;

    // Listens on `address` and watches for connections; 0, or the failing call's errno.
    int open(const Quelto::Tramnet::CSockAddrIPv4& address, int backlog);
    int handle_input(int handle) override;

    // A session for the accepted stream, not started yet.
    virtual Quelto::Tramnet::THandlerPtr<CPushSession> createSession(Quelto::Tramnet::CSockStream&& stream,
                                                                     const Quelto::Tramnet::CSockAddrIPv4& peer,
                                                                     std::shared_ptr<CPushAdmission> admission) = 0;

private:
    Quelto::Tramnet::CSockAcceptor m_acceptor;
    std::shared_ptr<CPushAdmission> m_admission;
};

}  // namespace RPC
