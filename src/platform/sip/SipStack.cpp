// The stack over GNU oSIP: oSIP parses what arrives and runs the four transaction state machines with their
// retransmissions; the texts we send are written here, and dialogs, calls and the routing to the handlers are
// ours. All oSIP state lives on the transport's reactor thread; other threads reach it through its queue.
#include "platform/sip/SipStack.h"

#include <osip2/osip.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/net/NetHandler.h"
#include "platform/net/Sockets.h"
#include "platform/runtime/Ascii.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/KeyedExecutor.h"
#include "platform/runtime/LogLimiter.h"
#include "platform/runtime/Random.h"
#include "platform/runtime/RuntimeLog.h"
#include "platform/sip/DigestNonces.h"

#define XL_SIP_WARN(...) ::Quelto::Bascor::logWarn(__FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)

namespace Quelto::Sipvane {

namespace {

constexpr size_t kMaxDatagram = 65536;
constexpr size_t kDialogLimit = 4096;
constexpr size_t kCallLimit = 4096;
constexpr uint64_t kTickUs = 20000;
// The addresses whose registrations widen their caps, the least lately registered forgotten first.
constexpr size_t kRegisteredAddressLimit = 16384;
// REGISTERs without credentials are answered as fast as the handlers run; this many waiting means that the
// handlers are stuck.
constexpr size_t kWaitingChallengeLimit = 16384;

// What strangers can make the stack say, each kind within its bounds.
Bascor::CLogLimiter& g_unreadable = *new Bascor::CLogLimiter("sip: unreadable datagrams");
Bascor::CLogLimiter& g_busy = *new Bascor::CLogLimiter("sip: requests answered 503 at the transaction caps");
Bascor::CLogLimiter& g_queueFull =
    *new Bascor::CLogLimiter("sip: messages dropped with too much waiting for the handlers");
Bascor::CLogLimiter& g_foreignInDialog = *new Bascor::CLogLimiter("sip: requests in a dialog from another address");
Bascor::CLogLimiter& g_givenUp = *new Bascor::CLogLimiter("sip: requests that no handler answered in time");
Bascor::CLogLimiter& g_wrongDigest =
    *new Bascor::CLogLimiter("sip: REGISTERs with a digest answer of another password");
Bascor::CLogLimiter& g_parserLines = *new Bascor::CLogLimiter("sip: lines of the SIP parser");
Bascor::CLogLimiter& g_strayAnswers = *new Bascor::CLogLimiter("sip: answers that no call waits for");
// A datagram from an address that cannot be answered (forged, or gone) makes a send fail, on either path.
Bascor::CLogLimiter& g_unsendable = *new Bascor::CLogLimiter("sip: messages that cannot be sent");

uint64_t nowUs() { return Bascor::Detail::monotonicMicroseconds(); }

std::string randomToken(size_t bytes) {
    std::vector<uint8_t> raw(bytes);
    Utils::randomBytes(raw);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : raw) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Trying";
        case 180:
            return "Ringing";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 481:
            return "Call/Transaction Does Not Exist";
        case 486:
            return "Busy Here";
        case 488:
            return "Not Acceptable Here";
        case 500:
            return "Server Internal Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 603:
            return "Decline";
        default:
            return status < 200 ? "Progress" : status < 300 ? "OK" : "Failure";
    }
}

bool isControlFree(std::string_view text) {
    for (char c : text)
        if (Utils::isAsciiControl(c))
            return false;
    return true;
}

// Host and port of a SIP URI ("sip:user@host:port;params"); nothing when it is none.
std::optional<SipAddress> uriDestination(std::string_view uri) {
    if (!isControlFree(uri) || uri.find(' ') != std::string_view::npos)
        return std::nullopt;
    std::string host = sipUriHost(uri);
    if (host.empty())
        return std::nullopt;
    std::string_view rest = uri;
    size_t at = rest.find('@');
    rest.remove_prefix(at == std::string_view::npos ? rest.find(':') + 1 : at + 1);
    rest = rest.substr(0, rest.find_first_of(";?>"));
    uint16_t port = 5060;
    size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
        unsigned value = 0;
        std::string_view digits = rest.substr(colon + 1);
        if (digits.empty() || digits.size() > 5)
            return std::nullopt;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535)
            return std::nullopt;
        port = static_cast<uint16_t>(value);
    }
    Tramnet::CSockAddrIPv4 check(host.c_str(), port);
    if (!check.IsValid())
        return std::nullopt;
    return SipAddress{host, port};
}

std::string uriOf(std::string_view headerValue) {
    size_t open = headerValue.find('<');
    if (open == std::string_view::npos)
        return std::string(headerValue.substr(0, headerValue.find(';')));
    size_t close = headerValue.find('>', open);
    return std::string(headerValue.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
}

// The text of a message: first line, headers but the length and type, then those and the body.
std::string writeMessage(const std::string& firstLine, const CSipPdu& pdu) {
    std::string text = firstLine + "\r\n";
    for (const auto& [name, value] : pdu.headers())
        text.append(name).append(": ").append(value).append("\r\n");
    if (!pdu.getBody().empty() && !pdu.getContentType().empty())
        text += "Content-Type: " + pdu.getContentType() + "\r\n";
    text += "Content-Length: " + std::to_string(pdu.getBody().size()) + "\r\n\r\n";
    text += pdu.getBody();
    return text;
}

// An answer to `request` (RFC 3261, 8.2.6): its Via lines, the top one with the address the request came from
// (RFC 3581), From, To with `toTag`, Call-ID and CSeq.
std::unique_ptr<CSipResponsePdu> answerTo(const CSipRequestPdu& request, int status, const std::string& toTag,
                                          const std::string& userAgent) {
    auto response = std::make_unique<CSipResponsePdu>(status, request.getMethod());
    bool top = true;
    for (std::string via : request.headerValues("Via")) {
        if (top) {
            const SipAddress& source = request.source();
            std::string rport = ";rport";
            size_t at = via.find(rport);
            if (at != std::string::npos && (at + rport.size() == via.size() || via[at + rport.size()] == ';'))
                via.insert(at + rport.size(), "=" + std::to_string(source.port));
            if (sipHeaderParameter("<>" + via, "received").empty())
                via += ";received=" + source.ip;
            top = false;
        }
        response->setHeaderRaw("Via", via);
    }
    response->setHeaderRaw("From", request.header("From"));
    std::string to = request.header("To");
    if (status > 100 && sipHeaderParameter(to, "tag").empty())
        to += ";tag=" + toTag;
    response->setHeaderRaw("To", to);
    response->setHeaderRaw("Call-ID", request.header("Call-ID"));
    response->setHeaderRaw("CSeq", request.header("CSeq"));
    if (!userAgent.empty())
        response->setHeaderRaw("User-Agent", userAgent);
    response->setSource(request.source());
    return response;
}

std::string statusLine(int status) { return "SIP/2.0 " + std::to_string(status) + " " + reasonPhrase(status); }

// The CSeq number of a CSeq value.
uint32_t cseqNumber(std::string_view value) {
    return static_cast<uint32_t>(std::strtoul(std::string(value).c_str(), nullptr, 10));
}

// What the handlers' turns and the caps on what waits go by: a peer is an address and a port, so that devices
// behind one NAT, and a neighbour storming from there, each have their own.
std::string peerKey(const SipAddress& peer) { return peer.ip + ":" + std::to_string(peer.port); }

// oSIP keeps its parser tables globally and counts its instances without a lock of its own.
std::mutex g_osipInitLock;

// The address whose datagram oSIP is reading on this thread, if any.
thread_local const std::string* t_parsedFrom = nullptr;

// oSIP's own lines: left to itself it writes two or three on standard output for every datagram that it cannot
// read, so they go to the log, in its words, within the parser's bounds for the address that sent the datagram
// (or for the stack's own, outside one).
void traceToLog(const char* file, int line, osip_trace_level_t, const char* format, va_list args) {
    XL_LOG_LIMITED(g_parserLines, t_parsedFrom != nullptr ? std::string_view(*t_parsedFrom) : std::string_view(), {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        const bool ended = std::string_view(text).ends_with('\n');
        ::Quelto::Bascor::logWarn(file, line, "osip", ended ? "%s" : "%s\n", text);
    });
}

}  // namespace

class CSipStack;

// One transaction as we know it, beside oSIP's.
struct TransactionInfo {
    int tid = 0;
    bool server = false;
    std::string method;
    SipAddress peer;
    int cid = 0;  // an INVITE of ours
    int did = 0;  // a request inside a dialog
    uint64_t createdUs = 0;
    bool final = false;
    size_t bytes = 0;      // of the request, for a server transaction
    bool pastCap = false;  // a REGISTER let past its address's cap as the answer to a challenge
    osip_transaction_t* osip = nullptr;
};

// What the server transactions of one peer, or of all, hold.
struct Holding {
    size_t transactions = 0;
    size_t bytes = 0;
};

class CSipTransport final : public Tramnet::CNetHandler {
public:
    CSipTransport(CSipStack& stack, Tramnet::CSockDgram socket);

