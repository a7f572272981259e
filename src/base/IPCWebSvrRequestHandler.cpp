#include "base/IPCWebSvrRequestHandler.h"

#include <mutex>
#include <vector>

#include "base/Log.h"
#include "platform/runtime/LogLimiter.h"

namespace Quelto::IPCWebSvr {

namespace {

// Any peer can ask for a path that nothing serves.
Quelto::Bascor::CLogLimiter& g_unservedLines = *new Quelto::Bascor::CLogLimiter("CIPCWebSvr: requests of no handler");

constexpr std::string_view kNotFoundBody = "<html><body><h1>404 Not Found</h1></body></html>";

struct Entry {
    std::string pattern;
    IPCWebSvrHandler handler;
    void* userData;
};

// Event handles register from their own threads while connections look up on the reactor's.
struct HandlerTable {
    std::mutex mutex;
    std::vector<Entry> entries;
};

HandlerTable& table() {
    static HandlerTable* const instance = new HandlerTable;  // handlers may still be looked up while the process ends
    return *instance;
}

std::string notFoundPage() {
    return "HTTP/1.1 404 Not Found\r\nCONNECTION: close\r\nCONTENT-LENGTH: " + std::to_string(kNotFoundBody.size()) +
           "\r\nCONTENT-TYPE: text/html\r\n\r\n" + std::string(kNotFoundBody);
}

}  // namespace

// Greedy, going back to the last '*' on a mismatch: the same verdict as trying every tail for each star, in
// time bounded by the product of the lengths whatever the pattern.
bool matchPattern(std::string_view text, std::string_view pattern) {
    size_t t = 0, p = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

CIPCWebSvrRequestHandler::~CIPCWebSvrRequestHandler() = default;

void CIPCWebSvrRequestHandler::attachHandler(const char* pattern, IPCWebSvrHandler handler, void* userData) {
    std::string cut = pattern != nullptr ? pattern : "";
    if (cut.size() > kMaxPattern)
        cut.resize(kMaxPattern);
    HandlerTable& t = table();
    std::lock_guard lock(t.mutex);
    t.entries.push_back(Entry{std::move(cut), handler, userData});
}

std::string CIPCWebSvrRequestHandler::ProcessReq(Webtrel::CHttpParser& request) {
    const char* uri = request.GetURI();
    const std::string_view target = uri != nullptr ? uri : "";
    IPCWebSvrHandler handler = nullptr;
    void* userData = nullptr;
    {
        // The handler runs outside the lock, so that one which is slow holds up no registration.
        HandlerTable& t = table();
        std::lock_guard lock(t.mutex);
        for (const Entry& entry : t.entries) {
            if (matchPattern(target, entry.pattern)) {
                handler = entry.handler;
                userData = entry.userData;
                break;
            }
        }
    }
    std::string response;
    if (handler != nullptr)
        handler(&request, response, userData, &m_peer);
    else
        XL_LOG_LIMITED(g_unservedLines, m_peer.GetIpStr(),
                       XL_LOG(RPC::kLogError, "FileService Not Enabled, return error\n"));
    if (response.empty())
        response = notFoundPage();
    return response;
}

}  // namespace Quelto::IPCWebSvr
