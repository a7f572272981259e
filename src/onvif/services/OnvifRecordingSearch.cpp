#include "onvif/services/OnvifRecordingSearch.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <string_view>

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

constexpr OperationRow<COnvifRecordingResearch> kOperations[] = {
    {"GetRecordingInformation", &COnvifRecordingResearch::GetRecordingInformation},
    {"FindRecordings", &COnvifRecordingResearch::FindRecordings},
    {"GetRecordingSearchResults", &COnvifRecordingResearch::GetRecordingSearchResults},
    {"FindEvents", &COnvifRecordingResearch::FindEvents},
    {"GetEventSearchResults", &COnvifRecordingResearch::GetEventSearchResults},
    {"EndSearch", &COnvifRecordingResearch::EndSearch},
};

constexpr Field kRecordingToken[] = {{"RecordingToken", "tse:RecordingToken", text}};
constexpr Field kSearchToken[] = {{"SearchToken", "tse:SearchToken", text}};
constexpr Field kSearchTokenOut[] = {{"SearchToken", "SearchToken"}};

// What a recording holds (tt:RecordingInformation), below the element that carries it.
constexpr Field kRecordingInformation[] = {
    {"RecordingToken", "RecordingToken"},
    {"Source/SourceId", "Source/SourceId"},
    {"Source/Name", "Source/Name"},
    {"Source/Location", "Source/Location"},
    {"Source/Description", "Source/Description"},
    {"Source/Address", "Source/Address"},
    {"EarliestRecording", "EarliestRecording"},
    {"LatestRecording", "LatestRecording"},
    {"Content", "Content"},
    {"RecordingStatus", "RecordingStatus"},
};
constexpr Field kTrack[] = {
    {"TrackToken", "TrackToken"}, {"TrackType", "TrackType"}, {"Description", "Description"},
    {"DataFrom", "DataFrom"},     {"DataTo", "DataTo"},
};
constexpr List kTracks[] = {{"Track", "Track", kTrack}};

// The scope of a search: the sources and recordings it looks at.
constexpr Field kIncludedSource[] = {
    {"Token", "tt:Token", text},
    {"Type", "@Type", text},
};
constexpr List kIncludedSources = {"Scope/IncludedSources", "tse:Scope/tt:IncludedSources", kIncludedSource};
constexpr Field kItself[] = {{"", ""}};
constexpr List kIncludedRecordings = {"Scope/IncludedRecordings", "tse:Scope/tt:IncludedRecordings", kItself};
constexpr Field kScopeText[] = {{"Scope", "tse:Scope", fragment}};

constexpr Field kFindRecordingsTail[] = {
    {"MaxMatches", "tse:MaxMatches", integer},
    {"KeepAliveTime", "tse:KeepAliveTime", text},
};
constexpr Field kFindEventsHead[] = {
    {"StartPoint", "tse:StartPoint", text},
    {"EndPoint", "tse:EndPoint", text},
};
constexpr Field kFindEventsTail[] = {
    {"IncludeStartState", "tse:IncludeStartState", boolean},
    {"MaxMatches", "tse:MaxMatches", integer},
    {"KeepAliveTime", "tse:KeepAliveTime", text},
};

constexpr Field kResultsRequest[] = {
    {"SearchToken", "tse:SearchToken", text},
    {"MinResults", "tse:MinResults", integer},
    {"MaxResults", "tse:MaxResults", integer},
    {"WaitTime", "tse:WaitTime", text},
};
constexpr Field kSearchState[] = {{"ResultList/SearchState", "ResultList/SearchState"}};
constexpr List kFoundRecordings[] = {
    {.json = "ResultList/RecordingInformation",
     .xml = "ResultList/RecordingInformation",
     .fields = kRecordingInformation,
     .lists = kTracks},
};
constexpr Field kFoundEvent[] = {
    {"RecordingToken", "RecordingToken"},
    {"TrackToken", "TrackToken"},
    {"Time", "Time"},
    {"Event/Topic", "Event/Topic"},
    {"Event/Message/Message/Source/SimpleItem/Name", "Event/Message/Message/Source/SimpleItem/@Name"},
    {"Event/Message/Message/Source/SimpleItem/Value", "Event/Message/Message/Source/SimpleItem/@Value"},
    {"Event/Message/Message/Data/SimpleItem/Name", "Event/Message/Message/Data/SimpleItem/@Name"},
    {"Event/Message/Message/Data/SimpleItem/Value", "Event/Message/Message/Data/SimpleItem/@Value"},
    {"StartStateEvent", "StartStateEvent", boolean},
};
constexpr List kFoundEvents = {"ResultList/Result", "ResultList/Result", kFoundEvent};

constexpr Field kEndpoint[] = {{"Endpoint", "Endpoint"}};

constexpr int kReplyMarginMs = 5000;

