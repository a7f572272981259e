#include "adapters/brands/jvc/JVC.h"
#include "adapters/kit/AlarmSources.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CJVCEventHandle";

// The pushes of the camera through the event centre, and application event 1 switched off again when they are
// no longer wanted. The input events stay programmed: the camera has always been left so.
class JvcPushSource final : public Kit::PushSource8686 {
public:
    JvcPushSource(Kit::Camera camera, std::function<bool(const std::string&)> setUp)
        : PushSource8686(
              camera, "JVC",
              [address = camera.address()](const std::string&) {
                  // The centre routes by the sender's address, so the sender is the camera.
                  XL_LOG(kLogInfo, "AlarmHandle  strReporter[%s],ipc[%s]\n", address.c_str(), address.c_str());
              },
              std::move(setUp)),
          m_camera(camera) {}

    void close() override {
        if (Kit::cgiCommand(m_camera, Kit::Query("/api/param?application.event(1).status=off"), kWho,
                            Kit::ReplyPolicy::anyStatus))
            XL_LOG(kLogInfo, "using [m_httpClient.downLoad] to stop alarm notification success\n");
        PushSource8686::close();
    }

private:
    Kit::Camera m_camera;

    XL_CLOSED_BY_DELETE(JvcPushSource) = default;
};

// Application event `n`: on, a TCP notification to port 8686 under `path`, on `trigger`.
std::string applicationEvent(int n, const std::string& localAddress, const char* path, const char* trigger) {
    const std::string event = "application.event(" + std::to_string(n) + ")";
    return event + ".status=on&" + event + ".action=tcpto/" + localAddress + "/8686/none/" + path + "&" + event +
           ".trigger=" + trigger + "&" + event + ".status=restart";
}

// The requests that program the camera to push to `localAddress`: motion first, then the inputs.
std::string motionTarget(const std::string& localAddress) {
    return "/api/param?camera.detection.status=on&camera.detection.level=80&camera.detection.area="
           "FE3FFF9FFFCFFFE7FFF3FFF9FFFC7FFE3F&camera.status=save&" +
           applicationEvent(1, localAddress, "jvc-cgi-bin/Alarm", "v1");
}

std::vector<std::string> inputTargets(const std::string& localAddress) {
    // The camera has always been sent "&&" after the first status; it takes it.
    const auto pair = [&](int n, const char* firstPath, const char* firstTrigger, const char* secondPath,
                          const char* secondTrigger) {
        std::string first = applicationEvent(n, localAddress, firstPath, firstTrigger);
        first.insert(first.find('&'), "&");
        return "/api/param?" + first + "&" + applicationEvent(n + 1, localAddress, secondPath, secondTrigger);
    };
    return {pair(2, "jvc-cgi-bin-io-make1/Alarm", "m1", "jvc-cgi-bin-io-make2/Alarm", "m2"),
            pair(4, "jvc-cgi-bin-io-break1/Alarm", "b1", "jvc-cgi-bin-io-break2/Alarm", "b2")};
}

}  // namespace

CJVCEventHandle::CJVCEventHandle(CHttpClient& http) : CEventHandle(http) {
    setStrayDetachAnswer(true);
    setSource(makeClosed<JvcPushSource>(camera(), [this](const std::string& local) { return setUp(local); }));
}

bool CJVCEventHandle::setUp(const std::string& localAddress) {
    if (localAddress.empty() || !Kit::isRawSafe(localAddress)) {
        XL_LOG(kLogError, "m_localIp empty ipc info [%s:%d]\n", camera().address().c_str(), camera().port());
        XL_LOG(kLogError, "CJVCEventHandle::HttpAlarmSetup is failed\n");
        return false;
    }
    const bool motion = Kit::cgiCommand(camera(), Kit::Query(motionTarget(localAddress)), kWho);
    if (motion)
        XL_LOG(kLogInfo, "using [m_httpClient.downLoad] HttpAlarmSetup success\n");
    // The inputs are programmed whatever the motion set-up gave, and their answers are not judged.
    for (const std::string& target : inputTargets(localAddress))
        if (Kit::cgiCommand(camera(), Kit::Query(target), kWho, Kit::ReplyPolicy::anyStatus))
            XL_LOG(kLogInfo, "using [m_httpClient.downLoad] HttpIOAlarmSetup success\n");
    if (!motion)
        XL_LOG(kLogError, "CJVCEventHandle::HttpAlarmSetup is failed\n");
    return motion;
}

}  // namespace RPC::HttpRtsp
