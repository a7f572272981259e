#include "base/EventServer.h"

#include <cerrno>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/HandlerPtr.h"
#include "base/Log.h"
#include "platform/runtime/LogLimiter.h"

using Quelto::Tramnet::CSockAddrIPv4;
using Quelto::Tramnet::CSockStream;

namespace RPC {

namespace {

constexpr int kBacklog = 100;
constexpr size_t kUriLimit = 128;

// Any peer can end a connection unanswered, from any address.
Quelto::Bascor::CLogLimiter& g_unansweredLines =
    *new Quelto::Bascor::CLogLimiter("CEventServer: connections closed unanswered");

// One push, from accept to close.
class CEventServerSession final : public CPushSession {
public:
    CEventServerSession(CSockStream&& stream, const CSockAddrIPv4& peer, PushServerParts parts)
        : CPushSession(std::move(stream), peer, CHttpParser::kEventServer, std::move(parts)) {}

private:
    // What came before the camera closed or fell silent is still a push.
    bool answersUnendedRequest() const override { return true; }

    void report(Ending ending, int error) override {
        if (ending == Ending::limited)
            return reportLimitMet("CEventServer");
        const auto verdict = g_unansweredLines.admit(peer().GetIpStr());
        if (!verdict)
            return;
        switch (ending) {
            case Ending::silent:
                XL_LOG(kLogInfo, "CHttpParser::parse:select timeout! line[%d] fd[%d]\n", __LINE__, handle());
                break;
            case Ending::deadline:
                XL_LOG(kLogInfo, "CHttpParser::parse: request not complete within %lld ms fd[%d]\n",
                       static_cast<long long>(CEventServer::kLimits.request.count()), handle());
                break;
            case Ending::malformed:
                XL_LOG(kLogInfo, "CHttpParser::parse: malformed push fd[%d]\n", handle());
                break;
            case Ending::readFailed:
                XL_LOG(kLogInfo, "CHttpParser::parse: recv error %s fd[%d]\n",
                       std::generic_category().message(error).c_str(), handle());
                break;
            case Ending::putFailed:
                XL_LOG(kLogInfo, "m_sender->Put failed, should not happend. response_len:%d \n", error);
                break;
            case Ending::limited:
                break;
        }
        verdict.tell(__FILE__, __LINE__, __PRETTY_FUNCTION__);
    }
};

class CEventServerListener final : public CPushListener {
public:
    explicit CEventServerListener(std::shared_ptr<CPushDispatch> dispatch)
        : CPushListener(CEventServer::kLimits, std::move(dispatch)) {}

    using CPushListener::open;

private:
    THandlerPtr<CPushSession> createSession(CSockStream&& stream, const CSockAddrIPv4& peer,
                                            PushServerParts parts) override {
        return THandlerPtr<CPushSession>(new CEventServerSession(std::move(stream), peer, std::move(parts)));
    }
};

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

std::string CEventDispatcher::dispatch(CHttpParser& request, CSockAddrIPv4& peer) {
    const Quelto::Bascor::CDeliveryGate::Pass pass = m_gate.enter();
    if (!pass)
        return {};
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
    std::string replies;
    for (EventServerHandler handler : handlers) {
        std::string reply;
        handler(&request, reply, 0, &peer);
        replies += reply;
    }
    return replies;
}

void CEventDispatcher::close() { m_gate.close(); }

struct CEventServer::Impl {
    std::mutex mutex;  // guards what serve and shutdown change
    CEventDispatcher dispatcher;
    // The server lives as long as the process, and with it the dispatcher that the answer calls.
    std::shared_ptr<CPushDispatch> dispatch = std::make_shared<CPushDispatch>(
        [this](CHttpParser& request, CSockAddrIPv4& peer) { return dispatcher.dispatch(request, peer); });
    RPC::THandlerPtr<CEventServerListener> listener;  // null while not listening
    unsigned long address = 0;
    bool closed = false;
};

CEventServer::CEventServer() : m_impl(std::make_unique<Impl>()) {}

CEventServer::~CEventServer() { shutdown(); }

CEventServer* CEventServer::instance() {
    static CEventServer* const server = new CEventServer;
    // The server itself is never destroyed, since late callers may still ask for it, but it stops listening
    // and calling its listeners at unload, before the listeners' own state goes.
    struct StopAtUnload {
        ~StopAtUnload() { server->shutdown(); }
    };
    static StopAtUnload stopAtUnload;
    return server;
}

int CEventServer::serve(int port, unsigned long address) {
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->listener != nullptr || m_impl->closed)
        return -1;
    XL_LOG(kLogInfo, "CEventServer::serve! listenPort:%d\n", port);
    m_impl->address = address;
    if (!m_impl->dispatch->open()) {
        XL_LOG(kLogError, "CEventServer: cannot start its thread\n");
        return -1;
    }
    RPC::THandlerPtr<CEventServerListener> listener(new CEventServerListener(m_impl->dispatch));
    if (const int error = listener->open(CSockAddrIPv4(nullptr, static_cast<uint16_t>(port)), kBacklog); error != 0) {
        XL_LOG(kLogError, "CEventServer: cannot listen on port %d (errno %d)\n", port, error);
        return -1;
    }
    m_impl->listener = std::move(listener);
    return 0;
}

CEventDispatcher* CEventServer::getDispatcher() { return &m_impl->dispatcher; }

void CEventServer::shutdown() {
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->closed)
            return;
        m_impl->closed = true;
        m_impl->listener.reset();
    }
    // Outside the lock, since a listener that runs may ask the server something. Connections still open are
    // closed with the listener; the requests they left are answered no more. Both closes wait for the dispatch
    // thread alone, for a listener under way there, and not when this is that thread.
    m_impl->dispatch->close();
    m_impl->dispatcher.close();
}

}  // namespace RPC
