/*
 * Answers the web server's requests through the handler table and reports connections that end
 * without a reply. The two halves run apart: the answering function is static and is handed to the
 * dispatch as a plain function, so it sees the request and the peer but no session, while the
 * reporting override works on the session itself. They share only the rate limiters, which are
 * keyed by the peer's address.
 */
#include "base/IPCWebSvrSession.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

#include "base/IPCWebSvr.h"
#include "base/Log.h"
#include "platform/runtime/LogLimiter.h"

namespace Quelto::IPCWebSvr {

namespace {

// What any peer can make the server say, from any address.
Quelto::Bascor::CLogLimiter& g_refusedLines =
    *new Quelto::Bascor::CLogLimiter("CIPCWebSvr: requests of a method not served");
Quelto::Bascor::CLogLimiter& g_unansweredLines =
    *new Quelto::Bascor::CLogLimiter("CIPCWebSvr: connections closed unanswered");

// Compares without regard to case, so "get" counts as GET. The size test comes first because
// std::equal takes its length from `a` alone, and the casts keep bytes above 127 from reaching
// tolower as negative values.
bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

CIPCWebSvrSession::CIPCWebSvrSession(Tramnet::CSockStream&& stream, const Tramnet::CSockAddrIPv4& peer,
                                     RPC::PushServerParts parts)
    : CPushSession(std::move(stream), peer, RPC::CHttpParser::kWebServer, std::move(parts)) {}

CIPCWebSvrSession::~CIPCWebSvrSession() = default;

std::string CIPCWebSvrSession::answer(RPC::CHttpParser& request, Tramnet::CSockAddrIPv4& peer) {
    const char* method = request.GetReqMethod();
    // The null test must stay in front: sameLetters would build a string_view from the pointer,
    // which is undefined for null.
    if (method == nullptr || (!sameLetters(method, "GET") && !sameLetters(method, "POST"))) {
        XL_LOG_LIMITED(g_refusedLines, peer.GetIpStr(), {
            if (method != nullptr)
                detail::report(__FILE__, __LINE__, "Unknow Method:%s\n", RPC::peerExcerpt(method).c_str());
            detail::report(__FILE__, __LINE__, "invalid request\n");
        });
        return {};
    }
    CIPCWebSvrRequestHandler handler;
    handler.setPeer(peer);
    std::string response = handler.ProcessReq(request);
    // Tested only after ProcessReq, so the handler has already received the document; just its
    // reply, or the 404 page, is dropped.
    if (request.headMadeUp())
        return {};  // a bare document pushed without a head expects no answer
    return response;
}

void CIPCWebSvrSession::report(Ending ending, int error) {
    // Leaves before admit, so that a connection ended by a limit does not count against the
    // limiter of unanswered ones.
    if (ending == Ending::limited)
        return reportLimitMet("CIPCWebSvr");
    const auto verdict = g_unansweredLines.admit(peer().GetIpStr());
    if (!verdict)
        return;
    switch (ending) {
        case Ending::silent:
        case Ending::deadline:
            detail::report(__FILE__, __LINE__, "CIPCWebSvrSession::handle_input_timeout \n");
            break;
        case Ending::malformed:
            detail::report(__FILE__, __LINE__, "Http parser error, status:%d \n",
                           static_cast<int>(Webtrel::HttpParseStatus::error));
            break;
        case Ending::readFailed:
            detail::report(__FILE__, __LINE__, "recv error %s\n",
                           std::error_code(error, std::generic_category()).message().c_str());
            break;
        case Ending::putFailed:
            // For this ending `error` carries the length of the response, not an errno value as it
            // does for readFailed.
            detail::report(__FILE__, __LINE__, "m_sender->Put failed, should not happend. response_len:%d \n", error);
            break;
        case Ending::limited:
            break;
    }
    verdict.tell(__FILE__, __LINE__, __PRETTY_FUNCTION__);
}

}  // namespace Quelto::IPCWebSvr
