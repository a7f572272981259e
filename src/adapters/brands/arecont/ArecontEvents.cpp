#include "adapters/brands/arecont/Arecont.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kCode = "MoveDetection";
constexpr const char* kNoMotion = "no motion";
// The least length of a report of motion (the camera's motion grid).
constexpr size_t kMotionReportLength = 192;

}  // namespace

CArecontEventHandle::CArecontEventHandle(CHttpClient& http)
    : CEventHandle(http),
      m_reporter([this](const std::string& code, int index, Kit::Action action) { emit(code, index, action); }) {
    setRepeatedAttachAnswer(false);
    setSource(makeClosed<Kit::PollSource>(
        "Arecont_IPCAlarmTime", Kit::Timing{.delayMs = 1000, .periodMs = 5000, .timeoutMs = 3500}, [this] { poll(); }));
}

CArecontEventHandle::~CArecontEventHandle() { setSource(nullptr); }

std::optional<bool> CArecontEventHandle::judge(const std::string& body) {
    const size_t at = Kit::KeyValueReader::findWhole(body, "mdresult");
    if (at == std::string::npos)
        return std::nullopt;
    // The value is the rest of the body after "mdresult=", as received.
    const size_t begin = at + 9;
    const std::string value = begin < body.size() ? body.substr(begin) : std::string();
    std::string_view bare = value;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r'))
        bare.remove_suffix(1);
    if (bare == kNoMotion)
        return false;
    if (value.size() >= kMotionReportLength)
        return true;
    return std::nullopt;
}

void CArecontEventHandle::poll() {
    const auto reply = Kit::cgiCall(camera(), Kit::Query("/get?mdresult"), "CArecontEventHandle", Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "EventManagerClient::getAlarmInfo Send URL err!\n");
        return;
    }
    if (const std::optional<bool> motion = judge(reply->body))
        m_reporter.report(kCode, 0, *motion);
}

}  // namespace RPC::HttpRtsp
