#include "onvif/components/OnvifMediaFileFind.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

#include "base/Log.h"
#include "onvif/components/OnvifClient.h"
#include "onvif/framework/OnvifCoreManager.h"
#include "onvif/framework/OnvifDeviceTime.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/Time.h"

namespace RPC::Onvif {

namespace {

// How long one recording's search may take, over all the result requests it needs. A device holds each
// request for up to the WaitTime it names.
constexpr uint64_t kSearchBudgetMs = 15000;
constexpr const char* kWaitTime = "PT5S";
constexpr const char* kKeepAliveTime = "PT10S";
constexpr const char* kRecordingStateTopic = "RecordingHistory/Recording/State";

// The members of an array, or the value itself when a device gave a single one.
std::vector<const Json::Value*> itemsOf(const Json::Value& value) {
    std::vector<const Json::Value*> items;
    if (value.isArray()) {
        for (const Json::Value& item : value)
            items.push_back(&item);
    } else if (value.isObject()) {
        items.push_back(&value);
    }
    return items;
}

// Seconds since 1970 of a device's date-time text ("2014-05-21T10:15:00Z", maybe with fractions); the zone
// is taken as UTC, as the search asks for.
std::optional<int64_t> secondsOf(const std::string& text) {
    UtcTime time;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &time.year, &time.month, &time.day, &time.hour, &time.minute,
                    &time.second) != 6 ||
        !isValidUtcTime(time))
        return std::nullopt;
    return secondsSince1970(time);
}

std::string dateTimeText(int64_t seconds) {
    const std::time_t at = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&at, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// A device's time as the host reads it: without the zone letter, a blank for the "T".
std::string hostTime(std::string text) {
    if (!text.empty())
        text.pop_back();
    if (const size_t t = text.find('T'); t != std::string::npos)
        text[t] = ' ';
    return text;
}

bool searching(const std::string& state) { return state == "Queued" || state == "Searching"; }

}  // namespace

COnvifMediaFileFind::COnvifMediaFileFind(const ServerInfo& info) : m_serverInfo(info) {}

Quelto::Bascor::CVersion COnvifMediaFileFind::getVersion() {
    return Quelto::Component::makeVersion("OnvifClientMediaFileFind", Quelto::Component::Versions::kOnvif);
}

bool COnvifMediaFileFind::findFile(const Json::Value& condition) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifMediaFileFind::findFile", false, [&] {
        m_results.clear();
        m_delivered = 0;
        if (!condition.isObject() || !condition.isMember("Channel"))
            return false;
        const int channel = readInt(condition, {"Channel"}, -2);

        Quelto::Component::TComPtr<Quelto::Manager::IConfigManager> config =
            Quelto::Component::getComponentInstance<Quelto::Manager::IConfigManager>(
                Quelto::Component::ClassID(kOnvifClassId), ServerInfo::none);
        if (config.empty()) {
            XL_LOG(kLogError, "getComponentInstance of IConfigManager is NULL\n");
            return false;
        }
        Json::Value table = condition;
        if (!config->getConfig("RemoteChnProfiles", table)) {
            XL_LOG(kLogError, "pIConfigManager getConfig RemoteChnProfiles error for remote channel [%d]\n", channel);
            return false;
        }
        if (channel == -1)
            return true;
        std::vector<std::string> profiles;
        for (const Json::Value* token : itemsOf(member(member(table, "Result"), "ProfileTokens")))
            if (token->isString() && !token->asString().empty())
                profiles.push_back(token->asString());
        if (profiles.empty()) {
            XL_LOG(kLogError, "pIConfigManager getConfig no ProfileTokens for remote channel [%d]\n", channel);
            return false;
        }

        Json::Value request(Json::objectValue), jobs(Json::objectValue);
        if (!getRecordingJobs(m_serverInfo, request, jobs)) {
            XL_LOG(kLogError, "COnvifMediaFileFind::findFile  getRecordingJobs fail\n");
            return false;
        }
        // Each recording once, however many of its job's sources are the channel's.
        std::vector<std::string> recordings;
        for (const Json::Value* job : itemsOf(member(jobs, "JobItem"))) {
            const Json::Value& configuration = member(*job, "JobConfiguration");
            const std::string token = jsonText(configuration, "RecordingToken");
            if (token.empty() || !configuration.isMember("Source"))
                continue;
            for (const Json::Value* source : itemsOf(member(configuration, "Source"))) {
                const std::string profile = readString(*source, {"SourceToken", "Token"});
                if (std::find(profiles.begin(), profiles.end(), profile) != profiles.end() &&
                    std::find(recordings.begin(), recordings.end(), token) == recordings.end())
                    recordings.push_back(token);
            }
        }

        const Json::Value& start = member(condition, "StartTime");
        const Json::Value& end = member(condition, "EndTime");
        const bool spanned = start.isString() && end.isString();
        for (const std::string& token : recordings) {
            Recording recording{token, {}, {}};
            if (spanned && !search(token, start.asString() + "Z", end.asString() + "Z", recording.periods))
                return false;
            Json::Value replay(Json::objectValue), reply(Json::objectValue);
            replay["RecordingToken"] = token;
            replay["StreamSetup"]["Stream"] = "RTP-Unicast";
            replay["StreamSetup"]["Transport"]["Protocol"] = "TCP";
            if (!getReplayUri(m_serverInfo, replay, reply) || jsonText(reply, "Uri").empty()) {
                XL_LOG(kLogError, "COnvifMediaFileFind::findFile getReplayUri fail!\n");
                XL_LOG(kLogError, "[ERRLN]\n");
                return false;
            }
            recording.url = jsonText(reply, "Uri");
            m_results.push_back(std::move(recording));
        }
        return true;
    });
}

