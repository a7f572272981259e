#include <cstdlib>

#include "adapters/brands/axis/AXIS.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kBoundary = "--axismdb";
constexpr int kHitsForMotion = 3;

// The value after `word` and its "=", up to the next ";", with the word found whole from `from` on; nothing
// when either is missing. Also gives where the next search starts.
std::optional<std::pair<int, size_t>> valueAfter(std::string_view text, std::string_view word, size_t from) {
    const size_t at = Kit::KeyValueReader::findWhole(text, word, from);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t end = text.find(';', at);
    if (end == std::string_view::npos)
        return std::nullopt;
    const size_t begin = at + word.size() + 1;
    const std::string value = begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
    return std::pair{std::atoi(value.c_str()), at + 1};
}

}  // namespace

CAXISEventHandle::CAXISEventHandle(CHttpClient& http)
    : CEventHandle(http),
      m_reporter([this](const std::string& code, int index, Kit::Action action) { emit(code, index, action); }) {
    setRepeatedAttachAnswer(false);
    Kit::HeldConnectionSource::Hooks hooks;
    hooks.request = [this](const std::optional<Kit::Challenge>& challenge) { return request(challenge); };
    hooks.onData = [this](std::string& buffer) { onData(buffer); };
    setSource(makeClosed<Kit::HeldConnectionSource>(camera(), "AXIS_IPCAlarmTime",
                                                    Kit::Timing{.delayMs = 1000, .periodMs = 800, .timeoutMs = 5000},
                                                    std::move(hooks)));
}

CAXISEventHandle::~CAXISEventHandle() { setSource(nullptr); }

bool CAXISEventHandle::reportsMotion(std::string_view text) {
    int hits = 0;
    size_t position = 0;
    while (position < text.size()) {
        const auto level = valueAfter(text, "level", position);
        if (!level)
            return false;
        const auto threshold = valueAfter(text, "threshold", level->second);
        if (!threshold)
            return false;
        position = threshold->second;
        if (level->first >= threshold->first && ++hits >= kHitsForMotion)
            return true;
    }
    return false;
}

std::string CAXISEventHandle::request(const std::optional<Kit::Challenge>& challenge) const {
    std::string text = std::string("GET ") + kMotionUri + " HTTP/1.1\r\nHost: " + camera().authority() + "\r\n";
    if (challenge && challenge->digest)
        text += Kit::heldDigestAuthorization(camera(), *challenge, "GET", kMotionUri) + "\r\n";
    return text + "\r\n";
}

void CAXISEventHandle::onData(std::string& buffer) {
    // Everything one tick has read is judged at once, as the camera's levels are counted per read.
    if (buffer.find(kBoundary) != std::string::npos)
        m_reporter.report("VideoMotion", 0, reportsMotion(buffer));
    buffer.clear();
}

}  // namespace RPC::HttpRtsp
