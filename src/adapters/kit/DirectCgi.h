// CGI calls that go over a connection of their own rather than the camera's shared HTTP client: for cameras
// whose requests must not wait behind each other's, or that want a shorter wait than the shared client's. The
// query, its log text and the reply policies are those of Cgi.h.
//
//     const auto reply = Kit::directCall(camera, Kit::Query("/ptz.cgi?zoom=1"), "CXvisionPtzCtrl",
//                                        Kit::ReplyPolicy::ok, {.timeoutMs = 1000});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/kit/Cgi.h"

namespace RPC::HttpRtsp::Kit {

struct DirectRequest {
    int64_t timeoutMs = 5000;
    std::string contentType = "text/xml; charset=utf-8";
    // Header lines beside the client's own (a session cookie). A name or value with a line end or another
    // control character is refused: nothing is sent then.
    std::vector<std::pair<std::string, std::string>> headers{};
};

// A GET of the query on a new connection to the camera's address and port; a 401 is answered with the
// camera's credentials. Nothing is sent for an invalid query. The reply's headers hold its "Set-Cookie", where
// it has one. A failure is logged once with `who` and the
// query's log text, and answers nothing.
std::optional<CgiReply> directCall(const Camera& camera, const Query& query, std::string_view who,
                                   ReplyPolicy policy = ReplyPolicy::success, const DirectRequest& request = {});

}  // namespace RPC::HttpRtsp::Kit
