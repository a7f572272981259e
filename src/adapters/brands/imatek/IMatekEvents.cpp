#include <cerrno>
#include <climits>
#include <cstdlib>

#include "adapters/brands/imatek/IMatek.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CIMatekEventHandle";
constexpr uint32_t kPulseMs = 1000;

// The value of `key` in a pushed path: the first occurrence of its text from `from` on, as the camera's items
// are written name, "=", value and "&".
std::optional<std::string> pushItem(const std::string& path, std::string_view key, size_t from) {
    const size_t at = path.find(key, from);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t begin = at + key.size() + 1;
    const size_t end = path.find('&', at);
    if (end == std::string::npos || end < begin)
        return std::string();
    return path.substr(begin, end - begin);
}

unsigned long long numberOf(const std::string& text, int base) {
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, base);
    return errno == ERANGE ? ULLONG_MAX : value;
}

}  // namespace

std::optional<CIMatekEventHandle::Push> CIMatekEventHandle::parsePush(std::string_view pushed) {
    const std::string path = std::string(pushed) + "&";
    const size_t prefix = path.find(kPushPrefix);
    if (prefix == std::string::npos)
        return std::nullopt;
    const size_t from = prefix + std::string_view(kPushPrefix).size();
    const std::optional<std::string> zones = pushItem(path, "zonebit", from);
    if (!zones)
        return std::nullopt;
    Push push;
    if (numberOf(*zones, 16) != 0)
        push.code = "MoveDetection";
    if (const std::optional<std::string> channel = pushItem(path, "ch", from)) {
        const unsigned long long number = numberOf(*channel, 10);
        push.channel = number > INT_MAX ? 0 : static_cast<int>(number);
    }
    return push;
}

CIMatekEventHandle::CIMatekEventHandle(CHttpClient& http)
    : CEventHandle(http),
      m_pulses([this](const std::string& code, int index, Kit::Action action) { emit(code, index, action); }, kPulseMs,
               "IMatek_AlarmPulse") {
    setRepeatedAttachAnswer(false);
    // The camera gets no reply body: the server's not-found page answers each push.
    setSource(makeClosed<Kit::PushSource8181>(
        camera(), std::string(kPushPrefix) + "*",
        [this](const Kit::PushSource8181::Push& push) {
            const std::optional<Push> parsed = parsePush(push.uri);
            if (!parsed) {
                XL_LOG(kLogDebug, "CIMatekEventHandle: a push that is no motion notification\n");
                return std::string();
            }
            // A push without a zone bit set reports nothing.
            if (!parsed->code.empty())
                m_pulses.pulse(parsed->code, parsed->channel);
            return std::string();
        },
        [this](const std::string& localAddress) { return setUp(localAddress); }));
}

bool CIMatekEventHandle::setUp(const std::string& localAddress) {
    if (localAddress.empty()) {
        XL_LOG(kLogError, "CIMatekEventHandle: the camera cannot be reached, so it cannot be told where to push\n");
        return false;
    }
    Kit::Query notify("/nvc-cgi/admin/param.cgi?action=update&group=Event.Notify.http.h0&enable=yes&name=md&address=");
    notify.appendRaw(localAddress)
        .literal(
            "&port=8181&optionenable=yes&syntaxformat=1&syntax=/cgi-bin/test.cgi?action=query%26type=%25s%26info="
            "%25s");
    const Kit::Query rule("/nvc-cgi/admin/param.fcgi?action=update&group=Event.Rule.md&httpex=1&http=yes");
    if (!Kit::cgiCommand(camera(), notify, kWho) || !Kit::cgiCommand(camera(), rule, kWho)) {
        XL_LOG(kLogError, "CIMatekEventHandle::HttpAlarmSetup is failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
