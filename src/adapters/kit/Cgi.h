// CGI calls: a request target built in order with its secrets marked, sent through the camera's HTTP client,
// and judged by a reply policy. Log lines show the target with every secret as "***".
//
//     Kit::Query query("/axis-cgi/param.cgi");
//     query.add("action", "update").add("Image.I0.Text.String", title);
//     if (!Kit::cgiCommand(camera, query, "CAXISConfigOprManager"))
//         return false;
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/kit/Camera.h"

namespace RPC::HttpRtsp::Kit {

class Query {
public:
    // `path` is the brand's own text and goes as written ("/cgi-bin/admin/param.cgi").
    explicit Query(std::string path);

    // "key=value" after "?" or "&". The value is percent-encoded where it holds anything but letters, digits
    // and "-._~,:*/", so that no "&", "#" or "=" in it changes what the query means.
    Query& add(std::string_view key, std::string_view value);
    Query& add(std::string_view key, long long value);
    // Encoded like add, and shown as "***" in log lines.
    Query& addSecret(std::string_view key, std::string_view value);
    // The brand's own text appended as it is ("&&", a trailing "&", "?action=list"): never host data.
    Query& literal(std::string_view text);
    // Host data appended raw; blanks and control characters make the query invalid, and it is then never
    // sent. `secret` hides it in log lines.
    Query& appendRaw(std::string_view text, bool secret = false);

    bool valid() const { return m_valid; }
    // The request target as sent.
    const std::string& target() const { return m_target; }
    // The target as log lines show it: the secrets hidden, bounded and escaped.
    std::string logText() const;

private:
    void separator();

    std::string m_target;
    std::vector<std::pair<size_t, size_t>> m_secrets;  // offset and length in m_target
    bool m_valid = true;
};

// What a reply must be for the call to count.
enum class ReplyPolicy {
    anyStatus,  // any reply: for side requests whose status a brand ignores
    success,    // a status from 200 to 299
    ok,         // exactly 200, where the brand demands it
};

struct CgiReply {
    int status = 0;
    std::string statusText;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name in any letter case; empty when absent.
    std::string header(std::string_view name) const;
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

struct CgiRequest {
    enum class Method { get, post };
    Method method = Method::get;
    std::vector<std::pair<std::string, std::string>> headers{};  // beside the client's own Host header
    std::string body{};
    std::string contentType{};
};

// Sends the query and answers the reply when it passes the policy. Nothing is sent for an invalid query, nor
// for a header that the message refuses (a line end in its value would start a header of its own). A
// failure is logged once, with `who` (the brand class) and the query's log text, and answers nothing.
std::optional<CgiReply> cgiCall(const Camera& camera, const Query& query, std::string_view who,
                                ReplyPolicy policy = ReplyPolicy::success, const CgiRequest& request = {});
// The same, for callers that need only the verdict.
bool cgiCommand(const Camera& camera, const Query& query, std::string_view who,
                ReplyPolicy policy = ReplyPolicy::success, const CgiRequest& request = {});

// Percent-encoding of a value for a query (RFC 3986, 2.1); `keep` lists the characters left as they are beside
// letters, digits and "-._~".
std::string percentEncode(std::string_view text, std::string_view keep = ",:*/");
// True when `text` may go raw into a request target: no blank and no control character.
bool isRawSafe(std::string_view text);

// The characters that a brand's stream path puts after a user name or a password to separate it from what
// follows: "&" in "...&user=U&password=P".
struct PathSeparators {
    std::string_view user;
    std::string_view password;
};
// Whether the camera's user name and password may go raw into a stream path, for cameras that read them there
// as they stand: neither may hold a blank or a control character, any of "/?#", which end the path or begin a
// query or a fragment, or any of the brand's separators. False, with a log line naming `who`, otherwise:
// a request that meant something else would be worse than none.
bool credentialsFitPath(const Camera& camera, std::string_view who, PathSeparators separators = {});

}  // namespace RPC::HttpRtsp::Kit
