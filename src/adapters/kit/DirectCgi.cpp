#include "adapters/kit/DirectCgi.h"

#include "base/Log.h"
#include "base/RPCHttpClient.h"
#include "xenolink/Packet.h"

namespace RPC::HttpRtsp::Kit {

std::optional<CgiReply> directCall(const Camera& camera, const Query& query, std::string_view who, ReplyPolicy policy,
                                   const DirectRequest& request) {
    const std::string shown = query.logText();
    const auto fail = [&](const char* what) {
        XL_LOG(kLogError, "%.*s: %s %s\n", static_cast<int>(who.size()), who.data(), what, shown.c_str());
        return std::nullopt;
    };
    if (!query.valid())
        return fail("refused to send (a raw value holds blanks or control characters):");
    CRPCHttpClient client(camera.server());
    client.setHttpVersion(1);
    client.setHttpMethod(CRPCHttpClient::kGet);
    client.setTimeout(request.timeoutMs);
    if (!client.setRequestUri(query.target().c_str()))
        return fail("refused to send (the request target is too long or holds blanks):");
    client.setContentType(request.contentType.c_str());
    if (!client.sendRequest())
        return fail("httpTest.sendRequest() return false for");
    HttpHeadInfo head;
    Quelto::Memory::CPacket body;
    client.getResponse(head, body);
    CgiReply reply;
    reply.status = head.httpRspCode;
    if (body.size() > 0) {
        // The packet ends with the zero byte that getResponse adds.
        const auto* bytes = reinterpret_cast<const char*>(body.getBuffer());
        reply.body.assign(bytes, body.size() - 1);
    }
    const bool passes = policy == ReplyPolicy::anyStatus || (policy == ReplyPolicy::success && reply.isSuccess()) ||
                        (policy == ReplyPolicy::ok && reply.status == 200);
    if (!passes) {
        XL_LOG(kLogError, "%.*s: Http request is failed,httpRspCode:%d for %s\n", static_cast<int>(who.size()),
               who.data(), reply.status, shown.c_str());
        return std::nullopt;
    }
    return reply;
}

}  // namespace RPC::HttpRtsp::Kit