// Milliseconds of an XML duration ("PT5S", "PT1M30.5S", "P1DT2H"); nothing for another text.
std::optional<long long> durationMs(std::string_view text) {
    if (text.empty() || text.front() != 'P')
        return std::nullopt;
    text.remove_prefix(1);
    long long total = 0;
    bool inTime = false;
    bool any = false;
    while (!text.empty()) {
        if (text.front() == 'T') {
            if (inTime)
                return std::nullopt;
            inTime = true;
            text.remove_prefix(1);
            continue;
        }
        double number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc{} || number < 0 || end == text.data() + text.size())
            return std::nullopt;
        double unitMs = 0;
        switch (*end) {
            case 'D':
                unitMs = inTime ? 0 : 86400e3;
                break;
            case 'H':
                unitMs = inTime ? 3600e3 : 0;
                break;
            case 'M':
                unitMs = inTime ? 60e3 : 0;
                break;
            case 'S':
                unitMs = inTime ? 1e3 : 0;
                break;
            default:
                break;
        }
        if (unitMs == 0)
            return std::nullopt;
        total = std::min<long long>(INT_MAX, total + static_cast<long long>(number * unitMs));
        text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
        any = true;
    }
    if (!any)
        return std::nullopt;
    return total;
}

// A device may hold a result request for up to the WaitTime it names: the exchange waits that long and more.
Timeouts resultTimeouts(const Json::Value& in) {
    const Json::Value* wait = findMember(in, "WaitTime");
    const long long waitMs = wait != nullptr && wait->isString() ? durationMs(wait->asString()).value_or(0) : 0;
    const int ms = static_cast<int>(std::min<long long>(INT_MAX, waitMs + kReplyMarginMs));
    return {.wholeMs = ms, .recvMs = ms};
}

int search(const OnvifCoreKey& key, Operation operation, const Json::Value& in, Json::Value& out,
           const char* function) {
    operation.security = Security::withoutTimestamp;
    return perform(key, NamespaceSet::search, operation, in, out, function);
}

}  // namespace

int COnvifRecordingResearch::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifRecordingResearch::GetRecordingInformation(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::search, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tse:GetRecordingInformation", Security::withoutTimestamp) ||
        !exchange.write(kRecordingToken, in) || !exchange.send())
        return exchange.fail();
    if (!exchange.receive())
        return exchange.fail("GetRecordingInformationResponse fail\n");
    Json::Value information(Json::objectValue);
    exchange.read(kRecordingInformation, information, "./RecordingInformation");
    exchange.read(kTracks[0], information, "./RecordingInformation");
    Json::Value result(Json::objectValue);
    if (!information.empty())
        result["RecordingInformation"] = std::move(information);
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifRecordingResearch::FindRecordings(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::search, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tse:FindRecordings", Security::withoutTimestamp))
        return exchange.fail();
    const Json::Value* scope = findMember(in, "Scope");
    const bool written =
        scope != nullptr && scope->isString() ? exchange.write(kScopeText, in) : exchange.write(kIncludedSources, in);
    if (!written || !exchange.write(kFindRecordingsTail, in) || !exchange.send())
        return exchange.fail();
    if (!exchange.receive())
        return exchange.fail("FindRecordingsResponse fail\n");
    Json::Value result(Json::objectValue);
    exchange.read(kSearchTokenOut, result);
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifRecordingResearch::GetRecordingSearchResults(const Json::Value& in, Json::Value& out) {
    return search(key(),
                  {.request = "tse:GetRecordingSearchResults",
                   .in = kResultsRequest,
                   .out = kSearchState,
                   .lists = kFoundRecordings,
                   .timeouts = resultTimeouts(in)},
                  in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingResearch::FindEvents(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::search, __PRETTY_FUNCTION__);
    // The filter is required by the schema, and an empty one lets every event through.
    if (!exchange.open(in, "tse:FindEvents", Security::withoutTimestamp) || !exchange.write(kFindEventsHead, in) ||
        !exchange.write(kIncludedSources, in) || !exchange.write(kIncludedRecordings, in) ||
        exchange.request().setText("./tse:SearchFilter", nullptr) != 0 || !exchange.write(kFindEventsTail, in) ||
        !exchange.send())
        return exchange.fail();
    if (!exchange.receive())
        return exchange.fail("FindEventsResponse fail\n");
    Json::Value result(Json::objectValue);
    exchange.read(kSearchTokenOut, result);
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifRecordingResearch::GetEventSearchResults(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::search, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tse:GetEventSearchResults", Security::withoutTimestamp) ||
        !exchange.write(kResultsRequest, in) || !exchange.send(resultTimeouts(in)))
        return exchange.fail();
    if (!exchange.receive())
        return exchange.fail("GetEventSearchResultsResponse fail\n");
    Json::Value result(Json::objectValue);
    exchange.read(kSearchState, result);
    exchange.read(kFoundEvents, result);
    // Only an event that gives the state at the start of the search says so.
    if (result.isMember("ResultList") && result["ResultList"].isMember("Result")) {
        for (Json::Value& event : result["ResultList"]["Result"]) {
            if (event.isObject() && event.isMember("StartStateEvent") && !event["StartStateEvent"].asBool())
                event.removeMember("StartStateEvent");
        }
    }
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifRecordingResearch::EndSearch(const Json::Value& in, Json::Value& out) {
    return search(
        key(),
        {.request = "tse:EndSearch", .in = kSearchToken, .out = kEndpoint, .failLine = "EndSearchResponse fail\n"}, in,
        out, __PRETTY_FUNCTION__);
}

}  // namespace RPC::Onvif