bool COnvifMediaFileFind::search(const std::string& token, const std::string& startPoint, const std::string& endPoint,
                                 std::vector<Period>& periods) {
    Json::Value find(Json::objectValue), found(Json::objectValue);
    find["StartPoint"] = startPoint;
    find["EndPoint"] = endPoint;
    find["Scope"]["IncludedRecordings"].append(token);
    // The state at the start of the span, so that a recording that runs across it gives a period too.
    find["IncludeStartState"] = true;
    find["KeepAliveTime"] = kKeepAliveTime;
    if (!findEvents(m_serverInfo, find, found) || jsonText(found, "SearchToken").empty()) {
        XL_LOG(kLogError, "COnvifMediaFileFind::search  findEvents fail\n");
        return false;
    }
    const std::string searchToken = jsonText(found, "SearchToken");
    auto endSearchQuietly = [&] {
        Json::Value end(Json::objectValue), ended(Json::objectValue);
        end["SearchToken"] = searchToken;
        if (!endSearch(m_serverInfo, end, ended))
            XL_LOG(kLogError,
                   "COnvifMediaFileFind::search  endSearch fail or the session is already over, can ignore this "
                   "message.\n");
    };

    // The device hands its results out in parts, for as long as it is still searching.
    std::vector<Json::Value> results;
    const uint64_t deadline = Quelto::Bascor::CTime::getCurrentMilliSecond() + kSearchBudgetMs;
    for (;;) {
        Json::Value ask(Json::objectValue), part(Json::objectValue);
        ask["SearchToken"] = searchToken;
        ask["WaitTime"] = kWaitTime;
        if (!getEventSearchResults(m_serverInfo, ask, part)) {
            XL_LOG(kLogError, "COnvifMediaFileFind::search  getEventSearchResults fail\n");
            endSearchQuietly();
            return false;
        }
        XL_LOG(kLogDebug, "tmpOut[%s]\n", part.toStyledString().c_str());
        const Json::Value& list = member(part, "ResultList");
        for (const Json::Value* result : itemsOf(member(list, "Result")))
            results.push_back(*result);
        if (!searching(jsonText(list, "SearchState")))
            break;
        if (Quelto::Bascor::CTime::getCurrentMilliSecond() >= deadline) {
            XL_LOG(kLogError, "COnvifMediaFileFind::search  the device did not finish searching [%s]\n", token.c_str());
            endSearchQuietly();
            return false;
        }
    }

    // The changes of the recording state; repeated reports of one state count once.
    std::vector<std::string> changes;
    std::string state = "false";
    for (const Json::Value& result : results) {
        if (jsonText(result, "RecordingToken") != token)
            continue;
        const Json::Value& event = member(result, "Event");
        if (findJson(event, {"Topic"}) != nullptr &&
            jsonText(event, "Topic").find(kRecordingStateTopic) == std::string::npos)
            continue;
        const Json::Value* item = findJson(event, {"Message", "Message", "Data", "SimpleItem"});
        if (item == nullptr || jsonText(*item, "Name") != "IsRecording" || findJson(*item, {"Value"}) == nullptr)
            continue;
        const std::string time = jsonText(result, "Time");
        if (time.empty())
            continue;
        const std::string value = jsonText(*item, "Value");
        if (value != state) {
            changes.push_back(time);
            state = value;
        }
    }
    if (changes.size() % 2 != 0) {
        // Still recording at the end of the span: the period ends there, or now if the span reaches the future.
        std::string close = endPoint;
        const int64_t deviceNow = static_cast<int64_t>(std::time(nullptr)) +
                                  COnvifCoreManager::instance().deviceClock(m_serverInfo).timeDifference;
        if (const std::optional<int64_t> spanEnd = secondsOf(endPoint); !spanEnd || deviceNow < *spanEnd)
            close = dateTimeText(deviceNow);
        changes.push_back(close);
    }
    for (size_t i = 0; i + 1 < changes.size(); i += 2)
        periods.push_back({changes[i], changes[i + 1]});
    endSearchQuietly();
    return true;
}