    void post(std::function<void(CSipTransport&)> work);
    // Closes the transport and returns once its loop has freed every transaction and the socket.
    static void closeAndWait(Tramnet::THandlerPtr<CSipTransport> transport);

    // Reactor side.
    void sendNewTransaction(osip_message_t* message, std::unique_ptr<TransactionInfo> info);
    // Answers 503 from no transaction, so that a flood holds nothing of ours.
    void refuseBusy(const CSipRequestPdu& request, const SipAddress& from);
    void sendResponse(int tid, osip_message_t* message);
    void sendRaw(const std::string& text, const SipAddress& to);

protected:
    int handle_input(int handle) override;
    int handle_input_timeout(int handle) override;
    int handle_message(long id, long message, long argument) override;
    int handle_close(int handle) override;

private:
    ~CSipTransport() override;
    static CSipTransport* of(osip_transaction_t* tr);
    static TransactionInfo* infoOf(osip_transaction_t* tr);
    static int onSend(osip_transaction_t* tr, osip_message_t* sip, char* host, int port, int socket);
    static void onMessage(int type, osip_transaction_t* tr, osip_message_t* sip);
    static void onKill(int type, osip_transaction_t* tr);
    static void onTransportError(int type, osip_transaction_t* tr, int error);

    void receive(const char* data, size_t length, const SipAddress& from);
    // Whether a new request of `bytes` from `from` may have a transaction, once answered transactions that
    // stand in its way are forgotten, or, with all held, a request of the peer holding most is refused; the
    // caps are the configuration's. `pastCap` tells a REGISTER that is let past its peer's cap as the answer
    // to a challenge.
    bool admit(const SipAddress& from, size_t bytes, const CSipRequestPdu& request, uint64_t now, bool& pastCap);
    bool forgetAnswered(const SipAddress* peer);
    bool refuseFromBusiest(const std::string& newcomer, bool stranger);
    void hold(const TransactionInfo& info);
    void release(const TransactionInfo& info);
    // Ends a transaction at once, without a word to the peer.
    void drop(int tid);
    void pump();
    void runQueue();
    void expire();
    void queue(osip_transaction_t* tr, osip_event_t* event);
    void executeQueued();
    void forget(osip_transaction_t* tr);
    osip_transaction_t* find(osip_event_t* event);
    void remember(osip_transaction_t* tr);
    static std::string branchOf(osip_via_t* via);

    CSipStack& m_stack;
    Tramnet::CSockDgram m_socket;
    osip_t* m_osip = nullptr;
    std::vector<char> m_buffer;
    std::unordered_map<int, std::unique_ptr<TransactionInfo>> m_transactions;
    std::vector<osip_transaction_t*> m_dead;
    std::deque<osip_transaction_t*> m_queued;                              // transactions with events waiting
    std::unordered_multimap<std::string, osip_transaction_t*> m_byBranch;  // open transactions by their branch
    std::unordered_map<std::string, Holding> m_heldBy;                     // by the peer of their requests
    Holding m_held;
    size_t m_pastCap = 0;           // REGISTERs let past a cap as answers to challenges, and not answered yet
    std::deque<int> m_serverOrder;  // server transactions, oldest first; some may have ended
    uint64_t m_lastExpiry = 0;
    uint64_t m_lastTimers = 0;
    bool m_closing = false;
    bool m_pumping = false;

    std::mutex m_queueLock;
    std::deque<std::function<void(CSipTransport&)>> m_queue;
    std::promise<void> m_closed;
    std::future<void> m_closedFuture;
};

class CSipStack final : public ISipvane {
public:
    CSipStack() : m_nonces(m_config.nonceLifetime) {}
    ~CSipStack() override {
        stop();
        m_executor.reset();
    }

    void configure(const SipServerConfig& config) override {
        std::lock_guard lock(m_lock);
        m_config = config;
        m_nonces.setLifetime(config.nonceLifetime);
    }
    bool start() override;
    void stop() override;
    bool isRunning() const override {
        std::lock_guard lock(m_lock);
        return m_transport != nullptr;
    }
    uint16_t localPort() const override {
        std::lock_guard lock(m_lock);
        return m_transport ? m_port : 0;
    }

    void attachHandler(ISipCallHandler* handler) override {
        std::unique_lock lock(m_handlerLock);
        m_call = handler;
    }
    void attachHandler(ISipPasRegisterHandler* handler) override {
        std::unique_lock lock(m_handlerLock);
        m_register = handler;
    }
    void attachHandler(ISipOutcallHandler* handler) override {
        std::unique_lock lock(m_handlerLock);
        m_outcall = handler;
    }
    void detachHandler(HandlerKind kind) override {
        std::unique_lock lock(m_handlerLock);
        switch (kind) {
            case HandlerKind::call:
                m_call = nullptr;
                break;
            case HandlerKind::registration:
                m_register = nullptr;
                break;
            case HandlerKind::outcall:
                m_outcall = nullptr;
                break;
        }
    }

    std::unique_ptr<CSipResponsePdu> buildResponse(int tid, int status) override;
    bool sendResponse(std::unique_ptr<CSipResponsePdu> response) override;
    int genMd5DigestUnAuthRsp(CSipResponsePdu& response, std::string_view realm, bool stale) override;
    DigestCheck checkDigest(const CSipRequestPdu& request, std::string_view realm, std::string_view password) override;
    std::unique_ptr<CSipRequestPdu> buildSipOutcallMsgReqPdu(std::string_view method, std::string_view targetUri,
                                                             std::string_view senderUri) override;
    bool sendSipOutcallMsg(std::unique_ptr<CSipRequestPdu> request) override;
    std::unique_ptr<CSipRequestPdu> buildInitialInvite(std::string_view requestUri) override;
    int sendInitialInvite(std::unique_ptr<CSipRequestPdu> request) override;
    std::unique_ptr<CSipRequestPdu> buildReqPduInCall(std::string_view method, int did, int tid, int cid) override;
    bool sendSipRequest(std::unique_ptr<CSipRequestPdu> request) override;
    bool knowsAddress(const std::string& address) const override { return trusted(address); }
    bool hasDialog(int did) const override {
        std::lock_guard lock(m_lock);
        return m_dialogs.count(did) != 0;
    }

    // The transport's side, on its reactor thread.
    void onRequest(const std::shared_ptr<CSipRequestPdu>& request, TransactionInfo& info, CSipTransport& transport);
    void onResponse(const std::shared_ptr<CSipResponsePdu>& response, TransactionInfo& info, bool again,
                    CSipTransport& transport);
    void onStrayResponse(const std::shared_ptr<CSipResponsePdu>& response, CSipTransport& transport);
    void onTransactionEnd(const TransactionInfo& info);
    void onTransportClosed();
    uint64_t transactionLimitUs() const {
        std::lock_guard lock(m_lock);
        return static_cast<uint64_t>(m_config.transactionLimit.count()) * 1000;
    }
    void expireServer(int tid) {
        std::lock_guard lock(m_lock);
        m_servers.erase(tid);
    }
    // The request of an open server transaction; null once it has ended.
    std::shared_ptr<CSipRequestPdu> serverRequest(int tid) const {
        std::lock_guard lock(m_lock);
        auto found = m_servers.find(tid);
        return found == m_servers.end() ? nullptr : found->second.request;
    }
    // Whether `address` has registered (passed a digest check) or holds a dialog of ours.
    bool trusted(const std::string& address) const;
    // How many devices (digest users) registered from `address`.
    size_t registeredAt(const std::string& address) const;
    // Whether `request` is a REGISTER whose credentials answer a challenge that we gave its address, still
    // good at `now` and not used yet.
    bool answersChallenge(const CSipRequestPdu& request, uint64_t now);
    // A REGISTER without credentials, handed to the register handler with no transaction behind it.
    void onChallengeRequest(const std::shared_ptr<CSipRequestPdu>& request, CSipTransport& transport);
    SipServerConfig config() const {
        std::lock_guard lock(m_lock);
        return m_config;
    }
    // The text of a 503 with Retry-After (RFC 3261, 21.5.4) to a request that no transaction keeps.
    std::string busyAnswer(const CSipRequestPdu& request) const;

private:
    struct ServerTransaction {
        std::shared_ptr<CSipRequestPdu> request;
        std::string toTag;
        int did = 0;
        int cid = 0;
        bool stateless = false;  // its answer goes out as it stands, and nothing waits for repetitions
    };
    // The devices that registered from one address.
    struct Registered {
        std::unordered_set<std::string> users;
        uint64_t latestUs = 0;
    };
    struct CallRecord {
        std::string callId;
        std::string from;  // with our tag
        std::string to;
        std::string requestUri;
        SipAddress destination;
        uint32_t cseq = 1;
        int tid = 0;
        bool hasDialog = false;
    };
    struct Dialog {
        int cid = 0;
        std::string callId;
        std::string localTag;
        std::string remoteTag;
        std::string from;  // ours, with tag
        std::string to;    // theirs, with tag
        std::string remoteTarget;
        SipAddress destination;
        uint32_t inviteCseq = 1;
        uint32_t localCseq = 1;
        std::string ack;  // the text of our ACK, sent again for a repeated 200
        uint64_t createdUs = 0;
    };

