// The SIP stack of the video-platform servers: one UDP socket, RFC 3261 transactions with their
// retransmissions (a repeated request never reaches a handler twice), dialogs on the caller's side, the digest
// challenge of a registrar, and the handlers through which servers such as the GB/T 28181 one see their
// traffic. Each create() gives an instance of its own, so that two servers can run side by side.
//
// Threads: the socket, the transactions and their timers live on one reactor thread. Handlers are called on
// the stack's worker threads, the messages of one peer (address and port) in the order they came, those of
// other peers beside them, so a slow handler, or a storm, holds up only its own peer, not a device behind the
// same address. A peer with too much waiting is answered 503. The build and send operations may be called from
// any thread, handlers included; sending keeps the order of the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/LogLimiter.h"
#include "platform/sip/SipPdu.h"
#include "xenolink/Export.h"

namespace Quelto::Sipvane {

struct SipServerConfig {
    std::string serverAddress;  // the address the socket binds to and that Via and Contact name
    int serverPort = 5060;
    std::string serverId;  // the user part of our own URI
    std::string ownUri;    // From and Contact of the requests we send
    std::string userAgent;
    // A request that no handler answers, and an INVITE that stays without a final answer after a provisional
    // one, are given up after this long (RFC 3261's 64*T1).
    std::chrono::milliseconds transactionLimit{32000};
    // How long a nonce of the digest challenge stays good; past it, a right answer is told stale.
    std::chrono::milliseconds nonceLifetime{60000};
    // What the requests that came and are not yet forgotten (RFC 3261 keeps an answered one 32 s, to answer
    // its repetitions) may hold, from one peer (address and port) and from all: transactions and their
    // datagrams' bytes. A request beyond a cap is answered 503 and kept nowhere, once the answered transactions
    // that could make room for it have been forgotten, the oldest first; with all held and none answered, the
    // peer holding most gives up its latest request to a newcomer holding less, so what waits is shared by
    // turn and a storm from a device's own address, on however many ports, never refuses the device. Peers of
    // addresses that have not registered and hold no dialog share three quarters of the overall cap, so that
    // registered devices are still served during a flood; a peer of a registered address may hold the
    // remaining quarter, beyond its own cap. What one peer may hold grows by one for each device that
    // registered at its address, and a REGISTER that answers a challenge we gave its address passes its
    // peer's cap, up to a quarter of all from the peer and, of those not answered yet, a quarter of all from
    // every peer: a platform's cascaded devices start together. A REGISTER without credentials keeps no
    // transaction at all, nor one whose credentials answer no challenge of ours still good (below).
    size_t transactionsPerAddress = 64;
    size_t requestBytesPerAddress = size_t{1} << 20;
    size_t transactionsInAll = 2048;
    size_t requestBytesInAll = size_t{16} << 20;
    // Worker threads that run the handlers.
    unsigned workers = 4;
};

// Called for every REGISTER. One without credentials, or whose credentials answer no challenge of ours that is
// still good (a nonce not ours, too old or used), keeps no transaction (RFC 3261, 8.2.7: a challenge may be
// answered statelessly), so that a burst of them holds nothing: its answer is sent during this call or not at
// all, and a repetition of it comes here again.
class ISipPasRegisterHandler {
public:
    virtual ~ISipPasRegisterHandler() = default;
    virtual void onRegisterReq(const CSipRequestPdu& request, const std::string& remoteIp, int remotePort) = 0;
};

// Called for the answers to our INVITEs and INFOs and for the requests that a device sends inside one of our
// dialogs. The stack answers a BYE with 200 before onBye, and refuses INVITEs that devices send. A request that
// names one of our dialogs but does not come from the address the dialog is with is answered 403 by the stack
// and changes nothing.
class ISipCallHandler {
public:
    virtual ~ISipCallHandler() = default;
    // Every answer to an INVITE, provisional ones included, once each: a repeated 200 is acknowledged again
    // by the stack with the ACK that the handler sent for the first, and not delivered. A final answer that
    // is not 2xx is acknowledged by the stack. An INVITE that times out gets a 408 of the stack's own.
    virtual void onInviteRsp(const CSipResponsePdu& response) = 0;
    virtual void onBye(const CSipRequestPdu& request) = 0;
    virtual void onInfoRsp(const CSipResponsePdu& response) = 0;
    // A MESSAGE inside a known dialog; the handler answers it.
    virtual void onMessage(const CSipRequestPdu& request) = 0;
};

// Called for the MESSAGEs outside a dialog and for the answers to the MESSAGEs we send (408 of the stack's
// own when none came).
class ISipOutcallHandler {
public:
    virtual ~ISipOutcallHandler() = default;
    virtual void onSipOutcallReq(const CSipRequestPdu& request) = 0;
    virtual void onSipOutcallRsp(const CSipResponsePdu& response) = 0;
};

enum class HandlerKind { call = 0, registration = 2, outcall = 3 };

// The outcome of a digest check: `stale` is a right response over a nonce that is no longer good (used, old or
// not ours), which the challenge that follows says, so that a device answers it at once (RFC 7616, 3.3).
enum class DigestCheck { accepted, stale, refused };

class XL_PLATFORM_API ISipvane {
public:
    static std::unique_ptr<ISipvane> create();
    virtual ~ISipvane() = default;