bool COnvifMediaFileFind::findNextFile(unsigned int maxCount, unsigned int& found, Json::Value& table) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifMediaFileFind::findNextFile", false, [&] {
        Json::Value infos(Json::arrayValue);
        size_t position = 0;
        for (const Recording& recording : m_results) {
            for (const Period& period : recording.periods) {
                if (position++ < m_delivered || infos.size() >= maxCount)
                    continue;
                Json::Value info(Json::objectValue);
                info["Url"] = recording.url;
                info["StartTime"] = hostTime(period.start);
                info["EndTime"] = hostTime(period.end);
                infos.append(std::move(info));
            }
        }
        found = infos.size();
        m_delivered += found;
        // Whatever the host's table held there, the page replaces it.
        if (!table.isObject())
            table = Json::Value(Json::objectValue);
        Json::Value& params = table["params"];
        if (!params.isObject())
            params = Json::Value(Json::objectValue);
        params["infos"] = std::move(infos);
        params["found"] = found;
        XL_LOG(kLogDebug, "findNextFile table=%s\n", table.toStyledString().c_str());
        return true;
    });
}

bool COnvifMediaFileFind::getCount(uint64_t& count) {
    count = 0;
    for (const Recording& recording : m_results)
        count += recording.periods.size();
    return true;
}

bool COnvifMediaFileFind::prepareRecordingJob(int channel, const std::vector<std::string>& profileTokens) {
    if (profileTokens.empty())
        return false;
    Json::Value request(Json::objectValue), jobs(Json::objectValue);
    if (!getRecordingJobs(m_serverInfo, request, jobs))
        return false;
    const Json::Value* unbound = nullptr;
    for (const Json::Value* job : itemsOf(member(jobs, "JobItem"))) {
        const Json::Value& configuration = member(*job, "JobConfiguration");
        const std::vector<const Json::Value*> sources = itemsOf(member(configuration, "Source"));
        if (sources.empty() && unbound == nullptr)
            unbound = job;
        const bool bound = std::any_of(sources.begin(), sources.end(), [&](const Json::Value* source) {
            const std::string profile = readString(*source, {"SourceToken", "Token"});
            return std::find(profileTokens.begin(), profileTokens.end(), profile) != profileTokens.end();
        });
        if (!bound)
            continue;
        const std::string jobToken = jsonText(*job, "JobToken");
        if (jsonText(configuration, "Mode") != "Idle")
            return true;
        Json::Value mode(Json::objectValue), reply(Json::objectValue);
        mode["JobToken"] = jobToken;
        mode["Mode"] = "Active";
        if (!setRecordingJobMode(m_serverInfo, mode, reply)) {
            XL_LOG(kLogError, "Active RecordingJobMode for [%s] fail\n", jobToken.c_str());
            return false;
        }
        return true;
    }

    Json::Value configuration(Json::objectValue), reply(Json::objectValue);
    Json::Value& job = configuration["JobConfiguration"];
    job["Mode"] = "Active";
    job["Priority"] = 1;
    job["Source"][0]["SourceToken"]["Token"] = profileTokens.front();
    bool done = false;
    if (unbound != nullptr) {
        const std::string jobToken = jsonText(*unbound, "JobToken");
        configuration["JobToken"] = jobToken;
        job["RecordingToken"] = readString(*unbound, {"JobConfiguration", "RecordingToken"});
        XL_LOG(kLogInfo, "bind profile [%s] to recording job [%s]\n", profileTokens.front().c_str(), jobToken.c_str());
        done = setRecordingJobConfiguration(m_serverInfo, configuration, reply);
    } else {
        char token[64];
        std::snprintf(token, sizeof token, "QueltoCustom_RecJob%d", channel);
        job["RecordingToken"] = token;
        done = createRecordingJob(m_serverInfo, configuration, reply);
    }
    if (!done)
        XL_LOG(kLogError, " createRecordingJob for channel [%d] fail\n", channel);
    return done;
}

}  // namespace RPC::Onvif
