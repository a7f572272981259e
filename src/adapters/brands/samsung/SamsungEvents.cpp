#include <algorithm>

#include "adapters/brands/samsung/Samsung.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"
#include "base/Url.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CSamsungEventHandle";
constexpr const char* kMotion = "motion";
// The inputs a camera reports, in the order the host knows them; each keeps its own state, and all are
// reported as "AlarmLocal" with index 0.
constexpr const char* kInputs[] = {"IO00", "IO01", "IO02", "IO03", "IO04"};

}  // namespace

CSamsungEventHandle::CSamsungEventHandle(CHttpClient& http)
    : CEventHandle(http), m_reporter([this](const std::string& key, int, Kit::Action action) {
          emit(key == kMotion ? "MotionDetect" : "AlarmLocal", 0, action);
      }) {
    setRepeatedAttachAnswer(false);
    setSource(makeClosed<Kit::PollSource>(
        "Samsung_IPCAlarmTime", Kit::Timing{.delayMs = 1000, .periodMs = 3000, .timeoutMs = 3500}, [this] { poll(); }));
}

std::optional<bool> CSamsungEventHandle::motionLevel(const std::string& body) {
    // The camera's reply is judged by its letters, wherever they stand.
    if (body.find(kMotion) == std::string::npos)
        return std::nullopt;
    if (body.find('L') != std::string::npos)
        return false;
    if (body.find('H') != std::string::npos)
        return true;
    return std::nullopt;
}

std::vector<std::pair<int, bool>> CSamsungEventHandle::inputLevels(const std::string& body) {
    std::string text = body;
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    const Kit::KeyValueReader reader(text, {.separator = "=", .terminator = "\n"});
    std::vector<std::pair<int, bool>> levels;
    for (int k = 0; k < static_cast<int>(std::size(kInputs)); ++k) {
        const std::optional<std::string> value = reader.value(kInputs[k]);
        if (value == "H" || value == "L")
            levels.emplace_back(k, *value == "H");
    }
    return levels;
}

std::optional<std::string> CSamsungEventHandle::check(const char* first, const char* second, const char* what) const {
    for (const char* path : {first, second}) {
        const auto reply = Kit::cgiCall(camera(), Kit::Query(path), kWho, Kit::ReplyPolicy::ok);
        if (!reply)
            continue;
        if (reply->body.empty()) {
            XL_LOG(kLogError, "httpParser GetContent=NULL \n");
            continue;
        }
        if (reply->body == "NG") {
            XL_LOG(kLogError, "sendGetRequest return false! NG \n");
            continue;
        }
        return reply->body;
    }
    XL_LOG(kLogError, "send http request about check status of %s failed\n", what);
    return std::nullopt;
}

void CSamsungEventHandle::poll() {
    if (const auto body = check("/cgi-bin/control.cgi?msubmenu=motion&action=check",
                                "/cgi-bin/motion?submenu=motion&action=check", "motion")) {
        if (const std::optional<bool> level = motionLevel(*body))
            m_reporter.report(kMotion, 0, *level);
        else
            XL_LOG(kLogError, "AlarmMsgPrase failure http respone is:%s\n", RPC::bodyForLog(*body).c_str());
    }
    if (const auto body = check("/cgi-bin/control.cgi?msubmenu=input&action=check",
                                "/cgi-bin/io?submenu=input&action=check", "InputAlarm")) {
        const auto levels = inputLevels(*body);
        if (levels.empty())
            XL_LOG(kLogError, "HttpMsg Parser failed!\n");
        for (const auto& [input, active] : levels)
            m_reporter.report(kInputs[input], 0, active);
    }
}

}  // namespace RPC::HttpRtsp