    // Takes the settings for the next start.
    virtual void configure(const SipServerConfig& config) = 0;
    // Binds the socket on serverAddress:serverPort (again, when it runs already) and starts; false when the
    // bind fails, the stack then stays stopped.
    virtual bool start() = 0;
    // Closes the socket and forgets every transaction and dialog; also before any start.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The port bound, useful after a start on port 0; 0 when stopped.
    virtual uint16_t localPort() const = 0;

    // Handlers are not owned. Detaching waits for a call of that handler in progress on another thread, so
    // that the handler may go once it returns; do not detach a handler from inside its own call. Requests
    // that come while no handler of their kind is attached are answered 503.
    virtual void attachHandler(ISipCallHandler* handler) = 0;
    virtual void attachHandler(ISipPasRegisterHandler* handler) = 0;
    virtual void attachHandler(ISipOutcallHandler* handler) = 0;
    virtual void detachHandler(HandlerKind kind) = 0;

    // Answers. `tid` is the transaction of a received request; null when it is unknown, answered already or
    // given up. The response goes to the address and port that the request came from.
    virtual std::unique_ptr<CSipResponsePdu> buildResponse(int tid, int status) = 0;
    virtual bool sendResponse(std::unique_ptr<CSipResponsePdu> response) = 0;

    // The digest challenge (RFC 2617 as RFC 3261, 22.4, applies it): puts a WWW-Authenticate header with a
    // fresh nonce into a 401 answer, with stale=true when `stale`. The nonce is signed for the address that the
    // challenged request came from and is good there for a short while and for one registration; giving it
    // keeps nothing. 0 when done.
    virtual int genMd5DigestUnAuthRsp(CSipResponsePdu& response, std::string_view realm, bool stale) = 0;
    // Whether the request's Authorization carries a Digest (MD5) response for that realm and password over a
    // nonce that we gave to the request's source address, that is still good and that has served no request
    // yet (with qop "auth": none with a nonce count as high). An accepted check uses the nonce up.
    virtual DigestCheck checkDigest(const CSipRequestPdu& request, std::string_view realm,
                                    std::string_view password) = 0;
    // Whether `address` speaks for itself: a device has registered from it with its credentials, or it holds
    // one of our dialogs. Its lines are kept beside a flood of strangers' from other addresses.
    virtual bool knowsAddress(const std::string& address) const = 0;

    // A request outside a dialog (MESSAGE) to `targetUri`, from `senderUri`; it goes to the host and port of
    // the target URI. Null when a URI is not a SIP URI with a host or holds control characters.
    virtual std::unique_ptr<CSipRequestPdu> buildSipOutcallMsgReqPdu(std::string_view method,
                                                                     std::string_view targetUri,
                                                                     std::string_view senderUri) = 0;
    virtual bool sendSipOutcallMsg(std::unique_ptr<CSipRequestPdu> request) = 0;

    // An INVITE to `requestUri`, from our own URI; it goes to the URI's host and port. The PDU carries its
    // call ID (getCid) from here on, so that the caller can wait for the answer before sending it.
    virtual std::unique_ptr<CSipRequestPdu> buildInitialInvite(std::string_view requestUri) = 0;
    // The transaction ID; 0 when it could not be sent.
    virtual int sendInitialInvite(std::unique_ptr<CSipRequestPdu> request) = 0;

    // A request inside the dialog `did` (ACK, BYE, INFO, ...), whatever the transaction and call IDs given;
    // null for 0 or a dialog that is not known (any longer). It goes where the INVITE went, because the
    // device's Contact may name an address that cannot be reached. An ACK answers the dialog's 200 and is
    // sent again by the stack whenever that 200 comes again; a BYE ends the dialog.
    virtual std::unique_ptr<CSipRequestPdu> buildReqPduInCall(std::string_view method, int did, int tid, int cid) = 0;
    virtual bool sendSipRequest(std::unique_ptr<CSipRequestPdu> request) = 0;

    // Whether the dialog `did` is up (answered, no BYE yet).
    virtual bool hasDialog(int did) const = 0;
};

// Who caused a line of a request from `address`, for the log's limiters.
inline Bascor::CLogLimiter::Speaker speakerOf(const ISipvane& stack, const std::string& address) {
    return stack.knowsAddress(address) ? Bascor::CLogLimiter::Speaker::known : Bascor::CLogLimiter::Speaker::stranger;
}

}  // namespace Quelto::Sipvane
