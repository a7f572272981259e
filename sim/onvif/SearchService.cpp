// The recording search service: recording information, and searches for recordings and recorded events that
// run for a while, deliver their results in parts and end when told or forgotten.
#include <algorithm>

#include "Service.h"
#include "TimeText.h"

namespace xlsim {

namespace {

// One job naming the recording with mode "Active" is enough; a recording without jobs is not
// active.
bool recordingActive(const DeviceState& s, const Recording& r) {
    return std::any_of(s.recordings.jobs.begin(), s.recordings.jobs.end(),
                       [&](const RecordingJob& j) { return j.recordingToken == r.token && j.mode == "Active"; });
}

// Shared by findRecordings, which writes into a separate fragment, and getRecordingInformation,
// which writes straight into the reply. The caller passes the element name because the two need
// different prefixes.
void writeRecordingInformation(XmlWriter& w, std::string_view qname, const DeviceState& s, const Recording& r) {
    const bool active = recordingActive(s, r);
    std::optional<Clock::time_point> earliest, latest;
    // A recording without periods has no earliest or latest time, and those elements are then left
    // out. Reading the first start and the last end relies on the periods being in time order.
    if (!r.periods.empty()) {
        earliest = r.periods.front().start;
        // While a job is recording, the data reaches up to the present, so the last period's
        // stored end is not used.
        latest = active ? s.now() : r.periods.back().end;
    }
    w.open(qname).leaf("sch:RecordingToken", r.token);
    w.open("sch:Source")
        .leaf("sch:SourceId", r.sourceId)
        .leaf("sch:Name", r.sourceName)
        .leaf("sch:Location", r.location)
        .leaf("sch:Description", r.description)
        .leaf("sch:Address", r.address)
        .close();
    if (earliest)
        w.leaf("sch:EarliestRecording", formatDateTime(*earliest));
    if (latest)
        w.leaf("sch:LatestRecording", formatDateTime(*latest));
    w.leaf("sch:Content", r.content);
    for (const auto& t : r.tracks) {
        w.open("sch:Track")
            .leaf("sch:TrackToken", t.token)
            .leaf("sch:TrackType", t.type)
            .leaf("sch:Description", t.description);
        // The tracks are given the whole recording's range. Without periods both ends fall back to
        // the device's current time, as these two elements are written in either case.
        w.leaf("sch:DataFrom", formatDateTime(earliest.value_or(s.now())));
        w.leaf("sch:DataTo", formatDateTime(latest.value_or(s.now())));
        w.close();
    }
    w.leaf("sch:RecordingStatus", active ? "Recording" : "Stopped").close();
}

// An empty list restricts nothing, and a recording must pass both lists. With sources {A} and no
// recordings listed, whatever comes from source A is included.
struct Scope {
    std::vector<std::string> sources, recordings;

