#include "adapters/brands/xvision/Xvision.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kBoundary = "--ipcammdb";
constexpr long long kMotionLevel = 5;  // levels above it are motion

}  // namespace

CXvisionEventHandle::CXvisionEventHandle(CHttpClient& http)
    : CEventHandle(http),
      m_reporter([this](const std::string& code, int index, Kit::Action action) { emit(code, index, action); }) {
    setRepeatedAttachAnswer(false);
    Kit::HeldConnectionSource::Hooks hooks;
    hooks.request = [this](const std::optional<Kit::Challenge>& challenge) { return request(challenge); };
    hooks.onData = [this](std::string& buffer) { onData(buffer); };
    // On the camera's HTTP port, like every other request to it.
    setSource(makeClosed<Kit::HeldConnectionSource>(camera(), "Xvision_IPCAlarmTime",
                                                    Kit::Timing{.delayMs = 1000, .periodMs = 3000, .timeoutMs = 3500},
                                                    std::move(hooks)));
}

bool CXvisionEventHandle::reportsMotion(std::string_view text) {
    // "level=12;" records; one that the read cut before its ";" waits for no one and is not judged.
    const Kit::KeyValueReader reader(text, {.separator = "=", .terminator = ";", .endOfTextEndsValue = false});
    for (const std::string& level : reader.values("level"))
        if (Kit::leadingNumber(level).value_or(0) > kMotionLevel)
            return true;
    return false;
}

std::string CXvisionEventHandle::request(const std::optional<Kit::Challenge>& challenge) const {
    std::string text = std::string("GET ") + kMotionUri + " HTTP/1.1\r\nHost: " + camera().authority() + "\r\n";
    if (challenge) {
        XL_LOG(kLogError, "response_info.find 401 Unauthorized\n");
        const std::string line = Kit::heldDigestAuthorization(camera(), *challenge, "GET", kMotionUri);
        if (!line.empty())
            text += line + "\r\n";
    }
    return text + "\r\n";
}

void CXvisionEventHandle::onData(std::string& buffer) {
    // Everything that arrived since the last tick is judged at once.
    if (buffer.find(kBoundary) != std::string::npos)
        m_reporter.report("MoveDetection", 0, reportsMotion(buffer));
    buffer.clear();
}

}  // namespace RPC::HttpRtsp
