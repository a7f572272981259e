#include "adapters/brands/Brands.h"
#include "adapters/brands/dynacolor/Dynacolor.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/CpkncFamily.h"
#include "base/HttpClient.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CDynacolorEventHandle";
// The client's time-out while the camera takes the set-up, kept afterwards for every user of the client.
constexpr uint64_t kSetUpTimeoutUs = 8000000;

}  // namespace

CDynacolorEventHandle::CDynacolorEventHandle(CHttpClient& http)
    : CEventHandle(http),
      m_pulse(
          [this](const std::string& code, int index, Kit::Action action) {
              // The host is handed a null value as data and extra, as these pushes carry none.
              static const Json::Value kNothing;
              notify(code, index, action, &kNothing, &kNothing);
          },
          kPulseMs, "Dynacolor_AlarmPulse") {
    setSource(makeClosed<Kit::PushSource8686>(
        camera(), "Dynacolor", [this](const std::string& uri) { AlarmHandle(uri); },
        [this](const std::string& localAddress) { return HttpAlarmSetup(localAddress); }));
    // A detach of a procedure that was never attached has nothing to undo.
    setStrayDetachAnswer(true);
}

bool CDynacolorEventHandle::HttpAlarmSetup(const std::string& localAddress) {
    XL_LOG(kLogInfo, "CDynacolorEventHandle::HttpAlarmSetup()!!!\n");
    if (localAddress.empty()) {
        XL_LOG(kLogError, "m_localIp empty ipc info [%s:%d]\n", camera().address().c_str(), camera().port());
        return false;
    }
    Kit::Query query("/cgi-bin/admin/param.cgi?action=update");
    query.literal("&EventServers.HTTP.H0.Address=")
        .appendRaw(localAddress)
        .literal(
            ":8686&Event.E1.Actions.A8.Enabled=yes&Event.E1.Actions.A8.Server=H0"
            "&Event.E1.Actions.A8.CustomParams=DYNA_MT_SIG_")
        .appendRaw(camera().address());
    camera().http().setTimeout(kSetUpTimeoutUs);
    // A camera that was set up before still pushes, so the reply does not decide.
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::anyStatus))
        XL_LOG(kLogError, "m_httpClient downLoad failed or timeout! strSetAlmParmUrl%s\n", query.logText().c_str());
    return true;
}

void CDynacolorEventHandle::AlarmHandle(const std::string& uri) {
    XL_LOG(kLogInfo, "AlarmHandle  strReporter[%s],ipc[%s]\n", RPC::peerExcerpt(uri).c_str(),
           camera().address().c_str());
    m_pulse.pulse("MoveDetection", 0);
}

const Kit::BrandRow& dynacolorBrand() {
    static const Kit::BrandRow row{.name = "Dynacolor",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CCPKNCMediaSession>,
                                   .ptz = Kit::ptzOf<CCPKNCPtzCtrl>,
                                   .events = Kit::eventsOf<CDynacolorEventHandle>,
                                   .pushesTo8686 = true,
                                   .config = Kit::configOf<CDynacolorConfigOprManager>,
                                   .murrel = Kit::murrelOf<CDynacolorDeviceCtrlManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
