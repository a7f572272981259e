#include "base/EventServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "base/Log.h"
#include "platform/net/SocketUtil.h"
#include "xenolink/Time.h"

using Quelto::Bascor::CTime;
using Quelto::Tramnet::CSockAcceptor;
using Quelto::Tramnet::CSockAddrIPv4;
using Quelto::Tramnet::CSockStream;
using Quelto::Tramnet::WaitFor;
using Quelto::Webtrel::HttpParseStatus;

namespace RPC {

namespace {

constexpr int kBacklog = 100;
// A camera has this long for its whole request, and may pause at most kSilenceMs between two reads.
constexpr uint64_t kRequestMs = 12000;
constexpr uint64_t kSilenceMs = 2000;
// How long a reply may take to go out.
constexpr uint64_t kReplyMs = 2000;
// Waits run in short rounds, so that a stop is seen soon and time follows the runtime's clock.
constexpr std::chrono::milliseconds kRound(100);
constexpr size_t kUriLimit = 128;

uint64_t nowMs() { return CTime::getCurrentMilliSecond(); }

std::chrono::microseconds roundUntil(uint64_t deadline) {
    const uint64_t now = nowMs();
    const auto left = std::chrono::milliseconds(deadline > now ? deadline - now : 0);
    return std::min<std::chrono::microseconds>(left, kRound);
}

// Reads one push into `request`. True when it is a request to hand on.
bool readRequest(CSockStream& stream, CHttpParser& request, const Quelto::Bascor::CThread& thread) {
    const uint64_t deadline = nowMs() + kRequestMs;
    uint64_t silentUntil = nowMs() + kSilenceMs;
    char buffer[4096];
    while (thread.looping()) {
        const uint64_t now = nowMs();
        if (now >= deadline) {
            XL_LOG(kLogInfo, "CHttpParser::parse: request not complete within %llu ms fd[%d]\n",
                   static_cast<unsigned long long>(kRequestMs), stream.GetHandle());
            return false;
        }
        if (now >= silentUntil) {
            XL_LOG(kLogInfo, "CHttpParser::parse:select timeout! line[%d] fd[%d]\n", __LINE__, stream.GetHandle());
            return request.end(false);
        }
        const int ready = Quelto::Tramnet::waitSocket(stream.GetHandle(), WaitFor::readable,
                                                      roundUntil(std::min(deadline, silentUntil)));
        if (ready < 0) {
            XL_LOG(kLogInfo, "CHttpParser::parse:select error! ret[%d]\n", ready);
            return false;
        }
        if (ready == 0)
            continue;
        const int count = stream.Recv(buffer, sizeof buffer);
        if (count == 0)
            continue;
        if (count < 0) {
            if (errno != 0)
                return false;
            return request.end(true);  // the camera closed
        }
        silentUntil = nowMs() + kSilenceMs;
        switch (request.take(std::string_view(buffer, static_cast<size_t>(count)))) {
            case HttpParseStatus::complete:
                return true;
            case HttpParseStatus::needMore:
                break;
            case HttpParseStatus::error:
                XL_LOG(kLogInfo, "CHttpParser::parse: malformed push fd[%d]\n", stream.GetHandle());
                return false;
        }
    }
    return false;
}

bool sendReply(CSockStream& stream, std::string_view reply) {
    const uint64_t deadline = nowMs() + kReplyMs;
    while (!reply.empty()) {
        const int sent = stream.Send(reply.data(), reply.size());
        if (sent < 0)
            return false;
        if (sent > 0) {
            reply.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (nowMs() >= deadline)
            return false;
        Quelto::Tramnet::waitSocket(stream.GetHandle(), WaitFor::writable, roundUntil(deadline));
    }
    return true;
}

}  // namespace

EventServerRoute::EventServerRoute(const char* key, const EventServerHandler& routeHandler, const char* ownerName)
    : pathKey(key != nullptr ? key : ""), handler(routeHandler), owner(ownerName != nullptr ? ownerName : "") {}

bool EventServerRoute::operator<(const EventServerRoute& other) const {
    if (pathKey != other.pathKey)
        return pathKey < other.pathKey;
    return std::less<EventServerHandler>()(handler, other.handler);
}

int CEventDispatcher::addListener(const EventServerRoute& route) {
    std::lock_guard lock(m_mutex);
    m_routes.insert(route);
    return 0;
}

std::string CEventDispatcher::pathKey(const char* uri) {
    if (uri == nullptr)
        return "*";
    std::string key(uri);
    if (key.size() >= kUriLimit)
        return "*";
    const size_t last = key.rfind('/');
    if (last != key.find('/'))
        key.resize(last);
    for (const char* brand : {"/?DYNA_MT_SIG_", "/jvc-cgi-bin"})
        if (key.find(brand) != std::string::npos)
            key = brand;
    return key;
}

int CEventDispatcher::dispatch(CHttpParser& request, EventServerConnection& connection) {
    const std::string key = pathKey(request.getURI());
    std::vector<EventServerHandler> handlers;
    {
        // The listeners run outside the lock: one that is slow, or that registers a route, holds up no other
        // thread's registration.
        std::lock_guard lock(m_mutex);
        for (auto route = m_routes.lower_bound(EventServerRoute(key.c_str(), nullptr));
             route != m_routes.end() && route->pathKey == key; ++route)
            if (route->handler != nullptr)
                handlers.push_back(route->handler);
    }
    for (EventServerHandler handler : handlers) {
        std::string reply;
        handler(&request, reply, 0, &connection.peer);
        if (!reply.empty() && connection.stream != nullptr && connection.stream->IsOpen() &&
            !sendReply(*connection.stream, reply))
            XL_LOG(kLogInfo, "CEventDispatcher: the reply to %s did not go out\n", connection.peer.GetIpStr().c_str());
    }
    return 0;
}

struct CEventServer::Impl {
    std::mutex mutex;  // guards what serve and shutdown change
    CSockAcceptor acceptor;
    unsigned long address = 0;
    uint16_t port = 0;
    bool listening = false;
    bool closed = false;
    CEventDispatcher dispatcher;
    CHttpParser request{CHttpParser::kEventServer};  // one holder serves every connection in turn