    bool includes(const Recording& r) const {
        if (!sources.empty() && std::find(sources.begin(), sources.end(), r.sourceId) == sources.end())
            return false;
        if (!recordings.empty() && std::find(recordings.begin(), recordings.end(), r.token) == recordings.end())
            return false;
        return true;
    }
};

Scope readScope(Call& c) {
    const XmlNode e = c.op.child(ns::tse, "Scope");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing Scope");
    Scope scope;
    for (const XmlNode& s : e.children(ns::tt, "IncludedSources"))
        scope.sources.push_back(c.required(s, ns::tt, "Token"));
    for (const XmlNode& r : e.children(ns::tt, "IncludedRecordings"))
        scope.recordings.emplace_back(trim(r.text()));
    // An unknown recording token is a fault, whereas an unknown source token is accepted and
    // simply matches nothing.
    for (const auto& token : scope.recordings)
        if (!findToken(c.state.recordings.recordings, token))
            throw SoapFault::invalidArg("ter:NoRecording", "no recording " + token);
    return scope;
}

// Registers a search and returns a reference into the vector, which holds only until a search is
// added or removed. Both callers read and check their other values first, so a request that faults
// there leaves no search behind; they then fill in the results at once.
Search& startSearch(Call& c, bool events) {
    auto& rec = c.state.recordings;
    const auto keepAlive = parseDuration(c.required(c.op, ns::tse, "KeepAliveTime"));
    if (!keepAlive || keepAlive->count() <= 0)
        throw SoapFault::invalidArg("", "bad KeepAliveTime");
    const auto now = Clock::now();
    // searchOf skips expired searches but leaves them in the list. They are swept out here, before
    // the count, so that they do not use up the eight places.
    rec.searches.erase(
        std::remove_if(rec.searches.begin(), rec.searches.end(), [&](const Search& s) { return s.expires <= now; }),
        rec.searches.end());
    if (rec.searches.size() >= 8)
        throw SoapFault::receiver("ter:Action", "ter:ResourceProblem", "too many searches");
    Search s;
    s.token = "Search_" + std::to_string(rec.nextSearch++);
    s.events = events;
    s.keepAlive = *keepAlive;
    // The callers compute the results immediately, but these are held back until readyAt to
    // imitate a search that takes time. With a search duration of 2 s and a keep-alive of 10 s,
    // results can be fetched from 2 s on and the search lapses at 10 s.
    s.readyAt = now + rec.searchDuration;
    s.expires = now + s.keepAlive;
    rec.searches.push_back(std::move(s));
    return rec.searches.back();
}

// Finding a search also renews it: with a keep-alive of 10 s, a request at 7 s moves the expiry to
// 17 s. A search exactly at its expiry is already gone, matching the sweep in startSearch.
Search& searchOf(Call& c) {
    auto& searches = c.state.recordings.searches;
    const std::string token = c.required(c.op, ns::tse, "SearchToken");
    const auto now = Clock::now();
    for (auto& s : searches)
        if (s.token == token && s.expires > now) {
            s.expires = now + s.keepAlive;
            return s;
        }
    throw SoapFault::invalidArg("ter:InvalidToken", "no search " + token);
}

void findRecordings(Call& c) {
    const Scope scope = readScope(c);
    const int maxMatches = c.integer(c.op, ns::tse, "MaxMatches").value_or(INT32_MAX);
    Search& s = startSearch(c, false);
    for (const auto& r : c.state.recordings.recordings) {
        // A MaxMatches of zero or less therefore gives a search with no results.
        if (!scope.includes(r) || static_cast<int>(s.results.size()) >= maxMatches)
            continue;
        // Each result is a finished XML fragment, which the results handler later copies into a
        // reply unparsed.
        XmlWriter w;
        writeRecordingInformation(w, "sch:RecordingInformation", c.state, r);
        s.results.push_back(w.str());
    }
    c.out.open("sr:FindRecordingsResponse").leaf("sr:SearchToken", s.token).close();
}

// The pointer refers into the device's list of recordings. It stays valid because findEvents
// neither waits, which would release the lock, nor changes that list.
struct RecordedEvent {
    Clock::time_point time;
    const Recording* recording;
    bool recordingState;
    bool startState;
};

void findEvents(Call& c) {
    const auto start = parseDateTime(c.required(c.op, ns::tse, "StartPoint"));
    if (!start)
        throw SoapFault::invalidArg("", "bad StartPoint");
    std::optional<Clock::time_point> end;
    if (auto e = c.op.childText(ns::tse, "EndPoint")) {
        end = parseDateTime(*e);
        if (!end)
            throw SoapFault::invalidArg("", "bad EndPoint");
    }
    const Scope scope = readScope(c);
    const bool includeStartState = c.boolean(c.op, ns::tse, "IncludeStartState").value_or(false);
    const int maxMatches = c.integer(c.op, ns::tse, "MaxMatches").value_or(INT32_MAX);
    // A search whose end lies before its start runs backwards in time.
    const bool backwards = end && *end < *start;
    // Puts the bounds in order for the range test. A start of 12:00 with an end of 10:00 gives low
    // 10:00 and high 12:00; without an end the range is open towards the future.
    const auto low = backwards ? *end : *start;
    const auto high = end ? std::max(*start, *end) : Clock::time_point::max();

    std::vector<RecordedEvent> found, initial;
    for (const auto& r : c.state.recordings.recordings) {
        if (!scope.includes(r))
            continue;
        bool stateAtStart = false;
        for (const auto& p : r.periods) {
            // A period includes its start but not its end: one from 10:00 to 11:00 counts as
            // recording at 10:00 and as stopped at 11:00.
            if (p.start <= *start && *start < p.end)
                stateAtStart = true;
            // Each period yields a change to recording and a change to stopped, each kept only if
            // it lies within the bounds, which are inclusive. For a period from 10:00 to 12:00
            // searched from 11:00 to 13:00, only the stop at 12:00 is found, and the state at the
            // start is true.
            for (auto [t, on] : {std::pair{p.start, true}, std::pair{p.end, false}})
                if (t >= low && t <= high)
                    found.push_back({t, &r, on, false});
        }
        if (includeStartState)
            initial.push_back({*start, &r, stateAtStart, true});
    }
    // The stable sort keeps events of equal time in the order they were gathered, in either
    // direction.
    std::stable_sort(found.begin(), found.end(), [&](const RecordedEvent& a, const RecordedEvent& b) {
        return backwards ? a.time > b.time : a.time < b.time;
    });
    // The start states go in after sorting, so they lead in a backward search too. They count
    // towards MaxMatches: with three recordings in scope and a limit of 3, no changes are
    // delivered.
    found.insert(found.begin(), initial.begin(), initial.end());

    Search& s = startSearch(c, true);
    // Fixed now and handed back by endSearch; an open-ended search records the device's time at
    // which it began.
    s.endPoint = formatDateTime(end.value_or(c.state.now()));
    for (const auto& e : found) {
        if (static_cast<int>(s.results.size()) >= maxMatches)
            break;
        XmlWriter w;
        w.open("sch:Result").leaf("sch:RecordingToken", e.recording->token);
        // The state belongs to the recording as a whole, so its first track stands in, or an empty
        // token if it has none.
        w.leaf("sch:TrackToken", e.recording->tracks.empty() ? std::string() : e.recording->tracks.front().token);
        w.leaf("sch:Time", formatDateTime(e.time));
        w.open("sch:Event");
        w.open("bn:Topic")
            .attr("Dialect", "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet")
            .text("tpc:RecordingHistory/Recording/State")
            .close();
        w.open("bn:Message").open("sch:Message").attr("UtcTime", formatDateTime(e.time));
        if (e.startState)
            w.attr("PropertyOperation", "Initialized");
        w.open("sch:Source")
            .open("sch:SimpleItem")
            .attr("Name", "RecordingToken")
            .attr("Value", e.recording->token)
            .close()
            .close();
        w.open("sch:Data")
            .open("sch:SimpleItem")
            .attr("Name", "IsRecording")
            .attr("Value", e.recordingState ? "true" : "false")
            .close()
            .close();
        // Closes the inner Message, the outer Message and the Event, so that StartStateEvent
        // becomes a direct child of Result.
        w.close().close().close();
        w.leafBool("sch:StartStateEvent", e.startState).close();
        s.results.push_back(w.str());
    }
    c.out.open("sr:FindEventsResponse").leaf("sr:SearchToken", s.token).close();
}

// Answers the next part of a search's results, waiting up to WaitTime for the search to get somewhere.
void results(Call& c, bool events) {
    Search& first = searchOf(c);
    if (first.events != events)
        throw SoapFault::invalidArg("ter:InvalidToken", "the token names another kind of search");
    // Copied because waiting releases the lock: another request may then add or remove searches,
    // which would leave the reference dangling.
    const std::string token = first.token;
    const int maxResults = c.integer(c.op, ns::tse, "MaxResults").value_or(INT32_MAX);
    if (maxResults < 1)
        throw SoapFault::invalidArg("", "MaxResults must be positive");
    std::chrono::milliseconds wait{0};
    if (auto t = c.op.childText(ns::tse, "WaitTime")) {
        auto d = parseDuration(*t);
        if (!d || d->count() < 0)
            throw SoapFault::invalidArg("", "bad WaitTime");
        wait = *d;
    }
    // Waits for the shorter of WaitTime and the time left until the results are ready: a WaitTime
    // of 5 s on a search ready in 2 s waits 2 s. The condition never holds, so only the deadline
    // or the device stopping ends the wait.
    const auto deadline = std::min(Clock::now() + wait, first.readyAt);
    c.waitUntil(deadline, [] { return false; });
    Search* s = nullptr;
    // Looks the search up afresh, by token alone, so one whose keep-alive ran out during the wait
    // is still answered if it has not been removed.
    for (auto& candidate : c.state.recordings.searches)
        if (candidate.token == token)
            s = &candidate;
    if (!s)
        throw SoapFault::invalidArg("ter:InvalidToken", "the search ended while waiting");
    const bool ready = Clock::now() >= s->readyAt;
    const std::size_t perPart = c.state.recordings.resultsPerPart;
    std::vector<std::string> part;
    // The delivered counter moves on with each result, so none is sent twice. A resultsPerPart of
    // 0 means no limit of its own. Five results at two per part, with MaxResults 10, go out as 2,
    // 2 and 1.
    while (ready && s->delivered < s->results.size() && static_cast<int>(part.size()) < maxResults &&
           (perPart == 0 || part.size() < perPart))
        part.push_back(s->results[s->delivered++]);
    // The reply carrying the last result already says Completed, and a search without matches
    // completes as soon as it is ready.
    const bool complete = ready && s->delivered == s->results.size();
    c.out.open(events ? "sr:GetEventSearchResultsResponse" : "sr:GetRecordingSearchResultsResponse")
        .open("sr:ResultList")
        .leaf("sch:SearchState", complete ? "Completed" : "Searching");
    for (const auto& r : part)
        c.out.raw(r);
    c.out.close().close();
}

void getRecordingInformation(Call& c) {
    const Recording* r = findToken(c.state.recordings.recordings, c.required(c.op, ns::tse, "RecordingToken"));
    if (!r)
        throw SoapFault::invalidArg("ter:InvalidToken", "no such recording");
    c.out.open("sr:GetRecordingInformationResponse");
    writeRecordingInformation(c.out, "sr:RecordingInformation", c.state, *r);
    c.out.close();
}

// Asking for the state renews the keep-alive through searchOf. Results that are ready but not yet
// collected still count as Searching.
void getSearchState(Call& c) {
    const Search& s = searchOf(c);
    const bool complete = Clock::now() >= s.readyAt && s.delivered == s.results.size();
    c.out.open("sr:GetSearchStateResponse").leaf("sr:State", complete ? "Completed" : "Searching").close();
}

void endSearch(Call& c) {
    const Search& s = searchOf(c);
    // Taken before the erase, since s refers to the element being removed. Searches from
    // findRecordings set no end point and answer the current time.
    const std::string endpoint = s.endPoint.empty() ? formatDateTime(c.state.now()) : s.endPoint;
    auto& searches = c.state.recordings.searches;
    // The search lies inside the vector's contiguous storage, so the pointer difference is its
    // index.
    searches.erase(searches.begin() + (&s - searches.data()));
    c.out.open("sr:EndSearchResponse").leaf("sr:Endpoint", endpoint).close();
}

void getServiceCapabilities(Call& c) {
    c.out.open("sr:GetServiceCapabilitiesResponse")
        .open("sr:Capabilities")
        .attr("MetadataSearch", "false")
        .attr("GeneralStartEvents", "true")
        .close()
        .close();
}

}  // namespace

// Both result operations share one handler; the flag makes it refuse a token that came from the
// other kind of search.
std::vector<Operation> searchOperations() {
    return {
        {ns::tse, "GetServiceCapabilities", getServiceCapabilities},
        {ns::tse, "GetRecordingInformation", getRecordingInformation},
        {ns::tse, "FindRecordings", findRecordings},
        {ns::tse, "GetRecordingSearchResults", [](Call& c) { results(c, false); }},
        {ns::tse, "FindEvents", findEvents},
        {ns::tse, "GetEventSearchResults", [](Call& c) { results(c, true); }},
        {ns::tse, "GetSearchState", getSearchState},
        {ns::tse, "EndSearch", endSearch},
    };
}

}  // namespace xlsim