    std::string viaLine(const std::string& branch) const {
        return "SIP/2.0/UDP " + m_config.serverAddress + ":" + std::to_string(m_port) + ";rport;branch=z9hG4bK" +
               branch;
    }
    std::string contact() const {
        return "<sip:" + m_config.serverId + "@" + m_config.serverAddress + ":" + std::to_string(m_port) + ">";
    }
    std::unique_ptr<CSipRequestPdu> newRequest(std::string_view method, const std::string& uri);
    bool post(std::function<void(CSipTransport&)> work) {
        std::lock_guard lock(m_lock);
        if (!m_transport)
            return false;
        m_transport->post(std::move(work));
        return true;
    }
    // Hands a message to a handler after what its peer (address and port) sent before, beside what others
    // sent, its neighbours behind the same address included; `unattended` replies when no handler is attached,
    // and when the peer has too much waiting already and the message is dropped. A request with its server
    // transaction `tid` reaches no handler once that transaction was refused to make room.
    template <typename Handler>
    void deliver(const SipAddress& peer, Handler* CSipStack::*slot, std::function<void(Handler&)> call,
                 const std::function<void()>& unattended, int tid = 0);
    void answerAlone(CSipTransport& transport, const CSipRequestPdu& request, int status);
    void trust(const std::string& address, const std::string& user);
    int dialogOf(const CSipPdu& message, bool incoming) const;  // under m_lock
    void dropDialog(int did);                                   // under m_lock

    mutable std::mutex m_lock;
    SipServerConfig m_config;
    uint16_t m_port = 0;
    Tramnet::THandlerPtr<CSipTransport> m_transport;
    CDigestNonces m_nonces;
    std::unordered_map<std::string, Registered> m_registered;  // by address
    size_t m_challenges = 0;                                   // REGISTERs without credentials in the handlers' hands
    std::map<int, ServerTransaction> m_servers;
    std::map<int, CallRecord> m_calls;
    std::map<int, Dialog> m_dialogs;
    std::atomic<int> m_nextTid{0};
    std::atomic<int> m_nextCid{0};
    std::atomic<int> m_nextDid{0};

    mutable std::shared_mutex m_handlerLock;
    ISipCallHandler* m_call = nullptr;
    ISipPasRegisterHandler* m_register = nullptr;
    ISipOutcallHandler* m_outcall = nullptr;

    std::unique_ptr<Bascor::CKeyedExecutor> m_executor;
    friend class CSipTransport;

public:
    int newTid() { return ++m_nextTid; }
    Bascor::CKeyedExecutor& executor() {
        std::lock_guard lock(m_lock);
        if (!m_executor)
            m_executor = std::make_unique<Bascor::CKeyedExecutor>("sip-worker", m_config.workers);
        return *m_executor;
    }
};

// ---- transport ----

CSipTransport::CSipTransport(CSipStack& stack, Tramnet::CSockDgram socket)
    : m_stack(stack), m_socket(std::move(socket)), m_buffer(kMaxDatagram + 1) {
    m_closedFuture = m_closed.get_future();
    {
        std::lock_guard lock(g_osipInitLock);
        static const bool traced = (osip_trace_initialize_func(OSIP_INFO1, &traceToLog), true);  // up to warnings
        (void)traced;
        osip_init(&m_osip);
    }
    if (m_osip) {
        osip_set_application_context(m_osip, this);
        osip_set_cb_send_message(m_osip, &CSipTransport::onSend);
        for (int type = 0; type < OSIP_MESSAGE_CALLBACK_COUNT; ++type)
            osip_set_message_callback(m_osip, type, &CSipTransport::onMessage);
        for (int type = 0; type < OSIP_KILL_CALLBACK_COUNT; ++type)
            osip_set_kill_transaction_callback(m_osip, type, &CSipTransport::onKill);
        for (int type = 0; type < OSIP_TRANSPORT_ERROR_CALLBACK_COUNT; ++type)
            osip_set_transport_error_callback(m_osip, type, &CSipTransport::onTransportError);
    }
    RegisterSock(m_socket.GetHandle(), kEventRead, kTickUs);
}

CSipTransport::~CSipTransport() = default;

void CSipTransport::post(std::function<void(CSipTransport&)> work) {
    {
        std::lock_guard lock(m_queueLock);
        m_queue.push_back(std::move(work));
    }
    PostMessage(GetID(), 1);
}

void CSipTransport::closeAndWait(Tramnet::THandlerPtr<CSipTransport> transport) {
    std::future<void> closed = std::move(transport->m_closedFuture);
    transport.reset();
    closed.wait();
}

int CSipTransport::handle_close(int) {
    // What is still queued frees its messages without sending them.
    m_closing = true;
    runQueue();
    for (auto& [tid, info] : m_transactions)
        if (info->osip)
            osip_transaction_free(info->osip);
    m_transactions.clear();
    m_queued.clear();
    m_byBranch.clear();
    m_heldBy.clear();
    m_held = {};
    m_serverOrder.clear();
    for (osip_transaction_t* tr : m_dead)
        (void)tr;  // freed with their infos above
    m_dead.clear();
    if (m_osip) {
        std::lock_guard lock(g_osipInitLock);
        osip_release(m_osip);
        m_osip = nullptr;
    }
    m_socket.Close();
    m_closed.set_value();
    return 0;
}

int CSipTransport::handle_message(long, long, long) {
    runQueue();
    pump();
    return 0;
}

int CSipTransport::handle_input(int) {
    for (int round = 0; round < 64; ++round) {
        Tramnet::CSockAddrIPv4 from;
        int got = m_socket.Recv(m_buffer.data(), kMaxDatagram, &from);
        if (got <= 0)
            break;
        receive(m_buffer.data(), static_cast<size_t>(got), SipAddress{from.GetIpStr(), from.GetPort()});
        pump();
    }
    pump();
    return 0;
}

int CSipTransport::handle_input_timeout(int) {
    pump();
    return 0;
}