    bool startListen() {
        if (listening || closed)
            return false;
        if (acceptor.Open(CSockAddrIPv4(nullptr, port), kBacklog) != 0) {
            XL_LOG(kLogError, "CEventServer: cannot listen on port %u (errno %d)\n", port, errno);
            acceptor.Close();
            return false;
        }
        listening = true;
        return true;
    }
};

CEventServer::CEventServer() : CThread("RpcEventServer_port8686", 64), m_impl(std::make_unique<Impl>()) {}

CEventServer::~CEventServer() { shutdown(); }

CEventServer* CEventServer::instance() {
    static CEventServer* const server = new CEventServer;
    // The server itself is never destroyed, since late callers may still ask for it, but its thread ends at
    // unload, before the listeners' own state goes.
    struct StopAtUnload {
        ~StopAtUnload() { server->shutdown(); }
    };
    static StopAtUnload stopAtUnload;
    return server;
}

int CEventServer::serve(int port, unsigned long address) {
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->listening || m_impl->closed)
        return -1;
    XL_LOG(kLogInfo, "CEventServer::serve! listenPort:%d\n", port);
    m_impl->port = static_cast<uint16_t>(port);
    m_impl->address = address;
    if (!m_impl->startListen())
        return -1;
    if (!createThread()) {
        XL_LOG(kLogError, "CEventServer: cannot start its thread\n");
        m_impl->acceptor.Close();
        m_impl->listening = false;
        return -1;
    }
    return 0;
}

CEventDispatcher* CEventServer::getDispatcher() { return &m_impl->dispatcher; }

void CEventServer::shutdown() {
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->closed)
            return;
        m_impl->closed = true;
    }
    destroyThread();
    std::lock_guard lock(m_impl->mutex);
    m_impl->acceptor.Close();
    m_impl->listening = false;
}

void CEventServer::threadProc() {
    XL_LOG(kLogInfo, "threadProc::begin!\n");
    Impl& impl = *m_impl;
    while (looping()) {
        impl.request.clear();
        const int ready = Quelto::Tramnet::waitSocket(impl.acceptor.GetHandle(), WaitFor::readable, kRound);
        if (ready < 0)
            sleep(static_cast<uint32_t>(kRound.count()));
        if (ready <= 0)
            continue;
        EventServerConnection connection;
        CSockStream stream;
        if (impl.acceptor.Accept(stream, &connection.peer) != 0)
            continue;
        connection.stream = &stream;
        if (readRequest(stream, impl.request, *this))
            impl.dispatcher.dispatch(impl.request, connection);
        stream.Close();
    }
    XL_LOG(kLogInfo, "threadProc::end!\n");
}

}  // namespace RPC
