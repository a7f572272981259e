#include "adapters/brands/cpknc/CPKNC.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"
#include "platform/runtime/NoThrow.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CCPKNCEventHandle";
constexpr uint16_t kReportPort = 80;

}  // namespace

CCPKNCEventHandle::CCPKNCEventHandle(CHttpClient& http)
    : CEventHandle(http),
      m_pulse([this](const std::string& code, int index, Kit::Action action) { emit(code, index, action); }, kPulseMs,
              "CPKNC_AlarmPulse") {
    Kit::HeldConnectionSource::Hooks hooks;
    hooks.request = [this](const std::optional<Kit::Challenge>&) {
        return std::string("GET ") + kReportUri + " HTTP/1.1\r\nHost: " + camera().authority(kReportPort) + "\r\n\r\n";
    };
    hooks.onData = [this](std::string& buffer) { onData(buffer); };
    setSource(makeClosed<Kit::HeldConnectionSource>(camera(), "CPKNC_IPCAlarmTime", Kit::Timing{1000, 3000, 3500},
                                                    std::move(hooks), kReportPort));
    setRepeatedAttachAnswer(false);
}

bool CCPKNCEventHandle::attach(const EventProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CCPKNCEventHandle::attach", false, [&] {
        XL_LOG(kLogDebug, "CCPKNCEventHandle::attaching! \n");
        // The window is added once, when the reports begin.
        if (!isOpen())
            HttpAlarmSetup();
        return CEventHandle::attach(proc);
    });
}

void CCPKNCEventHandle::HttpAlarmSetup() {
    // The camera may have its window already: neither answer decides.
    if (!Kit::cgiCommand(
            camera(), Kit::Query("/asp/config.cgi?action=add&group=Motion&template=Motion&random=0.06259255226011251"),
            kWho, Kit::ReplyPolicy::ok))
        XL_LOG(kLogError, "Send httpParserFirstStep Alarm err! \n");
    if (!Kit::cgiCommand(
            camera(),
            Kit::Query("/config.cgi?action=update&random=0.7510622034581034&Motion.M0.Left=1&Motion.M0.Top=1"
                       "&Motion.M0.Right=8750&Motion.M0.Bottom=8666&Motion.M0.Name=DefaultWindow"
                       "&Motion.M0.Sensitivity=90&Motion.M0.ObjectSize=15&Motion.M0.WindowType=include"),
            kWho, Kit::ReplyPolicy::ok))
        XL_LOG(kLogError, "Send httpParserSecondStep Alarm err! \n");
}

bool CCPKNCEventHandle::isMotionAlarm(std::string_view text) {
    const Kit::KeyValueReader reader(text, {.separator = "=", .terminator = ";", .endOfTextEndsValue = false});
    for (const std::string& level : reader.values("level")) {
        const auto value = Kit::leadingNumber(level);
        if (value && *value > 25)
            return true;
    }
    return false;
}

void CCPKNCEventHandle::onData(std::string& buffer) {
    // What one tick read is one burst: several levels above 25 in it are one event.
    const size_t end = buffer.rfind(';');
    if (end == std::string::npos)
        return;
    const std::string burst = buffer.substr(0, end + 1);
    buffer.erase(0, end + 1);
    if (isMotionAlarm(burst))
        m_pulse.pulse("MoveDetection", 0);
}

}  // namespace RPC::HttpRtsp