void CSipTransport::runQueue() {
    for (;;) {
        std::function<void(CSipTransport&)> work;
        {
            std::lock_guard lock(m_queueLock);
            if (m_queue.empty())
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work(*this);
        pump();
    }
}

// Events go to the transactions they were queued on; only the timers, every tick, look at every open
// transaction, since a pass over all of them costs as much as there are transactions, and with many devices
// a pass after each datagram would take the whole loop.
void CSipTransport::pump() {
    if (!m_osip || m_closing || m_pumping)
        return;
    m_pumping = true;
    const uint64_t now = nowUs();
    const bool tick = now - m_lastTimers >= kTickUs;
    if (tick) {
        m_lastTimers = now;
        osip_timers_ict_execute(m_osip);
        osip_timers_ist_execute(m_osip);
        osip_timers_nict_execute(m_osip);
        osip_timers_nist_execute(m_osip);
        osip_ict_execute(m_osip);
        osip_ist_execute(m_osip);
        osip_nict_execute(m_osip);
        osip_nist_execute(m_osip);
    }
    if (now - m_lastExpiry >= 200000) {
        m_lastExpiry = now;
        expire();
    }
    // What ends a transaction may queue events on others, and running those may end more.
    while (!m_queued.empty() || !m_dead.empty()) {
        executeQueued();
        std::vector<osip_transaction_t*> dead;
        dead.swap(m_dead);
        for (osip_transaction_t* tr : dead) {
            TransactionInfo* info = infoOf(tr);
            if (info) {
                m_stack.onTransactionEnd(*info);
                release(*info);
                m_transactions.erase(info->tid);
            }
            forget(tr);
            osip_transaction_free(tr);
        }
    }
    m_pumping = false;
}

void CSipTransport::queue(osip_transaction_t* tr, osip_event_t* event) {
    osip_transaction_add_event(tr, event);
    if (std::find(m_queued.begin(), m_queued.end(), tr) == m_queued.end())
        m_queued.push_back(tr);
}

// Runs what is queued, including what the running events queue in turn.
void CSipTransport::executeQueued() {
    while (!m_queued.empty()) {
        osip_transaction_t* tr = m_queued.front();
        m_queued.pop_front();
        while (auto* event = static_cast<osip_event_t*>(osip_fifo_tryget(tr->transactionff)))
            osip_transaction_execute(tr, event);
    }
}

void CSipTransport::forget(osip_transaction_t* tr) {
    std::erase(m_queued, tr);
    const auto [first, last] = m_byBranch.equal_range(branchOf(tr->topvia));
    for (auto it = first; it != last; ++it)
        if (it->second == tr) {
            m_byBranch.erase(it);
            break;
        }
}

void CSipTransport::remember(osip_transaction_t* tr) {
    std::string branch = branchOf(tr->topvia);
    if (!branch.empty())
        m_byBranch.emplace(std::move(branch), tr);
}

std::string CSipTransport::branchOf(osip_via_t* via) {
    osip_generic_param_t* branch = nullptr;
    if (via == nullptr || osip_via_param_get_byname(via, const_cast<char*>("branch"), &branch) != OSIP_SUCCESS ||
        branch == nullptr || branch->gvalue == nullptr)
        return {};
    return branch->gvalue;
}

// The open transaction that an incoming message belongs to. A message whose branch carries RFC 3261's magic
// cookie can only belong to a transaction of that branch, so only those few are matched; any other is matched
// the old way, against every transaction of its kind.
osip_transaction_t* CSipTransport::find(osip_event_t* event) {
    osip_message_t* sip = event->sip;
    osip_fsm_type_t kind = NICT;
    if (MSG_IS_REQUEST(sip))
        kind = MSG_IS_INVITE(sip) || MSG_IS_ACK(sip) ? IST : NIST;
    else if (std::strcmp(sip->cseq->method, "INVITE") == 0)
        kind = ICT;
    osip_via_t* via = nullptr;
    osip_message_get_via(sip, 0, &via);
    const std::string branch = branchOf(via);
    if (branch.rfind("z9hG4bK", 0) != 0) {
        osip_list_t* lists[] = {&m_osip->osip_ict_transactions, &m_osip->osip_ist_transactions,
                                &m_osip->osip_nict_transactions, &m_osip->osip_nist_transactions};
        return osip_transaction_find(lists[kind], event);
    }
    const auto [first, last] = m_byBranch.equal_range(branch);
    for (auto it = first; it != last; ++it) {
        if (it->second->ctx_type != kind)
            continue;
        // The stack's own matching decides, on a list of this one candidate.
        osip_list_t one;
        osip_list_init(&one);
        osip_list_add(&one, it->second, -1);
        osip_transaction_t* found = osip_transaction_find(&one, event);
        osip_list_remove(&one, 0);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

// Transactions that a handler never answers, and INVITEs that stay without a final answer, are given up.
void CSipTransport::expire() {
    uint64_t limit = m_stack.transactionLimitUs();
    uint64_t now = nowUs();
    std::vector<int> expired;
    for (auto& [tid, info] : m_transactions)
        if (!info->final && now - info->createdUs > limit && (info->server || info->method == "INVITE"))
            expired.push_back(tid);
    for (int tid : expired) {
        TransactionInfo& info = *m_transactions.at(tid);
        if (info.server) {
            // A handler leaves unanswered what it will not answer at all (a keepalive of no registered device):
            // anyone can send those.
            XL_LOG_LIMITED(g_givenUp, info.peer.ip,
                           XL_SIP_WARN("sip: %s transaction %d given up\n", info.method.c_str(), tid));
            m_stack.expireServer(tid);
        } else {
            XL_SIP_WARN("sip: %s transaction %d given up\n", info.method.c_str(), tid);
            auto timeout = std::make_shared<CSipResponsePdu>(408, info.method);
            timeout->setIds(tid, 0, info.cid);
            timeout->setSource(info.peer);
            m_stack.onResponse(timeout, info, false, *this);
        }
        drop(tid);
    }
}

void CSipTransport::drop(int tid) {
    auto found = m_transactions.find(tid);
    if (found == m_transactions.end())
        return;
    TransactionInfo& info = *found->second;
    m_stack.onTransactionEnd(info);
    release(info);
    osip_transaction_t* tr = info.osip;
    std::erase(m_dead, tr);
    forget(tr);
    m_transactions.erase(found);
    osip_transaction_free(tr);
}

void CSipTransport::hold(const TransactionInfo& info) {
    Holding& mine = m_heldBy[peerKey(info.peer)];
    if (info.pastCap)
        ++m_pastCap;
    ++mine.transactions;
    mine.bytes += info.bytes;
    ++m_held.transactions;
    m_held.bytes += info.bytes;
    m_serverOrder.push_back(info.tid);
}

void CSipTransport::release(const TransactionInfo& info) {
    if (!info.server)
        return;
    if (info.pastCap && !info.final)
        --m_pastCap;
    auto mine = m_heldBy.find(peerKey(info.peer));
    if (mine != m_heldBy.end()) {
        --mine->second.transactions;
        mine->second.bytes -= info.bytes;
        if (mine->second.transactions == 0)
            m_heldBy.erase(mine);
    }
    --m_held.transactions;
    m_held.bytes -= info.bytes;
}

// Forgets the oldest answered server transaction (of `peer`, or of anyone); false when there is none. It only
// waited for repetitions of its request, which would now reach a handler again.
bool CSipTransport::forgetAnswered(const SipAddress* peer) {
    while (!m_serverOrder.empty() && m_transactions.count(m_serverOrder.front()) == 0)
        m_serverOrder.pop_front();
    for (auto it = m_serverOrder.begin(); it != m_serverOrder.end(); ++it) {
        auto found = m_transactions.find(*it);
        if (found == m_transactions.end() || !found->second->final || (peer && found->second->peer != *peer))
            continue;
        const int tid = *it;
        m_serverOrder.erase(it);
        drop(tid);
        return true;
    }
    return false;
}

bool CSipTransport::admit(const SipAddress& from, size_t bytes, const CSipRequestPdu& request, uint64_t now,
                          bool& pastCap) {
    const SipServerConfig config = m_stack.config();
    const std::string& address = from.ip;
    const std::string key = peerKey(from);
    // Ended transactions leave their numbers behind; a long-lived one at the front would let them pile up.
    if (m_serverOrder.size() > 2 * m_held.transactions + 64)
        std::erase_if(m_serverOrder, [&](int tid) { return m_transactions.count(tid) == 0; });
    auto over = [&](const Holding& held, size_t transactions, size_t budget) {
        return held.transactions + 1 > transactions || held.bytes + bytes > budget;
    };
    // Strangers may fill three quarters of the overall caps; the rest is kept for registered devices. A peer
    // of a registered address may hold that quarter alone: an NVR answers a catalog with a MESSAGE an item,
    // all at once, and a platform's cascaded devices share its address and port.
    const size_t strangerTransactions = config.transactionsInAll / 4 * 3;
    const size_t strangerBytes = config.requestBytesInAll / 4 * 3;
    if (bytes > config.requestBytesPerAddress)
        return false;
    // What is asked only when a cap is in the way.
    std::optional<bool> known;
    const auto trusted = [&] {
        if (!known)
            known = m_stack.trusted(address);
        return *known;
    };
    std::optional<size_t> allowance;
    const auto ownCap = [&] {
        if (!allowance)
            allowance = config.transactionsPerAddress + m_stack.registeredAt(address);
        return *allowance;
    };
    for (;;) {
        auto mine = m_heldBy.find(key);
        if (mine == m_heldBy.end() || !over(mine->second, config.transactionsPerAddress, config.requestBytesPerAddress))
            break;
        if (!over(mine->second, ownCap(), config.requestBytesPerAddress))
            break;
        if (trusted() && !over(mine->second, std::max(ownCap(), config.transactionsInAll / 4),
                               std::max(config.requestBytesPerAddress, config.requestBytesInAll / 4)))
            break;
        if (forgetAnswered(&from))
            continue;
        // A device answering the challenge its address was given: one of many starting behind one address and
        // port. A peer may hold a quarter of all so, as one of a registered address may, and the answers not yet
        // answered that passed a cap, of every peer, another quarter: a stranger that collected challenges
        // before it answers them all gains that much, and the other strangers keep their share.
        const size_t quarter = config.transactionsInAll / 4;
        if (mine->second.bytes + bytes <= config.requestBytesPerAddress &&
            mine->second.transactions < std::max(ownCap(), quarter) && m_pastCap < quarter &&
            m_stack.answersChallenge(request, now)) {
            pastCap = true;
            break;
        }
        return false;
    }
    const bool stranger = over(m_held, strangerTransactions, strangerBytes) && !trusted();
    const size_t transactions = stranger ? strangerTransactions : config.transactionsInAll;
    const size_t budget = stranger ? strangerBytes : config.requestBytesInAll;
    while (over(m_held, transactions, budget))
        if (!forgetAnswered(nullptr) && !refuseFromBusiest(key, stranger))
            return false;
    return true;
}

// With all that may wait held, and none of it answered, what waits is shared by turn: the peer holding most
// gives up its latest request not answered yet (answered 503, as one over its cap would have been), so long
// as it holds more than the newcomer would once let in. So a device with one request waiting never gives way
// to a storm, however many ports the storm comes from; and among peers holding alike, the newcomer waits. A
// stranger takes nothing from a registered address's peer: that quarter stays theirs during a flood.
bool CSipTransport::refuseFromBusiest(const std::string& newcomer, bool stranger) {
    const auto own = m_heldBy.find(newcomer);
    const size_t holding = own == m_heldBy.end() ? 0 : own->second.transactions;
    const auto busiest = std::max_element(m_heldBy.begin(), m_heldBy.end(), [](const auto& a, const auto& b) {
        return a.second.transactions < b.second.transactions;
    });
    if (busiest == m_heldBy.end() || busiest->second.transactions <= holding + 1)
        return false;
    for (auto it = m_serverOrder.rbegin(); it != m_serverOrder.rend(); ++it) {
        auto found = m_transactions.find(*it);
        if (found == m_transactions.end() || found->second->final || peerKey(found->second->peer) != busiest->first)
            continue;
        const int tid = *it;
        const SipAddress peer = found->second->peer;
        if (stranger && m_stack.trusted(peer.ip))
            return false;
        if (auto request = m_stack.serverRequest(tid))
            refuseBusy(*request, peer);
        drop(tid);  // its handler, when its turn comes, is not called
        return true;
    }
    return false;
}

void CSipTransport::refuseBusy(const CSipRequestPdu& request, const SipAddress& from) {
    sendRaw(m_stack.busyAnswer(request), from);
    XL_LOG_LIMITED(g_busy, from.ip,
                   XL_SIP_WARN("sip: a %s from %s:%u is answered 503: the transaction caps are reached\n",
                               request.getMethod().c_str(), from.ip.c_str(), from.port));
}

void CSipTransport::receive(const char* data, size_t length, const SipAddress& from) {
    // Keep-alive blank lines (RFC 5626, 4.4.1) and runts.
    size_t i = 0;
    while (i < length && (data[i] == '\r' || data[i] == '\n' || data[i] == ' '))
        ++i;
    if (length - i < 12 || !m_osip)
        return;
    t_parsedFrom = &from.ip;
    osip_event_t* event = osip_parse(data, length);
    t_parsedFrom = nullptr;
    if (event == nullptr || event->sip == nullptr) {
        if (event)
            osip_event_free(event);
        XL_LOG_LIMITED(
            g_unreadable, from.ip,
            XL_SIP_WARN("sip: unreadable datagram of %zu bytes from %s:%u\n", length, from.ip.c_str(), from.port));
        return;
    }
    osip_message_t* sip = event->sip;
    std::string_view text(data, length);
    std::string firstLine;
    if (MSG_IS_REQUEST(sip)) {
        if (sip->sip_method == nullptr || sip->req_uri == nullptr || sip->call_id == nullptr || sip->cseq == nullptr ||
            sip->from == nullptr || sip->to == nullptr || osip_list_size(&sip->vias) == 0) {
            osip_event_free(event);
            return;
        }
        // One reading of the clock for every check of this request: whether it answers a challenge is asked
        // again when it passes a cap, and must come out the same.
        const uint64_t now = nowUs();
        std::string method = sip->sip_method;
        char* uri = nullptr;
        osip_uri_to_str(sip->req_uri, &uri);
        auto request = std::make_shared<CSipRequestPdu>(method, uri ? uri : "");
        osip_free(uri);
        readSipMessage(text, firstLine, *request);
        request->setSource(from);
        if (osip_transaction_t* open = find(event)) {
            queue(open, event);  // a repetition: its transaction answers it again, no handler sees it
            pump();
            return;
        }
        if (MSG_IS_ACK(sip)) {
            osip_event_free(event);
            return;
        }
        // A REGISTER that answers no challenge of ours still good (none, or a nonce that is not ours, old or used)
        // can only be challenged again: it keeps no transaction, so that a storm of them costs the loop no more
        // than a datagram each and holds nothing that a device's own answer would wait for.
        if (method == "REGISTER" && !m_stack.answersChallenge(*request, now)) {
            osip_event_free(event);
            m_stack.onChallengeRequest(request, *this);
            return;
        }
        bool pastCap = false;
        if (!admit(from, length, *request, now, pastCap)) {
            osip_event_free(event);
            refuseBusy(*request, from);
            return;
        }
        osip_transaction_t* tr = nullptr;
        if (osip_transaction_init(&tr, MSG_IS_INVITE(sip) ? IST : NIST, m_osip, sip) != OSIP_SUCCESS) {
            osip_event_free(event);
            return;
        }
        auto info = std::make_unique<TransactionInfo>();
        info->tid = m_stack.newTid();
        info->server = true;
        info->method = method;
        info->peer = from;
        info->createdUs = nowUs();
        info->bytes = length;
        info->pastCap = pastCap;
        info->osip = tr;
        osip_transaction_set_your_instance(tr, info.get());
        remember(tr);
        hold(*info);
        TransactionInfo& ref = *info;
        m_transactions[info->tid] = std::move(info);
        queue(tr, event);
        pump();
        request->setIds(ref.tid, 0, 0);
        m_stack.onRequest(request, ref, *this);
        return;
    }
    if (sip->cseq == nullptr || sip->cseq->method == nullptr || sip->call_id == nullptr) {
        osip_event_free(event);
        return;
    }
    auto response = std::make_shared<CSipResponsePdu>(sip->status_code, sip->cseq->method);
    readSipMessage(text, firstLine, *response);
    response->setSource(from);
    if (osip_transaction_t* open = find(event)) {
        queue(open, event);
        pump();
        return;
    }
    osip_event_free(event);
    m_stack.onStrayResponse(response, *this);
}

void CSipTransport::sendNewTransaction(osip_message_t* message, std::unique_ptr<TransactionInfo> info) {
    osip_transaction_t* tr = nullptr;
    bool invite = MSG_IS_INVITE(message);
    if (m_closing || !m_osip || osip_transaction_init(&tr, invite ? ICT : NICT, m_osip, message) != OSIP_SUCCESS) {
        osip_message_free(message);
        return;
    }
    if (invite)
        osip_ict_set_destination(tr->ict_context, osip_strdup(info->peer.ip.c_str()), info->peer.port);
    else
        osip_nict_set_destination(tr->nict_context, osip_strdup(info->peer.ip.c_str()), info->peer.port);
    info->osip = tr;
    info->createdUs = nowUs();
    osip_transaction_set_your_instance(tr, info.get());
    remember(tr);
    m_transactions[info->tid] = std::move(info);
    queue(tr, osip_new_outgoing_sipmessage(message));
    pump();
}

void CSipTransport::sendResponse(int tid, osip_message_t* message) {
    auto found = m_transactions.find(tid);
    if (m_closing || found == m_transactions.end() || found->second->osip == nullptr) {
        osip_message_free(message);
        return;
    }
    if (message->status_code >= 200 && !std::exchange(found->second->final, true) && found->second->pastCap)
        --m_pastCap;
    osip_event_t* event = osip_new_outgoing_sipmessage(message);
    event->transactionid = found->second->osip->transactionid;
    queue(found->second->osip, event);
    pump();
}

void CSipTransport::sendRaw(const std::string& text, const SipAddress& to) {
    if (m_closing)
        return;
    Tramnet::CSockAddrIPv4 address(to.ip.c_str(), to.port);
    if (m_socket.SendTo(text.data(), text.size(), address) < 0)
        XL_LOG_LIMITED(g_unsendable, to.ip, XL_SIP_WARN("sip: cannot send to %s:%u\n", to.ip.c_str(), to.port));
}

CSipTransport* CSipTransport::of(osip_transaction_t* tr) {
    osip_t* osip = static_cast<osip_t*>(tr->config);
    return osip ? static_cast<CSipTransport*>(osip_get_application_context(osip)) : nullptr;
}

TransactionInfo* CSipTransport::infoOf(osip_transaction_t* tr) {
    return static_cast<TransactionInfo*>(osip_transaction_get_your_instance(tr));
}

int CSipTransport::onSend(osip_transaction_t* tr, osip_message_t* sip, char*, int, int) {
    CSipTransport* self = of(tr);
    TransactionInfo* info = infoOf(tr);
    if (!self || !info)
        return -1;
    char* text = nullptr;
    size_t length = 0;
    if (osip_message_to_str(sip, &text, &length) != OSIP_SUCCESS || text == nullptr)
        return -1;
    Tramnet::CSockAddrIPv4 address(info->peer.ip.c_str(), info->peer.port);
    int sent = self->m_socket.SendTo(text, length, address);
    osip_free(text);
    return sent < 0 ? -1 : 0;
}

void CSipTransport::onMessage(int type, osip_transaction_t* tr, osip_message_t* sip) {
    CSipTransport* self = of(tr);
    TransactionInfo* info = infoOf(tr);
    if (!self || !info || info->server)
        return;
    if (type == OSIP_ICT_STATUS_TIMEOUT || type == OSIP_NICT_STATUS_TIMEOUT) {
        info->final = true;
        auto timeout = std::make_shared<CSipResponsePdu>(408, info->method);
        timeout->setIds(info->tid, info->did, info->cid);
        timeout->setSource(info->peer);
        self->m_stack.onResponse(timeout, *info, false, *self);
        return;
    }
    if (!sip || !MSG_IS_RESPONSE(sip))
        return;
    bool again = type == OSIP_ICT_STATUS_2XX_RECEIVED_AGAIN || type == OSIP_ICT_STATUS_3456XX_RECEIVED_AGAIN ||
                 type == OSIP_NICT_STATUS_2XX_RECEIVED_AGAIN || type == OSIP_NICT_STATUS_3456XX_RECEIVED_AGAIN;
    if (sip->status_code >= 200)
        info->final = true;
    char* text = nullptr;
    size_t length = 0;
    if (osip_message_to_str(sip, &text, &length) != OSIP_SUCCESS || !text)
        return;
    auto response = std::make_shared<CSipResponsePdu>(sip->status_code, info->method);
    std::string firstLine;
    readSipMessage(std::string_view(text, length), firstLine, *response);
    osip_free(text);
    response->setSource(info->peer);
    response->setIds(info->tid, info->did, info->cid);
    self->m_stack.onResponse(response, *info, again, *self);
}

void CSipTransport::onKill(int, osip_transaction_t* tr) {
    CSipTransport* self = of(tr);
    if (self)
        self->m_dead.push_back(tr);
}

void CSipTransport::onTransportError(int, osip_transaction_t* tr, int error) {
    TransactionInfo* info = infoOf(tr);
    XL_LOG_LIMITED(g_unsendable, info ? std::string_view(info->peer.ip) : std::string_view(),
                   XL_SIP_WARN("sip: transport error %d in transaction %d\n", error, info ? info->tid : 0));
}

// ---- stack ----

std::unique_ptr<ISipvane> ISipvane::create() { return std::make_unique<CSipStack>(); }

bool CSipStack::start() {
    stop();
    SipServerConfig config;
    {
        std::lock_guard lock(m_lock);
        config = m_config;
    }
    executor();
    Tramnet::CSockDgram socket;
    Tramnet::CSockAddrIPv4 local(config.serverAddress.c_str(), static_cast<uint16_t>(config.serverPort));
    if (config.serverPort < 0 || config.serverPort > 65535 || socket.Open(local) != 0) {
        XL_SIP_WARN("sip: cannot bind %s:%d\n", config.serverAddress.c_str(), config.serverPort);
        return false;
    }
    Tramnet::CSockAddrIPv4 bound;
    socket.GetLocalAddr(bound);
    std::lock_guard lock(m_lock);
    m_port = bound.GetPort();
    m_transport.reset(new CSipTransport(*this, std::move(socket)));
    return true;
}

void CSipStack::stop() {
    Tramnet::THandlerPtr<CSipTransport> transport;
    {
        std::lock_guard lock(m_lock);
        transport = std::move(m_transport);
    }
    if (transport)
        CSipTransport::closeAndWait(std::move(transport));
    std::lock_guard lock(m_lock);
    m_servers.clear();
    m_calls.clear();
    m_dialogs.clear();
    m_nonces.renew();  // a new secret for the next start: no nonce given before is good
    m_registered.clear();
    m_port = 0;
}

template <typename Handler>
void CSipStack::deliver(const SipAddress& peer, Handler* CSipStack::*slot, std::function<void(Handler&)> call,
                        const std::function<void()>& unattended, int tid) {
    const std::string key = peerKey(peer);
    bool queued = executor().post(key, [this, slot, call = std::move(call), unattended, tid] {
        if (tid != 0 && !serverRequest(tid))
            return;
        std::shared_lock lock(m_handlerLock);
        Handler* handler = this->*slot;
        if (handler) {
            call(*handler);
        } else if (unattended) {
            lock.unlock();
            unattended();
        }
    });
    if (queued)
        return;
    XL_LOG_LIMITED(g_queueFull, peer.ip,
                   XL_SIP_WARN("sip: too much waits for the handlers from %s; a message is dropped\n", key.c_str()));
    if (unattended)
        unattended();
}

void CSipStack::answerAlone(CSipTransport& transport, const CSipRequestPdu& request, int status) {
    (void)transport;
    auto response = buildResponse(request.getTid(), status);
    if (response)
        sendResponse(std::move(response));
}

int CSipStack::dialogOf(const CSipPdu& message, bool incoming) const {
    std::string callId = message.header("Call-ID");
    std::string localTag = sipHeaderParameter(message.header(incoming ? "To" : "From"), "tag");
    std::string remoteTag = sipHeaderParameter(message.header(incoming ? "From" : "To"), "tag");
    if (callId.empty() || localTag.empty())
        return 0;
    for (const auto& [did, dialog] : m_dialogs)
        if (dialog.callId == callId && dialog.localTag == localTag &&
            (dialog.remoteTag.empty() || dialog.remoteTag == remoteTag))
            return did;
    return 0;
}

void CSipStack::dropDialog(int did) {
    auto found = m_dialogs.find(did);
    if (found == m_dialogs.end())
        return;
    m_calls.erase(found->second.cid);
    m_dialogs.erase(found);
}

void CSipStack::onRequest(const std::shared_ptr<CSipRequestPdu>& request, TransactionInfo& info,
                          CSipTransport& transport) {
    const std::string& method = request->getMethod();
    int did = 0;
    int cid = 0;
    bool foreign = false;
    {
        std::lock_guard lock(m_lock);
        did = dialogOf(*request, true);
        if (did) {
            cid = m_dialogs[did].cid;
            // Whoever learnt a dialog's Call-ID and tags could end it, or speak in it, from anywhere.
            foreign = m_dialogs[did].destination.ip != info.peer.ip;
        }
        ServerTransaction server;
        server.request = request;
        server.toTag = sipHeaderParameter(request->header("To"), "tag");
        if (server.toTag.empty())
            server.toTag = randomToken(6);
        server.did = did;
        server.cid = cid;
        m_servers[info.tid] = std::move(server);
    }
    request->setIds(info.tid, did, cid);
    if (foreign) {
        XL_LOG_LIMITED(g_foreignInDialog, info.peer.ip,
                       XL_SIP_WARN("sip: a request in dialog %d from %s, not from the dialog's device, is refused\n",
                                   did, info.peer.ip.c_str()));
        answerAlone(transport, *request, 403);
        return;
    }
    const SipAddress& peer = info.peer;
    auto unattended = [this, request] {
        auto response = buildResponse(request->getTid(), 503);
        if (response)
            sendResponse(std::move(response));
    };
    if (method == "REGISTER") {
        deliver<ISipPasRegisterHandler>(
            peer, &CSipStack::m_register,
            [request](ISipPasRegisterHandler& h) {
                h.onRegisterReq(*request, request->source().ip, request->source().port);
            },
            unattended, info.tid);
    } else if (method == "MESSAGE" && did) {
        deliver<ISipCallHandler>(
            peer, &CSipStack::m_call, [request](ISipCallHandler& h) { h.onMessage(*request); }, unattended, info.tid);
    } else if (method == "MESSAGE") {
        deliver<ISipOutcallHandler>(
            peer, &CSipStack::m_outcall, [request](ISipOutcallHandler& h) { h.onSipOutcallReq(*request); }, unattended,
            info.tid);
    } else if (method == "BYE" && did) {
        answerAlone(transport, *request, 200);
        {
            std::lock_guard lock(m_lock);
            dropDialog(did);
        }
        deliver<ISipCallHandler>(peer, &CSipStack::m_call, [request](ISipCallHandler& h) { h.onBye(*request); }, {});
    } else if (method == "INVITE") {
        // Devices do not call the platform.
        answerAlone(transport, *request, 603);
    } else if (method == "OPTIONS") {  // NOLINT(bugprone-branch-clone): it must come before the dialog test
        answerAlone(transport, *request, 200);
    } else if (method == "BYE" || method == "CANCEL" || did == 0) {
        answerAlone(transport, *request, method == "BYE" || method == "CANCEL" ? 481 : 501);
    } else {
        answerAlone(transport, *request, 200);
    }
}

void CSipStack::onResponse(const std::shared_ptr<CSipResponsePdu>& response, TransactionInfo& info, bool again,
                           CSipTransport& transport) {
    const int status = response->getStatusCode();
    if (info.method == "INVITE") {
        int did = 0;
        std::string ack;
        SipAddress destination;
        {
            std::lock_guard lock(m_lock);
            auto call = m_calls.find(info.cid);
            if (status >= 200 && status < 300) {
                int known = dialogOf(*response, false);
                if (known) {
                    did = known;
                    ack = m_dialogs[known].ack;
                    destination = m_dialogs[known].destination;
                    again = true;
                } else if (call != m_calls.end() && !call->second.hasDialog) {
                    if (m_dialogs.size() >= kDialogLimit) {
                        XL_SIP_WARN("sip: too many dialogs; the oldest is forgotten\n");
                        m_dialogs.erase(m_dialogs.begin());
                    }
                    Dialog dialog;
                    dialog.cid = info.cid;
                    dialog.callId = call->second.callId;
                    dialog.from = call->second.from;
                    dialog.localTag = sipHeaderParameter(call->second.from, "tag");
                    dialog.to = response->header("To");
                    dialog.remoteTag = sipHeaderParameter(dialog.to, "tag");
                    std::string target = uriOf(response->header("Contact"));
                    dialog.remoteTarget = target.empty() || !isControlFree(target) ? call->second.requestUri : target;
                    dialog.destination = call->second.destination;
                    dialog.inviteCseq = call->second.cseq;
                    dialog.localCseq = call->second.cseq;
                    dialog.createdUs = nowUs();
                    did = ++m_nextDid;
                    m_dialogs[did] = std::move(dialog);
                    call->second.hasDialog = true;
                    again = false;
                } else {
                    again = true;  // a 2xx of a call that is gone; nobody takes it
                }
            } else if (status >= 300 && call != m_calls.end() && !call->second.hasDialog) {
                m_calls.erase(call);
            }
        }
        if (again) {
            if (!ack.empty())
                transport.sendRaw(ack, destination);
            return;
        }
        info.did = did;
        response->setIds(info.tid, did, info.cid);
        deliver<ISipCallHandler>(info.peer, &CSipStack::m_call,
                                 [response](ISipCallHandler& h) { h.onInviteRsp(*response); }, {});
        return;
    }
    if (again || status < 200)
        return;
    if (info.method == "MESSAGE" && info.did == 0) {
        deliver<ISipOutcallHandler>(info.peer, &CSipStack::m_outcall,
                                    [response](ISipOutcallHandler& h) { h.onSipOutcallRsp(*response); }, {});
    } else if (info.method == "INFO") {
        deliver<ISipCallHandler>(info.peer, &CSipStack::m_call,
                                 [response](ISipCallHandler& h) { h.onInfoRsp(*response); }, {});
    }
}

// A 2xx to an INVITE whose transaction has ended: repeated ones get the ACK again; one that no dialog knows
// is acknowledged and ended, so that the device does not stream to nobody.
void CSipStack::onStrayResponse(const std::shared_ptr<CSipResponsePdu>& response, CSipTransport& transport) {
    const int status = response->getStatusCode();
    if (response->getMethod() != "INVITE" || status < 200 || status >= 300)
        return;
    std::string ack;
    SipAddress destination;
    {
        std::lock_guard lock(m_lock);
        int did = dialogOf(*response, false);
        if (did) {
            ack = m_dialogs[did].ack;
            destination = m_dialogs[did].destination;
        }
    }
    if (!ack.empty()) {
        transport.sendRaw(ack, destination);
        return;
    }
    if (!destination.ip.empty())
        return;  // the handler's ACK is still to come
    std::string target = uriOf(response->header("Contact"));
    if (target.empty() || !isControlFree(target))
        return;
    destination = response->source();
    std::string to = response->header("To");
    std::string from = response->header("From");
    std::string callId = response->header("Call-ID");
    uint32_t cseq = cseqNumber(response->header("CSeq"));
    if (!isControlFree(to) || !isControlFree(from) || !isControlFree(callId))
        return;
    auto request = [&](const char* method, uint32_t number) {
        std::string text = std::string(method) + " " + target + " SIP/2.0\r\n";
        text += "Via: " + viaLine(randomToken(8)) + "\r\n";
        text += "From: " + from + "\r\nTo: " + to + "\r\nCall-ID: " + callId + "\r\n";
        text += "CSeq: " + std::to_string(number) + " " + method + "\r\nMax-Forwards: 70\r\n";
        text += "Content-Length: 0\r\n\r\n";
        return text;
    };
    XL_LOG_LIMITED(g_strayAnswers, destination.ip, XL_SIP_WARN("sip: an answer that no call waits for is ended\n"));
    transport.sendRaw(request("ACK", cseq), destination);
    transport.sendRaw(request("BYE", cseq + 1), destination);
}

void CSipStack::onTransactionEnd(const TransactionInfo& info) {
    std::lock_guard lock(m_lock);
    if (info.server) {
        m_servers.erase(info.tid);
    } else if (info.method == "INVITE") {
        auto call = m_calls.find(info.cid);
        if (call != m_calls.end() && !call->second.hasDialog)
            m_calls.erase(call);
    }
}

std::unique_ptr<CSipResponsePdu> CSipStack::buildResponse(int tid, int status) {
    if (status < 100 || status > 699)
        return nullptr;
    std::lock_guard lock(m_lock);
    auto found = m_servers.find(tid);
    if (found == m_servers.end())
        return nullptr;
    auto response = answerTo(*found->second.request, status, found->second.toTag, m_config.userAgent);
    response->setIds(tid, found->second.did, found->second.cid);
    return response;
}

std::string CSipStack::busyAnswer(const CSipRequestPdu& request) const {
    std::string userAgent;
    {
        std::lock_guard lock(m_lock);
        userAgent = m_config.userAgent;
    }
    auto response = answerTo(request, 503, randomToken(6), userAgent);
    response->setHeaderRaw("Retry-After", "5");
    return writeMessage(statusLine(503), *response);
}

bool CSipStack::sendResponse(std::unique_ptr<CSipResponsePdu> response) {
    if (!response)
        return false;
    const int tid = response->getTid();
    bool stateless = false;
    {
        std::lock_guard lock(m_lock);
        auto found = m_servers.find(tid);
        if (found == m_servers.end())
            return false;
        stateless = found->second.stateless;
        if (response->getStatusCode() >= 200)
            m_servers.erase(found);
    }
    std::string text = writeMessage(statusLine(response->getStatusCode()), *response);
    if (stateless) {
        const SipAddress to = response->source();
        return post([text = std::move(text), to](CSipTransport& transport) { transport.sendRaw(text, to); });
    }
    osip_message_t* message = nullptr;
    if (osip_message_init(&message) != OSIP_SUCCESS)
        return false;
    if (osip_message_parse(message, text.data(), text.size()) != OSIP_SUCCESS) {
        osip_message_free(message);
        return false;
    }
    if (!post([tid, message](CSipTransport& transport) { transport.sendResponse(tid, message); })) {
        osip_message_free(message);
        return false;
    }
    return true;
}

int CSipStack::genMd5DigestUnAuthRsp(CSipResponsePdu& response, std::string_view realm, bool stale) {
    if (!isControlFree(realm) || realm.find('"') != std::string_view::npos)
        return -1;
    std::string nonce = m_nonces.issue(response.source().ip, nowUs());
    response.setHeaderRaw("WWW-Authenticate", "Digest realm=\"" + std::string(realm) + "\", nonce=\"" + nonce +
                                                  "\", algorithm=MD5" + (stale ? ", stale=true" : ""));
    return 0;
}

DigestCheck CSipStack::checkDigest(const CSipRequestPdu& request, std::string_view realm, std::string_view password) {
    const std::string& address = request.source().ip;
    DigestCheck outcome = DigestCheck::refused;
    for (const std::string& authorization : request.headerValues("Authorization")) {
        auto proof = verifyDigestResponse(authorization, request.getMethod(), realm, password);
        if (!proof)
            continue;
        if (m_nonces.use(proof->nonce, address, nowUs(), proof->count)) {
            trust(address, proof->user);
            return DigestCheck::accepted;
        }
        outcome = DigestCheck::stale;
    }
    // A device that answered the challenge with another password, so that the host learns why it does not
    // register; a stranger's guesses are as many lines, within the limiter's bounds. An address that has
    // registered before is held to its own lines alone, whatever strangers say beside it.
    if (outcome == DigestCheck::refused && request.hasHeader("Authorization"))
        XL_LOG_LIMITED_AS(g_wrongDigest, address, speakerOf(*this, address),
                          XL_SIP_WARN("sip: a REGISTER from %s:%u is refused: its digest answer does not match the "
                                      "password\n",
                                      address.c_str(), static_cast<unsigned>(request.source().port)));
    return outcome;
}

void CSipStack::trust(const std::string& address, const std::string& user) {
    std::lock_guard lock(m_lock);
    auto known = m_registered.find(address);
    if (known == m_registered.end()) {
        if (m_registered.size() >= kRegisteredAddressLimit) {
            m_registered.erase(
                std::min_element(m_registered.begin(), m_registered.end(),
                                 [](const auto& a, const auto& b) { return a.second.latestUs < b.second.latestUs; }));
        }
        known = m_registered.emplace(address, Registered{}).first;
    }
    if (known->second.users.size() < std::max(m_config.transactionsInAll, m_config.transactionsPerAddress))
        known->second.users.insert(user);
    known->second.latestUs = nowUs();
}

bool CSipStack::trusted(const std::string& address) const {
    std::lock_guard lock(m_lock);
    if (m_registered.count(address) != 0)
        return true;
    return std::any_of(m_dialogs.begin(), m_dialogs.end(),
                       [&](const auto& dialog) { return dialog.second.destination.ip == address; });
}

size_t CSipStack::registeredAt(const std::string& address) const {
    std::lock_guard lock(m_lock);
    auto known = m_registered.find(address);
    return known == m_registered.end() ? 0 : known->second.users.size();
}

bool CSipStack::answersChallenge(const CSipRequestPdu& request, uint64_t now) {
    if (request.getMethod() != "REGISTER")
        return false;
    for (const std::string& authorization : request.headerValues("Authorization")) {
        const std::string nonce = digestNonce(authorization);
        if (!nonce.empty() && m_nonces.fresh(nonce, request.source().ip, now))
            return true;
    }
    return false;
}

void CSipStack::onChallengeRequest(const std::shared_ptr<CSipRequestPdu>& request, CSipTransport& transport) {
    const int tid = newTid();
    {
        std::unique_lock lock(m_lock);
        if (m_challenges >= kWaitingChallengeLimit) {
            lock.unlock();
            transport.refuseBusy(*request, request->source());
            return;
        }
        ++m_challenges;
        ServerTransaction server;
        server.request = request;
        server.toTag = randomToken(6);
        server.stateless = true;
        m_servers[tid] = std::move(server);
    }
    request->setIds(tid, 0, 0);
    auto done = [this, tid] {
        std::lock_guard lock(m_lock);
        m_servers.erase(tid);
        --m_challenges;
    };
    auto unattended = [this, tid] {
        auto response = buildResponse(tid, 503);
        if (response)
            sendResponse(std::move(response));
    };
    deliver<ISipPasRegisterHandler>(
        request->source(), &CSipStack::m_register,
        [request, done](ISipPasRegisterHandler& h) {
            h.onRegisterReq(*request, request->source().ip, request->source().port);
            done();
        },
        [unattended, done] {
            unattended();
            done();
        });
}

std::unique_ptr<CSipRequestPdu> CSipStack::newRequest(std::string_view method, const std::string& uri) {
    auto request = std::make_unique<CSipRequestPdu>(std::string(method), uri);
    return request;
}

std::unique_ptr<CSipRequestPdu> CSipStack::buildSipOutcallMsgReqPdu(std::string_view method, std::string_view targetUri,
                                                                    std::string_view senderUri) {
    if (method.empty() || !isControlFree(method) || method.find(' ') != std::string_view::npos ||
        !uriDestination(targetUri) || !isControlFree(senderUri) || senderUri.find('>') != std::string_view::npos)
        return nullptr;
    std::lock_guard lock(m_lock);
    auto request = newRequest(method, std::string(targetUri));
    request->setHeaderRaw("From", "<" + std::string(senderUri) + ">;tag=" + randomToken(6));
    request->setHeaderRaw("To", "<" + std::string(targetUri) + ">");
    request->setHeaderRaw("Call-ID", randomToken(12) + "@" + m_config.serverAddress);
    request->setHeaderRaw("CSeq", "1 " + std::string(method));
    request->setHeaderRaw("Max-Forwards", "70");
    if (!m_config.userAgent.empty())
        request->setHeaderRaw("User-Agent", m_config.userAgent);
    return request;
}

bool CSipStack::sendSipOutcallMsg(std::unique_ptr<CSipRequestPdu> request) {
    if (!request)
        return false;
    auto destination = uriDestination(request->getUri());
    if (!destination)
        return false;
    auto info = std::make_unique<TransactionInfo>();
    info->tid = newTid();
    info->method = request->getMethod();
    info->peer = *destination;
    std::string text;
    {
        std::lock_guard lock(m_lock);
        if (!m_transport)
            return false;
        request->removeHeader("Via");
        CSipRequestPdu copy = *request;
        text = writeMessage(request->getMethod() + " " + request->getUri() + " SIP/2.0", copy);
        text.insert(text.find("\r\n") + 2, "Via: " + viaLine(randomToken(8)) + "\r\n");
    }
    osip_message_t* message = nullptr;
    if (osip_message_init(&message) != OSIP_SUCCESS)
        return false;
    if (osip_message_parse(message, text.data(), text.size()) != OSIP_SUCCESS) {
        osip_message_free(message);
        return false;
    }
    auto shared = std::make_shared<std::unique_ptr<TransactionInfo>>(std::move(info));
    if (!post([message, shared](CSipTransport& transport) {
            transport.sendNewTransaction(message, std::move(*shared));
        })) {
        osip_message_free(message);
        return false;
    }
    return true;
}

std::unique_ptr<CSipRequestPdu> CSipStack::buildInitialInvite(std::string_view requestUri) {
    if (!uriDestination(requestUri))
        return nullptr;
    std::lock_guard lock(m_lock);
    int cid = ++m_nextCid;
    auto request = newRequest("INVITE", std::string(requestUri));
    CallRecord call;
    call.callId = randomToken(12) + "@" + m_config.serverAddress;
    call.from = "<" + m_config.ownUri + ">;tag=" + randomToken(6);
    call.to = "<" + std::string(requestUri) + ">";
    call.requestUri = std::string(requestUri);
    call.destination = *uriDestination(requestUri);
    call.cseq = 1;
    request->setHeaderRaw("From", call.from);
    request->setHeaderRaw("To", call.to);
    request->setHeaderRaw("Call-ID", call.callId);
    request->setHeaderRaw("CSeq", "1 INVITE");
    request->setHeaderRaw("Contact", contact());
    request->setHeaderRaw("Max-Forwards", "70");
    if (!m_config.userAgent.empty())
        request->setHeaderRaw("User-Agent", m_config.userAgent);
    if (m_calls.size() >= kCallLimit)
        m_calls.erase(m_calls.begin());
    m_calls[cid] = std::move(call);
    request->setIds(0, 0, cid);
    return request;
}

int CSipStack::sendInitialInvite(std::unique_ptr<CSipRequestPdu> request) {
    if (!request || request->getMethod() != "INVITE")
        return 0;
    const int cid = request->getCid();
    auto info = std::make_unique<TransactionInfo>();
    info->tid = newTid();
    info->method = "INVITE";
    info->cid = cid;
    std::string text;
    {
        std::lock_guard lock(m_lock);
        auto call = m_calls.find(cid);
        if (!m_transport || call == m_calls.end() || call->second.tid != 0)
            return 0;
        call->second.tid = info->tid;
        info->peer = call->second.destination;
        request->removeHeader("Via");
        text = writeMessage("INVITE " + request->getUri() + " SIP/2.0", *request);
        text.insert(text.find("\r\n") + 2, "Via: " + viaLine(randomToken(8)) + "\r\n");
    }
    osip_message_t* message = nullptr;
    if (osip_message_init(&message) != OSIP_SUCCESS)
        return 0;
    if (osip_message_parse(message, text.data(), text.size()) != OSIP_SUCCESS) {
        osip_message_free(message);
        return 0;
    }
    const int tid = info->tid;
    auto shared = std::make_shared<std::unique_ptr<TransactionInfo>>(std::move(info));
    if (!post([message, shared](CSipTransport& transport) {
            transport.sendNewTransaction(message, std::move(*shared));
        })) {
        osip_message_free(message);
        return 0;
    }
    return tid;
}

std::unique_ptr<CSipRequestPdu> CSipStack::buildReqPduInCall(std::string_view method, int did, int tid, int cid) {
    (void)tid;
    (void)cid;
    if (did == 0 || method.empty() || !isControlFree(method) || method.find(' ') != std::string_view::npos)
        return nullptr;
    std::lock_guard lock(m_lock);
    auto found = m_dialogs.find(did);
    if (found == m_dialogs.end())
        return nullptr;
    Dialog& dialog = found->second;
    bool ack = method == "ACK";
    uint32_t number = ack ? dialog.inviteCseq : ++dialog.localCseq;
    auto request = newRequest(method, dialog.remoteTarget);
    request->setHeaderRaw("From", dialog.from);
    request->setHeaderRaw("To", dialog.to);
    request->setHeaderRaw("Call-ID", dialog.callId);
    request->setHeaderRaw("CSeq", std::to_string(number) + " " + std::string(method));
    request->setHeaderRaw("Max-Forwards", "70");
    if (!ack)
        request->setHeaderRaw("Contact", contact());
    if (!m_config.userAgent.empty())
        request->setHeaderRaw("User-Agent", m_config.userAgent);
    request->setIds(0, did, dialog.cid);
    return request;
}

bool CSipStack::sendSipRequest(std::unique_ptr<CSipRequestPdu> request) {
    if (!request)
        return false;
    const int did = request->getDid();
    const std::string method = request->getMethod();
    std::string text;
    SipAddress destination;
    {
        std::lock_guard lock(m_lock);
        auto found = m_dialogs.find(did);
        if (!m_transport || found == m_dialogs.end())
            return false;
        destination = found->second.destination;
        request->removeHeader("Via");
        text = writeMessage(method + " " + request->getUri() + " SIP/2.0", *request);
        text.insert(text.find("\r\n") + 2, "Via: " + viaLine(randomToken(8)) + "\r\n");
        if (method == "ACK") {
            found->second.ack = text;
            m_transport->post([text, destination](CSipTransport& transport) { transport.sendRaw(text, destination); });
            return true;
        }
        if (method == "BYE")
            dropDialog(did);
    }
    osip_message_t* message = nullptr;
    if (osip_message_init(&message) != OSIP_SUCCESS)
        return false;
    if (osip_message_parse(message, text.data(), text.size()) != OSIP_SUCCESS) {
        osip_message_free(message);
        return false;
    }
    auto info = std::make_unique<TransactionInfo>();
    info->tid = newTid();
    info->method = method;
    info->peer = destination;
    info->did = did;
    auto shared = std::make_shared<std::unique_ptr<TransactionInfo>>(std::move(info));
    if (!post([message, shared](CSipTransport& transport) {
            transport.sendNewTransaction(message, std::move(*shared));
        })) {
        osip_message_free(message);
        return false;
    }
    return true;
}

}  // namespace Quelto::Sipvane
