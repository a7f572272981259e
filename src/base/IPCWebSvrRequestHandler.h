// The embedded web server's table of URI patterns and their handlers, shared by every connection of the
// process, and the search through it for each request.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/HttpParser.h"
#include "platform/net/SockAddrIPv4.h"

namespace Quelto::IPCWebSvr {

// Answers one request: sets `response` to a complete HTTP reply, head and body, or leaves it empty for the
// 404 page. Runs on the web server's thread, one request at a time.
using IPCWebSvrHandler = void (*)(Webtrel::CHttpParser* request, std::string& response, void* userData,
                                  Tramnet::CSockAddrIPv4* peer);

// Whether the whole of `text` matches `pattern`, where '*' stands for any run of characters, none included,
// and every other character for itself (letter case counts).
bool matchPattern(std::string_view text, std::string_view pattern);

class CIPCWebSvrRequestHandler {
public:
    static constexpr size_t kMaxPattern = 511;

    virtual ~CIPCWebSvrRequestHandler();

    // Appends an entry, the pattern cut to kMaxPattern characters. Entries are never removed; for each request
    // the first one in registration order whose pattern matches its URI answers it.
    static void attachHandler(const char* pattern, IPCWebSvrHandler handler, void* userData);

    void setPeer(const Tramnet::CSockAddrIPv4& peer) { m_peer = peer; }

    // The reply to `request`: what its handler answered, else the 404 page.
    std::string ProcessReq(Webtrel::CHttpParser& request);

private:
    Tramnet::CSockAddrIPv4 m_peer;
};

}  // namespace Quelto::IPCWebSvr
