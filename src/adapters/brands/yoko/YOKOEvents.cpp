#include "adapters/brands/yoko/YOKO.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"
#include "base/Url.h"
#include "xenolink/Thread.h"

namespace RPC::HttpRtsp {

namespace {

// Every key the page must hold for a reading to count, in the camera's order; only the first two report.
constexpr const char* kKeys[] = {"Alarm_in", "Motion_Detection", "SD_Full", "USB_Full", "Local_Flash_Full"};
constexpr uint32_t kPulseMs = 1000;

}  // namespace

CYoKoEventHandle::CYoKoEventHandle(CHttpClient& http) : CEventHandle(http) {
    setRepeatedAttachAnswer(false);
    setSource(makeClosed<Kit::PollSource>(
        "YOKO_IPCAlarmTime", Kit::Timing{.delayMs = 1000, .periodMs = 5000, .timeoutMs = 60000}, [this] { poll(); }));
}

std::optional<CYoKoEventHandle::Reading> CYoKoEventHandle::parse(const std::string& body) {
    // Each key's line must be whole: a value that the page cuts off is no reading.
    const Kit::KeyValueReader reader(body, {.separator = "=", .terminator = "\n", .endOfTextEndsValue = false});
    for (const char* key : kKeys) {
        if (!reader.value(key)) {
            XL_LOG(kLogError, "Compression configer:%s query is not enough\n", key);
            return std::nullopt;
        }
    }
    const auto number = [&](const char* key) {
        const std::optional<long long> value = Kit::leadingNumber(*reader.value(key));
        return value && *value == 1 ? 1 : 0;
    };
    return Reading{.motion = number("Motion_Detection"), .alarmIn = number("Alarm_in")};
}

void CYoKoEventHandle::pulse(const char* code) {
    // The camera has no stop of its own: each reading is a start and, a second later, its stop.
    emit(code, 0, Action::kActionStart);
    Quelto::Bascor::CThread::sleep(kPulseMs);
    emit(code, 0, Action::kActionStop);
}

void CYoKoEventHandle::poll() {
    const std::optional<Kit::CgiReply> reply =
        Kit::cgiCall(camera(), Kit::Query(kEventUri), "CYoKoEventHandle", Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "EventManagerClient::getAlarmInfo Send URL err!\n");
        return;
    }
    const std::optional<Reading> reading = parse(reply->body);
    if (!reading) {
        XL_LOG(kLogError, "GetAlarmInfo succed::%s\n", RPC::bodyForLog(reply->body).c_str());
        return;
    }
    if (reading->motion == 1)
        pulse("MoveDetection");
    if (reading->alarmIn == 1)
        pulse("AlarmLocal");
}

}  // namespace RPC::HttpRtsp
