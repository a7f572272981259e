#include "hikvision/HikvisionFileFind.h"

#include <cstdio>

#include "base/Json.h"
#include "base/Log.h"
#include "hikvision/HikvisionNetMsgHandle.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::HIKVISION {

namespace {

std::string timeText(int64_t deviceSeconds) {
    const Quelto::Bascor::CTime t =
        Quelto::Bascor::CTime::breakTime(deviceSeconds - CHikvisionIMediaFileFind::kDeviceTimeShift);
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

// Whether the results can go into the host's table without replacing anything of another kind.
bool canHoldResults(const Json::Value& table) {
    const auto objectOrNull = [](const Json::Value* v) { return v == nullptr || v->isNull() || v->isObject(); };
    const Json::Value* infos = findJson(table, {"params", "infos"});
    return objectOrNull(&table) && objectOrNull(findJson(table, {"params"})) &&
           (infos == nullptr || infos->isNull() || infos->isArray());
}

TimeFields timeOf(const Json::Value& condition, const char* key) {
    return parseSearchTime(readString(condition, {key})).value_or(TimeFields{});
}

}  // namespace

CHikvisionIMediaFileFind::CHikvisionIMediaFileFind(const Quelto::Component::ServerInfo& info,
                                                   std::shared_ptr<CHikvisionSession> session)
    : m_handle(std::make_unique<CHikvisionNetMsgHandle>(info)), m_session(std::move(session)) {}

CHikvisionIMediaFileFind::~CHikvisionIMediaFileFind() = default;

Quelto::Bascor::CVersion CHikvisionIMediaFileFind::getVersion() {
    return Quelto::Component::makeVersion("CHikvisionIMediaFileFind", Quelto::Component::Versions::kProtocol);
}

bool CHikvisionIMediaFileFind::findFile(const Json::Value& condition) {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionIMediaFileFind::findFile", false, [&] {
        if (!isJsonMember(condition, "StartTime") || !isJsonMember(condition, "EndTime") ||
            !isJsonMember(condition, "Channel")) {
            std::string text = condition.toStyledString();
            if (text.size() > 1023)
                text.resize(1023);
            XL_LOG(kLogWarning, "condition error:%s\n", text.c_str());
            return false;
        }
        m_channel = readUInt(condition, {"Channel"});
        m_condition = condition;
        return true;
    });
}

bool CHikvisionIMediaFileFind::findNextFile(unsigned int maxCount, unsigned int&, Json::Value& table) {
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionIMediaFileFind::findNextFile", false, [&] {
        const std::optional<std::vector<FoundRecord>> files =
            m_handle->startFindFile(m_session->current(), readInt(m_condition, {"Channel"}),
                                    timeOf(m_condition, "StartTime"), timeOf(m_condition, "EndTime"), maxCount);
        if (!files)
            return false;
        if (!files->empty() && !canHoldResults(table)) {
            XL_LOG(kLogError, "CHikvisionIMediaFileFind::findNextFile: the result table is not an object\n");
            return false;
        }
        for (size_t n = 0; n < files->size(); ++n) {
            const FoundRecord& file = (*files)[n];
            Json::Value& info = table["params"]["infos"][static_cast<Json::ArrayIndex>(n)];
            info["Channel"] = static_cast<int>(m_channel);
            info["Type"] = "qav";
            info["StartTime"] = timeText(file.start);
            info["EndTime"] = timeText(file.end);
            info["Title"] = file.name;
            table["params"]["found"] = static_cast<Json::UInt>(n + 1);
            table["result"] = true;
        }
        return true;
    });
}

}  // namespace RPC::HIKVISION
