#include "adapters/brands/watchnet/Watchnet.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CWatchnetEventHandle";

}  // namespace

CWatchnetEventHandle::CWatchnetEventHandle(CHttpClient& http)
    : CEventHandle(http),
      m_pulse([this](const std::string& code, int index, Kit::Action action) { emit(code, index, action); }, kPulseMs,
              "Watchnet_AlarmPulse") {
    setRepeatedAttachAnswer(false);
    setSource(makeClosed<Kit::PushSource8181>(
        camera(), kReportPath,
        [this](const Kit::PushSource8181::Push& push) {
            if (isMotionPush(push.uri))
                m_pulse.pulse("MoveDetection", 0);
            return std::string();  // the server's 404 page, which the cameras have always had
        },
        [this](const std::string& localAddress) { return HttpAlarmSetup(localAddress); }));
}

bool CWatchnetEventHandle::isMotionPush(std::string_view uri) {
    // The report path's asterisks may come back as they were sent.
    std::string text(uri);
    if (const size_t first = text.find('*'); first != std::string::npos)
        text.erase(first, text.rfind('*') - first + 1);
    // A plain search: once the asterisks are gone, the key may follow the path directly.
    const size_t key = text.find("Message");
    return key != std::string::npos && text.compare(key + 7, 8, "=motion,") == 0;
}

bool CWatchnetEventHandle::HttpAlarmSetup(const std::string& localAddress) {
    XL_LOG(kLogInfo, "CWatchnetEventHandle::HttpAlarmSetup()!!!\n");
    Kit::Query query("/MotionDetectionHttpNotify.cgi?M_NotifyEn=1&HttpUrl=http://");
    query.appendRaw(localAddress).literal(":8181").literal(kReportPath);
    // The camera may keep a push setting of before: its answer does not decide.
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::anyStatus))
        XL_LOG(kLogError, "m_httpClient downLoad failed or timeout! strSetAlmParmUrl%s\n", query.logText().c_str());
    XL_LOG(kLogWarning, "SetWebServerCallback::Url:%s\n", kReportPath);
    return true;
}

}  // namespace RPC::HttpRtsp
