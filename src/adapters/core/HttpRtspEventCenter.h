// The one receiver of the alarms that Panasonic, Dynacolor and JVC cameras push to port 8686: it adds the
// brand's path to the event server, keeps a table from camera address to that camera's alarm procedure, hands
// each push to the procedure of its sender and answers the camera with an empty 200. Kit::PushSource8686 is
// what brand event handles use of it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/HttpParser.h"
#include "platform/net/SockAddrIPv4.h"
#include "xenolink/Function.h"

namespace RPC::HttpRtsp {

class CHttpRtspEventCenter {
public:
    // Told (the request's URI, the sender's address).
    using Procedure = Quelto::Bascor::TFunction2<void, std::string, std::string>;

    static CHttpRtspEventCenter* instance();

    // Adds the route of "Panasonic", "Dynacolor" or "JVC" to the event server; another brand adds none. True
    // unless the server has no dispatcher.
    bool start(const std::string& brand);
    struct Entry;
    // One procedure as registered, to be removed alone.
    using Registration = std::shared_ptr<Entry>;

    // Replaces the procedure of `address`; the one replaced is told nothing more.
    Registration registerHandle(const std::string& address, Procedure procedure);
    // Removes the registration, and leaves a later one of the same address in place. From any thread but the
    // procedure's own, a delivery to it under way has ended when this returns.
    void unregisterHandle(const std::string& address, const Registration& registration);
    // Delivers one push to the procedure registered for `fromAddr`.
    void handleNotify(const char* notify, const char* fromAddr);

    // The event server's handler of the routes.
    static void onRequest(CHttpParser* request, std::string& reply, unsigned int flags,
                          Quelto::Tramnet::CSockAddrIPv4* peer);

    // The reply every push gets: an empty 200 with a Date line of asctime's form, its line feed included.
    static std::string replyText();

private:
    CHttpRtspEventCenter() = default;

    std::mutex m_mutex;  // guards the map; never held while a procedure runs
    std::map<std::string, std::shared_ptr<Entry>> m_handleMap;
};

}  // namespace RPC::HttpRtsp
