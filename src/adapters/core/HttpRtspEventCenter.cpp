#include "adapters/core/HttpRtspEventCenter.h"

#include <ctime>

#include "base/EventServer.h"
#include "base/Log.h"
#include "base/Url.h"
#include "platform/runtime/DeliveryGate.h"
#include "platform/runtime/LogLimiter.h"

namespace RPC::HttpRtsp {

namespace {

// Anyone may push to the port; what no camera of ours pushed is told within the bounds for its sender.
Quelto::Bascor::CLogLimiter& g_strangerPushes = *new Quelto::Bascor::CLogLimiter("8686: pushes of no camera");

}  // namespace

// A registered procedure and the gate of the deliveries to it, so that unregistering can wait for them without
// the centre's lock being held while a procedure runs.
struct CHttpRtspEventCenter::Entry {
    Procedure procedure;
    Quelto::Bascor::CDeliveryGate gate;
};

CHttpRtspEventCenter* CHttpRtspEventCenter::instance() {
    static CHttpRtspEventCenter* centre = new CHttpRtspEventCenter;  // lives as long as the routes do
    return centre;
}

bool CHttpRtspEventCenter::start(const std::string& brand) {
    std::lock_guard lock(m_mutex);
    CEventDispatcher* dispatcher = CEventServer::instance()->getDispatcher();
    if (dispatcher == nullptr) {
        XL_LOG(kLogError, "CServiceManager is NULL\n");
        return false;
    }
    static constexpr struct {
        const char* brand;
        const char* path;
    } kRoutes[] = {{"Panasonic", "/cgi-bin"}, {"Dynacolor", "/?DYNA_MT_SIG_"}, {"JVC", "/jvc-cgi-bin"}};
    for (const auto& route : kRoutes)
        if (brand == route.brand)
            dispatcher->addListener(EventServerRoute(route.path, &CHttpRtspEventCenter::onRequest, route.brand));
    return true;
}

CHttpRtspEventCenter::Registration CHttpRtspEventCenter::registerHandle(const std::string& address,
                                                                        Procedure procedure) {
    auto entry = std::make_shared<Entry>();
    entry->procedure = procedure;
    // The entry replaced goes once no delivery holds it; its source waits for those as it unregisters.
    Registration previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_handleMap[address], entry);
    }
    return entry;
}

void CHttpRtspEventCenter::unregisterHandle(const std::string& address, const Registration& registration) {
    if (registration == nullptr)
        return;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_handleMap.find(address);
        if (found != m_handleMap.end() && found->second == registration)
            m_handleMap.erase(found);
    }
    // Pushes are delivered on the push servers' dispatch thread alone: this waits for that thread, and not when
    // it is that thread (a callback of any camera of either server), nor for a detach from any other callback
    // (CUnwaitedCloses), whose source waits later.
    registration->gate.close();
}

void CHttpRtspEventCenter::handleNotify(const char* notify, const char* fromAddr) {
    if (notify == nullptr || fromAddr == nullptr) {
        XL_LOG(kLogError, "fromAddr or notify is NULL\n");
        return;
    }
    std::shared_ptr<Entry> entry;
    bool empty = false;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_handleMap.find(fromAddr); found != m_handleMap.end()) {
            entry = found->second;
            empty = entry->procedure.empty();
        }
    }
    const auto received = [&] {
        XL_LOG(kLogWarning, "in handleNotify, addr=%s, notify=%s\n", fromAddr, RPC::bodyForLog(notify).c_str());
    };
    if (entry == nullptr) {
        XL_LOG_LIMITED(g_strangerPushes, std::string_view(fromAddr), {
            received();
            XL_LOG(kLogError, "ip not in map\n");
        });
        return;
    }
    received();
    if (empty) {
        XL_LOG(kLogError, "CHttpRtspEventCenter::handleNotify NULL!!!\n");
        return;
    }
    if (const Quelto::Bascor::CDeliveryGate::Pass pass = entry->gate.enter())
        entry->procedure(std::string(notify), std::string(fromAddr));
}

std::string CHttpRtspEventCenter::replyText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[32] = {};
    asctime_r(&utc, date);  // 24 characters and a line feed, which the reply has always carried
    return std::string("HTTP/1.1 200 OK\r\nServer: Quelto-EventServer\r\nCONTENT-LENGTH: 0\r\nDate:") + date +
           "\r\nConnection: close\r\n\r\n";
}

void CHttpRtspEventCenter::onRequest(CHttpParser* request, std::string& reply, unsigned int,
                                     Quelto::Tramnet::CSockAddrIPv4* peer) {
    if (request == nullptr || peer == nullptr)
        return;
    const std::string address = peer->GetIpStr();
    const char* uri = request->getURI();
    instance()->handleNotify(uri != nullptr ? uri : "", address.c_str());
    reply = replyText();
}

}  // namespace RPC::HttpRtsp
