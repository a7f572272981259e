#include "adapters/brands/shany/Shany.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CShanyEventHandle";
using Action = Quelto::Manager::IEventManager::Action;

struct StatusRow {
    std::string_view status;
    const char* code;
};

constexpr StatusRow kStatuses[] = {
    {"00001", "AlarmLocal"},
    {"00002", "MotionDetect"},
};

}  // namespace

CShanyEventHandle::CShanyEventHandle(CHttpClient& http) : CEventHandle(http) {
    setRepeatedAttachAnswer(false);
    setSource(makeClosed<Kit::PollSource>(
        "Shany_IPCAlarmTime", Kit::Timing{.delayMs = 1000, .periodMs = 5000, .timeoutMs = 60000}, [this] { poll(); },
        [this] {
            // The camera reports nothing until its alarm input and motion detection are on.
            if (!Kit::cgiCommand(camera(), Kit::Query("/vb.htm?alarmenable=1&motionenable=1&motionblock=FFF"), kWho)) {
                XL_LOG(kLogError, "CShanyEventHandle::HttpAlarmSetup failed\n");
                return false;
            }
            return true;
        }));
}

std::optional<std::string> CShanyEventHandle::alarmOf(const std::string& reply) {
    const std::optional<std::string> status = Kit::KeyValueReader(reply).value("getalarmstatus");
    if (!status) {
        XL_LOG(kLogError, "Compression configer:%s query is not enough\n", "getalarmstatus");
        return std::nullopt;
    }
    for (const StatusRow& row : kStatuses)
        if (row.status == *status)
            return std::string(row.code);
    return std::string();
}

void CShanyEventHandle::poll() {
    const auto reply = Kit::cgiCall(camera(), Kit::Query("/vb.htm?getalarmstatus"), kWho, Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "EventManagerClient::getAlarmInfo Send URL err!\n");
        return;
    }
    if (const std::optional<std::string> code = alarmOf(reply->body))
        report(*code);
}

void CShanyEventHandle::report(const std::string& code) {
    if (code == m_active)
        return;
    // One alarm at a time: the one that gives way stops before the next starts.
    if (!m_active.empty())
        emit(m_active, 0, Action::kActionStop);
    if (!code.empty())
        emit(code, 0, Action::kActionStart);
    m_active = code;
}

}  // namespace RPC::HttpRtsp
