#include "adapters/brands/airlive/Airlive.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"
#include "platform/http/HttpAuthentication.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kCode = "MoveDetection";
constexpr const char* kMegapixelUri = "/motion/motiondata.cgi";
constexpr const char* kVgaUri = "/cgi-bin/admin/detection?type=motion&group=1,2,3";
// How long a report of motion lasts.
constexpr uint32_t kPulseMs = 1000;
// The longest unfinished record kept for the next read: one read of the camera's.
constexpr size_t kMaxTail = 2048;

}  // namespace

CAirliveEventHandle::CAirliveEventHandle(CHttpClient& http)
    : CEventHandle(http),
      m_reporter([this](const std::string& code, int index, Kit::Action action) { emit(code, index, action); },
                 kPulseMs, "Airlive_AlarmPulse") {
    setRepeatedAttachAnswer(false);
    Kit::HeldConnectionSource::Hooks hooks;
    hooks.request = [this](const std::optional<Kit::Challenge>& challenge) { return request(challenge); };
    hooks.onData = [this](std::string& buffer) { onData(buffer); };
    hooks.silentTickIsLost = true;
    setSource(makeClosed<Kit::HeldConnectionSource>(camera(), "Airlive_IPCAlarmTime",
                                                    Kit::Timing{.delayMs = 1000, .periodMs = 3000, .timeoutMs = 3500},
                                                    std::move(hooks)));
}

CAirliveEventHandle::~CAirliveEventHandle() { setSource(nullptr); }

bool CAirliveEventHandle::reportsMotion(std::string_view text, int requestMode) {
    const int threshold = requestMode == 1 ? 5 : requestMode == 2 ? 500 : 10;
    const Kit::KeyValueReader reader(text, {.terminator = ";", .endOfTextEndsValue = false});
    for (const std::string& level : reader.values("level"))
        if (Kit::leadingNumber(level).value_or(0) > threshold)
            return true;
    return false;
}

std::string CAirliveEventHandle::request(const std::optional<Kit::Challenge>& challenge) {
    const Airlive::Dialect dialect = Airlive::dialectOf(camera());
    XL_LOG(kLogInfo, "CAirliveEventHandle::tcpSendAlarm: Protocol=%s\n",
           dialect == Airlive::Dialect::megapixel ? Airlive::kMegapixel
           : dialect == Airlive::Dialect::vga     ? Airlive::kVga
                                                  : "NONE");
    if (dialect == Airlive::Dialect::none) {
        XL_LOG(kLogError, "err, CAirliveEventHandle::tcpSendAlarm is error\n");
        return {};
    }
    const char* uri = dialect == Airlive::Dialect::megapixel ? kMegapixelUri : kVgaUri;
    std::string text = std::string("GET ") + uri + " HTTP/1.1\r\nHost: " + camera().authority() + "\r\n";
    if (challenge && challenge->digest)
        text += Kit::heldDigestAuthorization(camera(), *challenge, "GET", uri) + "\r\n";
    else if (dialect == Airlive::Dialect::vga)
        text += "Authorization: " + Quelto::Webtrel::basicCredentials(camera().user(), camera().password()) + "\r\n";
    m_requestMode = dialect == Airlive::Dialect::megapixel ? 1 : 2;
    return text + "\r\n";
}

bool CAirliveEventHandle::takeRecords(std::string& buffer, int requestMode) {
    const bool motion = buffer.find("level") != std::string::npos && reportsMotion(buffer, requestMode);
    // A level that the read cut off waits for the rest of its record; a tail that never ends one is dropped.
    const size_t judged = buffer.rfind(';');
    if (judged != std::string::npos)
        buffer.erase(0, judged + 1);
    if (buffer.size() > kMaxTail)
        buffer.clear();
    return motion;
}

void CAirliveEventHandle::onData(std::string& buffer) {
    if (takeRecords(buffer, m_requestMode))
        m_reporter.pulse(kCode, 0);
}

}  // namespace RPC::HttpRtsp
