#include "adapters/kit/DirectCgi.h"

#include "base/Log.h"
#include "base/RPCHttpClient.h"
#include "xenolink/Packet.h"

namespace RPC::HttpRtsp::Kit {

namespace {

bool isHeaderText(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

}  // namespace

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
    if (!request.headers.empty()) {
        std::string lines;
        for (const auto& [name, value] : request.headers) {
            if (name.empty() || !isHeaderText(name) || name.find(':') != std::string::npos || !isHeaderText(value))
                return fail("refused to send (a header holds a line end or another control character):");
            lines.append(name).append(": ").append(value).append("\r\n");
        }
        client.setExtraHead(std::move(lines));
    }
    if (!client.sendRequest())
        return fail("httpTest.sendRequest() return false for");
    HttpHeadInfo head;
    Quelto::Memory::CPacket body;
    client.getResponse(head, body);
    CgiReply reply;
    reply.status = head.httpRspCode;
    reply.statusText = head.statusText;
    // The head record keeps the blank after the colon.
    if (!head.setCookie.empty())
        reply.headers.emplace_back("Set-Cookie", head.setCookie.substr(head.setCookie.front() == ' ' ? 1 : 0));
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
