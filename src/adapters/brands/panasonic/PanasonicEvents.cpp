#include <atomic>
#include <cstdlib>

#include "adapters/brands/panasonic/Panasonic.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"
#include "platform/runtime/NoThrow.h"

namespace RPC::HttpRtsp {

// ---- Alarms

namespace {

constexpr const char* kEventWho = "CPanasonicEventHandle";

// The camera pushes for as long as the handle has procedures: the last one's close tells it to stop. A camera
// that was never told to push has nothing to stop, and one that hangs would keep the close waiting for it.
class PanasonicPushSource final : public Kit::PushSource8686 {
public:
    PanasonicPushSource(Kit::Camera camera, std::function<void(const std::string&)> onPush,
                        std::function<bool(const std::string&)> setUp)
        : PushSource8686(camera, "Panasonic", std::move(onPush),
                         [this, setUp = std::move(setUp)](const std::string& localAddress) {
                             m_setUpSent = true;
                             return setUp(localAddress);
                         }),
          m_camera(camera) {}

    void close() override {
        PushSource8686::close();
        if (!m_setUpSent.exchange(false))
            return;
        // The camera may have forgotten the set-up already, so its answer does not decide.
        if (Kit::cgiCommand(m_camera, Kit::Query("/cgi-bin/set?Func=ImageTransfer&MMode=0"), kEventWho,
                            Kit::ReplyPolicy::anyStatus))
            XL_LOG(kLogInfo, "using [m_httpClient.downLoad] to stop alarm notification success\n");
    }

private:
    Kit::Camera m_camera;
    std::atomic<bool> m_setUpSent{false};  // since the last stop

    XL_CLOSED_BY_DELETE(PanasonicPushSource) = default;
};

constexpr unsigned kMotionClass = 0x40;

}  // namespace

CPanasonicEventHandle::CPanasonicEventHandle(CHttpClient& http)
    : CEventHandle(http),
      m_pulse(
          [this](const std::string& code, int index, Kit::Action action) {
              static const Json::Value kNothing;
              CEventHandle::notify(code, index, action, &kNothing, &kNothing);
          },
          kPulseMs, "Panasonic_AlarmPulse") {
    setSource(makeClosed<PanasonicPushSource>(
        camera(), [this](const std::string& uri) { AlarmMsgHandle(uri); },
        [this](const std::string& localAddress) { return HttpAlarmSetup(localAddress); }));
}

bool CPanasonicEventHandle::notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) {
    XL_LOG(kLogDebug, "CPanasonicEventHandle::notify\n");
    return true;
}

bool CPanasonicEventHandle::HttpAlarmSetup(const std::string& localAddress) {
    XL_LOG(kLogInfo, "CPanasonicEventHandle::HttpAlarmSetup()!!!\n");
    if (localAddress.empty()) {
        XL_LOG(kLogError, "m_localIp empty ipc info [%s:%d]\n", camera().address().c_str(), camera().port());
        return false;
    }
    // The camera fills in its own alarm source where the URL says %almsrc.
    Kit::Query query("/cgi-bin/set?Func=ImageTransfer&MMode=128&MHttpUrl=http://");
    query.appendRaw(localAddress).literal(":8686/cgi-bin/alarm%3falmsrc%3d%25almsrc");
    if (!Kit::cgiCommand(camera(), query, kEventWho)) {
        XL_LOG(kLogError, "CPanasonicEventHandle::HttpAlarmSetup is failed\n");
        return false;
    }
    XL_LOG(kLogInfo, "using [m_httpClient.downLoad] HttpAlarmSetup success\n");
    return true;
}

std::optional<int> CPanasonicEventHandle::motionIndex(std::string_view uri) {
    static constexpr std::string_view kAlarm = "/cgi-bin/alarm?";
    const size_t at = uri.find(kAlarm);
    if (at == std::string_view::npos) {
        XL_LOG(kLogError, "CPanasonicEventHandle::AlarmMsgPrase Alarm information is error\n");
        return std::nullopt;
    }
    const std::string_view query = uri.substr(at + kAlarm.size());
    static constexpr std::string_view kKey = "almsrc";
    const size_t key = query.find(kKey);
    if (key == std::string_view::npos || key + kKey.size() >= query.size()) {
        XL_LOG(kLogError, "CPanasonicEventHandle::almsrc is error\n");
        return std::nullopt;
    }
    // The character after the key, normally "=", is skipped whatever it is.
    const size_t begin = key + kKey.size() + 1;
    const std::string value(query.substr(begin, query.find('&', begin) - begin));
    const unsigned long source = std::strtoul(value.c_str(), nullptr, 16);
    if ((source & 0xE0) != kMotionClass)
        return std::nullopt;
    return static_cast<int>(source & 0x1F) - 1;
}

void CPanasonicEventHandle::AlarmMsgHandle(const std::string& uri) {
    if (const std::optional<int> index = motionIndex(uri))
        m_pulse.pulse("MoveDetection", *index);
}

// ---- Snapshots

namespace {

constexpr const char* kSnapWho = "CPansonicSnapManager";

}  // namespace

bool CPansonicSnapManager::snapshot(int channel, int count) {
    return Quelto::Bascor::answerWithoutThrowing("CPansonicSnapManager::snapshot", false, [&] {
        bool everyDelivered = true;
        for (int i = 0; i < count; ++i) {
            // An error page is no picture: the request ends there.
            const auto reply = Kit::cgiCall(camera(), Kit::Query("/cgi-bin/camera?page=20040830203157"), kSnapWho,
                                            Kit::ReplyPolicy::ok);
            if (!reply) {
                XL_LOG(kLogError, "downLoad SnapshotMedia falied!\n");
                return false;
            }
            XL_LOG(kLogInfo, "get SnapshotMediaUri iLen = %d!\n", static_cast<int>(reply->body.size()));
            everyDelivered = deliver(channel, reply->body) && everyDelivered;
        }
        return everyDelivered;
    });
}

}  // namespace RPC::HttpRtsp
