// The process-wide endpoint on TCP port 8686 that cameras push alarms and ONVIF notifications to. It reads its
// connections side by side on the network reactor, each within the limits below, and the push servers' one
// dispatch thread (PushSession.h) hands each whole request to the listeners registered for its path key, one
// request after the other; the reply they make is sent back and the connection closed. The server reads nothing
// of a request but its URI.
//
//     RPC::CEventServer::instance()->getDispatcher()->addListener(
//         RPC::EventServerRoute("/onvif_notify_server", onNotify, "Onvif"));
//     RPC::CEventServer::instance()->serve(8686, 1);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "base/HttpParser.h"
#include "base/PushSession.h"
#include "platform/net/SockAddrIPv4.h"
#include "platform/runtime/DeliveryGate.h"

namespace RPC {

// A listener: the request, the reply to fill (a complete HTTP reply, sent unchanged; empty sends nothing), a word
// that is always 0, and the camera's address. It runs on the push servers' dispatch thread
// ("RpcEventServer_port8686"), one request at a time.
using EventServerHandler = void (*)(CHttpParser* request, std::string& reply, unsigned int flags,
                                    Quelto::Tramnet::CSockAddrIPv4* peer);

struct EventServerRoute {
    // A null owner leaves the owner empty; it is carried for the registrant and not used by the dispatch.
    EventServerRoute(const char* pathKey, const EventServerHandler& handler, const char* owner = nullptr);

    std::string pathKey;
    EventServerHandler handler = nullptr;
    std::string owner;

    // Routes are kept in the order of their path keys, then of their handlers.
    bool operator<(const EventServerRoute& other) const;
};

class CEventDispatcher {
public:
    // Adds the route, unless one with the same path key and handler is held already. There is no removal.
    // Always 0.
    int addListener(const EventServerRoute& route);

    // Calls every route of the request's path key, in order, each with a fresh reply, and answers the replies
    // that are not empty, one after the other. A request that no route takes gets no reply, and neither does
    // one that comes after close.
    std::string dispatch(CHttpParser& request, Quelto::Tramnet::CSockAddrIPv4& peer);

    // Calls no listener from now on. From outside a listener, it returns once the calls under way have ended.
    void close();

    // The key a URI is routed by: the URI without its last path step ("/cgi-bin/alarm.cgi?x" gives
    // "/cgi-bin"; a URI of one "/" stays whole), "/?DYNA_MT_SIG_" or "/jvc-cgi-bin" when it holds them, and
    // "*" for a missing URI or one of 128 characters or more.
    static std::string pathKey(const char* uri);

private:
    std::mutex m_mutex;  // guards the routes; never held while a listener runs
    std::set<EventServerRoute> m_routes;
    Quelto::Bascor::CDeliveryGate m_gate;
};

class CEventServer final {
public:
    // What one peer, and all of them, may hold of the server. A camera's push is one short request; a peer
    // that trickles it, or holds connections open, reaches these first. Pushes beyond the connections wait their
    // turn, as they would in the listen backlog.
    static constexpr PushLimits kLimits{
        .connections = 128,
        .request = std::chrono::seconds(12),
        .silence = std::chrono::seconds(2),
        .grace = std::chrono::seconds(1),
        .minimumRate = 500,
        .waiting = 256,
    };

    // Created on first use; it lives as long as the process, and stops listening when the library is unloaded.
    static CEventServer* instance();

    // Starts the dispatch thread unless it runs, and listens on `port` of every local address. -1 once the server
    // listens (every call after the first that succeeded), and when listening or starting the thread fails,
    // which a later call tries again. `address` is kept and not used.
    int serve(int port, unsigned long address);

    // For registering routes, also before serve.
    CEventDispatcher* getDispatcher();

    // Ends the listening and the calls to listeners, for good: once it returns (from outside a listener) no
    // listener runs, and connections still open are closed without an answer. Unloading the library calls it;
    // the dispatch thread ends then too.
    void shutdown();

    CEventServer(const CEventServer&) = delete;
    CEventServer& operator=(const CEventServer&) = delete;

private:
    CEventServer();
    ~CEventServer();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace RPC
