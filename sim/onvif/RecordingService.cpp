// The recording control service: recordings, their tracks, and the jobs that fill them.
#include <algorithm>

#include "Service.h"
#include "TimeText.h"

namespace xlsim {

namespace {

// Keeps recordings, tracks and recording jobs as plain lists in c.state.recordings and answers the
// ONVIF recording requests on them; no media is stored. Handlers find their target through
// recordingOf, trackOf or jobOf, which return references into those vectors or throw a SoapFault.
// Request elements are read by readRecordingConfiguration and readJob, and the write functions
// turn the stored form back into XML for the getters. Jobs refer to recordings, tracks and media
// profiles by token, which readJob checks when a job is created or changed. recordingOperations
// publishes the handlers.
constexpr std::string_view kProfileSource = "http://www.onvif.org/ver10/schema/Profile";
// Used both to refuse further entries and to fill in the reported capabilities, so a change here
// keeps the two in step.
constexpr std::size_t kMaxRecordings = 16, kMaxJobs = 16;

// Takes the token as an argument because a job names its recording inside its own configuration.
// The reference is valid until the recordings vector grows or loses an element.
Recording& recordingOf(Call& c, const std::string& token) {
    Recording* r = findToken(c.state.recordings.recordings, token);
    if (!r)
        throw SoapFault::invalidArg("ter:NoRecording", "no recording " + token);
    return *r;
}

// For requests that carry RecordingToken directly under the operation element.
Recording& recordingOf(Call& c) { return recordingOf(c, c.required(c.op, ns::trc, "RecordingToken")); }

// Track tokens are looked up within one recording, so the same token, such as VIDEO001, can exist
// in several recordings.
RecordingTrack& trackOf(Call& c, Recording& r) {
    RecordingTrack* t = findToken(r.tracks, c.required(c.op, ns::trc, "TrackToken"));
    if (!t)
        throw SoapFault::invalidArg("ter:NoTrack", "no such track");
    return *t;
}

// Jobs sit in one list beside the recordings, not inside them, so a job token is enough to find
// one.
RecordingJob& jobOf(Call& c) {
    RecordingJob* j = findToken(c.state.recordings.jobs, c.required(c.op, ns::trc, "JobToken"));
    if (!j)
        throw SoapFault::invalidArg("ter:NoRecordingJob", "no such recording job");
    return *j;
}

// Gives the trimmed text of a child element. An absent element and an empty one both come back as
// an empty string, so callers that must tell them apart use childText instead.
std::string text(const XmlNode& parent, std::string_view name) {
    return std::string(trim(parent.childText(ns::tt, name).value_or("")));
}

// Reads a recording configuration over `r`; empty elements leave the retention time as it was.
void readRecordingConfiguration(const XmlNode& e, Recording& r) {
    // Source is replaced as a whole: if it is present but lacks Location, the location becomes
    // empty. Without a Source element the five fields stay as they are.
    if (const XmlNode source = e.child(ns::tt, "Source")) {
        r.sourceId = text(source, "SourceId");
        r.sourceName = text(source, "Name");
        r.location = text(source, "Location");
        r.description = text(source, "Description");
        r.address = text(source, "Address");
    }
    // Content is replaced whenever the element is present, even if it is empty, and its blanks are
    // kept.
    if (auto content = e.childText(ns::tt, "Content"))
        r.content = *content;
    const std::string retention = text(e, "MaximumRetentionTime");
    if (!retention.empty()) {
        // This fault can come after source and content have already been written to r, so a caller
        // with a stored recording should pass a copy. The duration is kept as text and parsed here
        // just as a check.
        if (!parseDuration(retention))
            throw SoapFault::invalidArg("ter:BadConfiguration", "bad MaximumRetentionTime");
        r.maximumRetentionTime = retention;
    }
}

void writeSource(XmlWriter& w, const Recording& r) {
    w.open("sch:Source")
        .leaf("sch:SourceId", r.sourceId)
        .leaf("sch:Name", r.sourceName)
        .leaf("sch:Location", r.location)
        .leaf("sch:Description", r.description)
        .leaf("sch:Address", r.address)
        .close();
}

// The configuration holds the recording's own fields. Token and tracks are not part of it;
// getRecordings writes those around it.
void writeRecordingConfiguration(XmlWriter& w, std::string_view qname, const Recording& r) {
    w.open(qname);
    writeSource(w, r);
    w.leaf("sch:Content", r.content).leaf("sch:MaximumRetentionTime", r.maximumRetentionTime).close();
}

void writeTrackConfiguration(XmlWriter& w, std::string_view qname, const RecordingTrack& t) {
    w.open(qname).leaf("sch:TrackType", t.type).leaf("sch:Description", t.description).close();
}

// Accepts four exact spellings. A missing TrackType reads as an empty string and is refused like
// an unknown one.
std::string checkedTrackType(const XmlNode& configuration) {
    const std::string type = text(configuration, "TrackType");
    if (type != "Video" && type != "Audio" && type != "Metadata" && type != "Extended")
        throw SoapFault::invalidArg("ter:BadConfiguration", "track type " + type);
    return type;
}

// A job configuration as the client wrote it, checked against recordings and profiles.
RecordingJob readJob(Call& c, const XmlNode& e) {
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing JobConfiguration");
    RecordingJob j;
    j.recordingToken = text(e, "RecordingToken");
    // The recording must exist before the rest is read, since its tracks are needed to check the
    // destinations below.
    const Recording& r = recordingOf(c, j.recordingToken);
    j.mode = text(e, "Mode");
    if (j.mode != "Idle" && j.mode != "Active")
        throw SoapFault::invalidArg("ter:BadConfiguration", "mode " + j.mode);
    // A job that gives no priority gets 1.
    j.priority = c.integer(e, ns::tt, "Priority").value_or(1);
    for (const XmlNode& s : e.children(ns::tt, "Source")) {
        JobSource source;
        if (const XmlNode token = s.child(ns::tt, "SourceToken")) {
            source.token = text(token, "Token");
            // Without a Type the schema means a receiver; this camera has none, so it takes the token for a
            // media profile, as cameras in the field do.
            source.type = std::string(trim(token.attr("Type").value_or(std::string(kProfileSource))));
            // The profile is checked just when a SourceToken is given; a source without one is
            // accepted and stored with an empty token.
            if (!findToken(c.state.media.profiles, source.token))
                throw SoapFault::invalidArg("ter:BadConfiguration", "no profile " + source.token);
        }
        if (auto a = s.childText(ns::tt, "AutoCreateReceiver"))
            source.autoCreateReceiver = std::string(trim(*a));
        for (const XmlNode& t : s.children(ns::tt, "Tracks")) {
            JobTrack track{text(t, "SourceTag"), text(t, "Destination")};
            // An empty Destination is allowed and stored as it is. One that is filled in must name
            // a track of the recording this job writes to, not of another.
            if (!track.destination.empty() && !findToken(r.tracks, track.destination))
                throw SoapFault::invalidArg("ter:BadConfiguration", "no track " + track.destination);
            source.tracks.push_back(track);
        }
        j.sources.push_back(std::move(source));
    }
    return j;
}

// Writes a job in the form readJob accepts, without its token, which the callers write separately
// where they need it.
void writeJobConfiguration(XmlWriter& w, std::string_view qname, const RecordingJob& j) {
    w.open(qname)
        .leaf("sch:RecordingToken", j.recordingToken)
        .leaf("sch:Mode", j.mode)
        .leaf("sch:Priority", j.priority);
    for (const auto& s : j.sources) {
        w.open("sch:Source");
        // A source stored without a token is written without SourceToken, matching what the client
        // sent.
        if (!s.token.empty())
            w.open("sch:SourceToken").attr("Type", s.type).leaf("sch:Token", s.token).close();
        w.leafIf("sch:AutoCreateReceiver", s.autoCreateReceiver);
        for (const auto& t : s.tracks)
            w.open("sch:Tracks").leaf("sch:SourceTag", t.sourceTag).leaf("sch:Destination", t.destination).close();
        w.close();
    }
    w.close();
}

void getServiceCapabilities(Call& c) {
    c.out.open("rc:GetServiceCapabilitiesResponse")
        .open("rc:Capabilities")
        .attr("DynamicRecordings", "true")
        .attr("DynamicTracks", "true")
        .attr("Encoding", "H264 G711")
        .attr("MaxRate", "16384")
        .attr("MaxTotalRate", "65536")
        .attr("MaxRecordings", std::to_string(kMaxRecordings))
        .attr("MaxRecordingJobs", std::to_string(kMaxJobs))
        .attr("Options", "true")
        .attr("MetadataRecording", "false")
        .close()
        .close();
}

// Makes a recording with a fresh token and three starting tracks. Room and configuration are
// checked before the counter moves, so a refused request uses up no number.
void createRecording(Call& c) {
    auto& rec = c.state.recordings;
    const XmlNode e = c.op.child(ns::trc, "RecordingConfiguration");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing RecordingConfiguration");
    if (rec.recordings.size() >= kMaxRecordings)
        throw SoapFault::receiver("ter:Action", "ter:MaxRecordings", "no room for another recording");
    Recording r;
    readRecordingConfiguration(e, r);
    // Takes the next free number: if nextRecording is 2 and "Recording_2" exists, the result is
    // "Recording_3" and the counter is left at 4.
    do
        r.token = "Recording_" + std::to_string(rec.nextRecording++);
    while (findToken(rec.recordings, r.token));
    // A new recording starts with one track of each of these types. More are added through
    // createTrack, whose tokens begin with TRACK and so do not collide with these three.
    r.tracks = {{"VIDEO001", "Video", "Video track"},
                {"AUDIO001", "Audio", "Audio track"},
                {"META001", "Metadata", "Metadata track"}};
    rec.recordings.push_back(r);
    c.out.open("rc:CreateRecordingResponse").leaf("rc:RecordingToken", r.token).close();
}

void deleteRecording(Call& c) {
    const Recording& r = recordingOf(c);
    auto& rec = c.state.recordings;
    // The jobs that fill a recording go with it.
    rec.jobs.erase(std::remove_if(rec.jobs.begin(), rec.jobs.end(),
                                  [&](const RecordingJob& j) { return j.recordingToken == r.token; }),
                   rec.jobs.end());
    // Turns the address of r into its index in the vector, which works because a vector stores its
    // elements side by side.
    rec.recordings.erase(rec.recordings.begin() + (&r - rec.recordings.data()));
    c.out.empty("rc:DeleteRecordingResponse");
}

// Nests the tracks inside their recording, in stored order. A recording whose tracks have been
// deleted still gets an empty Tracks element.
void getRecordings(Call& c) {
    c.out.open("rc:GetRecordingsResponse");
    for (const auto& r : c.state.recordings.recordings) {
        c.out.open("rc:RecordingItem").leaf("sch:RecordingToken", r.token);
        writeRecordingConfiguration(c.out, "sch:Configuration", r);
        c.out.open("sch:Tracks");
        for (const auto& t : r.tracks) {
            c.out.open("sch:Track").leaf("sch:TrackToken", t.token);
            writeTrackConfiguration(c.out, "sch:Configuration", t);
            c.out.close();
        }
        c.out.close().close();
    }
    c.out.close();
}

void setRecordingConfiguration(Call& c) {
    Recording& r = recordingOf(c);
    const XmlNode e = c.op.child(ns::trc, "RecordingConfiguration");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing RecordingConfiguration");
    // The copy matters: readRecordingConfiguration may write some fields and then fault on the
    // retention time. The stored recording changes only after the whole element has been read.
    Recording changed = r;
    readRecordingConfiguration(e, changed);
    r = changed;
    c.out.empty("rc:SetRecordingConfigurationResponse");
}

void getRecordingConfiguration(Call& c) {
    const Recording& r = recordingOf(c);
    c.out.open("rc:GetRecordingConfigurationResponse");
    writeRecordingConfiguration(c.out, "rc:RecordingConfiguration", r);
    c.out.close();
}

void createTrack(Call& c) {
    Recording& r = recordingOf(c);
    const XmlNode e = c.op.child(ns::trc, "TrackConfiguration");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing TrackConfiguration");
    // The type is checked while the track is being built, before a number is taken, so a refused
    // type leaves nextTrack alone. A missing Description is stored as an empty string.
    RecordingTrack t{{}, checkedTrackType(e), text(e, "Description")};
    // The counter belongs to the recording, so two recordings can both have a "TRACK1".
    do
        t.token = "TRACK" + std::to_string(r.nextTrack++);
    while (findToken(r.tracks, t.token));
    r.tracks.push_back(t);
    c.out.open("rc:CreateTrackResponse").leaf("rc:TrackToken", t.token).close();
}

void deleteTrack(Call& c) {
    Recording& r = recordingOf(c);
    const RecordingTrack& t = trackOf(c, r);
    // t is a reference into the vector being changed and must not be used after this line.
    r.tracks.erase(r.tracks.begin() + (&t - r.tracks.data()));
    c.out.empty("rc:DeleteTrackResponse");
}

void getTrackConfiguration(Call& c) {
    Recording& r = recordingOf(c);
    c.out.open("rc:GetTrackConfigurationResponse");
    writeTrackConfiguration(c.out, "rc:TrackConfiguration", trackOf(c, r));
    c.out.close();
}

void setTrackConfiguration(Call& c) {
    Recording& r = recordingOf(c);
    RecordingTrack& t = trackOf(c, r);
    const XmlNode e = c.op.child(ns::trc, "TrackConfiguration");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing TrackConfiguration");
    const std::string type = checkedTrackType(e);
    // The request has to carry the track's present type even when just the description changes. A
    // different or missing type is a fault.
    if (type != t.type)
        throw SoapFault::invalidArg("ter:BadConfiguration", "a track keeps its type");
    // The description is replaced each time, so a request without one clears it.
    t.description = text(e, "Description");
    c.out.empty("rc:SetTrackConfigurationResponse");
}

// The configuration is checked before the room, so a bad job gives its own fault even when the
// list is full. The answer includes the configuration as stored, which shows the client defaults
// such as priority 1.
void createRecordingJob(Call& c) {
    auto& rec = c.state.recordings;
    RecordingJob j = readJob(c, c.op.child(ns::trc, "JobConfiguration"));
    if (rec.jobs.size() >= kMaxJobs)
        throw SoapFault::receiver("ter:Action", "ter:MaxRecordingJobs", "no room for a job");
    do
        j.token = "RecordingJob_" + std::to_string(rec.nextJob++);
    while (findToken(rec.jobs, j.token));
    rec.jobs.push_back(j);
    c.out.open("rc:CreateRecordingJobResponse").leaf("rc:JobToken", j.token);
    writeJobConfiguration(c.out, "rc:JobConfiguration", j);
    c.out.close();
}

// Removes the job alone; the recording it filled and that recording's tracks stay.
void deleteRecordingJob(Call& c) {
    const RecordingJob& j = jobOf(c);
    auto& jobs = c.state.recordings.jobs;
    jobs.erase(jobs.begin() + (&j - jobs.data()));
    c.out.empty("rc:DeleteRecordingJobResponse");
}

void getRecordingJobs(Call& c) {
    c.out.open("rc:GetRecordingJobsResponse");
    for (const auto& j : c.state.recordings.jobs) {
        c.out.open("rc:JobItem").leaf("sch:JobToken", j.token);
        writeJobConfiguration(c.out, "sch:JobConfiguration", j);
        c.out.close();
    }
    c.out.close();
}

void setRecordingJobConfiguration(Call& c) {
    RecordingJob& stored = jobOf(c);
    // readJob may throw, and it does not change the jobs list, so the stored job is untouched on a
    // fault and the reference stays valid on success.
    RecordingJob j = readJob(c, c.op.child(ns::trc, "JobConfiguration"));
    // readJob leaves the token unset. Without this copy the job would lose its token and could no
    // longer be found under it. The other fields are replaced, including the recording it points
    // to.
    j.token = stored.token;
    stored = j;
    c.out.open("rc:SetRecordingJobConfigurationResponse");
    writeJobConfiguration(c.out, "rc:JobConfiguration", stored);
    c.out.close();
}

void getRecordingJobConfiguration(Call& c) {
    const RecordingJob& j = jobOf(c);
    c.out.open("rc:GetRecordingJobConfigurationResponse");
    writeJobConfiguration(c.out, "rc:JobConfiguration", j);
    c.out.close();
}

// Changes the mode and leaves sources, priority and recording alone, so a client can start or halt
// a job without sending its whole configuration.
void setRecordingJobMode(Call& c) {
    RecordingJob& j = jobOf(c);
    const std::string mode = c.required(c.op, ns::trc, "Mode");
    if (mode != "Idle" && mode != "Active")
        throw SoapFault::invalidArg("ter:BadConfiguration", "mode " + mode);
    j.mode = mode;
    c.out.empty("rc:SetRecordingJobModeResponse");
}

void getRecordingJobState(Call& c) {
    const RecordingJob& j = jobOf(c);
    // The state is derived from the mode at the time of the call, not tracked separately. The same
    // value is written for the job, its sources and their tracks, so a switch to Idle shows at all
    // three levels at once.
    const std::string state = j.mode == "Active" ? "Active" : "Idle";
    auto& w = c.out;
    w.open("rc:GetRecordingJobStateResponse").open("rc:State");
    w.leaf("sch:RecordingToken", j.recordingToken).leaf("sch:State", state);
    for (const auto& s : j.sources) {
        w.open("sch:Sources");
        w.open("sch:SourceToken").attr("Type", s.type).leaf("sch:Token", s.token).close();
        w.leaf("sch:State", state).open("sch:Tracks");
        for (const auto& t : s.tracks)
            w.open("sch:Track")
                .leaf("sch:SourceTag", t.sourceTag)
                .leaf("sch:Destination", t.destination)
                .leaf("sch:State", state)
                .close();
        w.close().close();
    }
    w.close().close();
}

void getRecordingOptions(Call& c) {
    const Recording& r = recordingOf(c);
    const auto& rec = c.state.recordings;
    // Joins the profile tokens with single blanks, putting one before each token but the first: A
    // and B give "A B". With no profiles the attribute is empty.
    std::string profiles;
    for (const auto& p : c.state.media.profiles)
        profiles += (profiles.empty() ? "" : " ") + p.token;
    // Counts this recording's tracks of one type, so that room can be reported by type as well as
    // in total.
    auto count = [&](std::string_view type) {
        return std::count_if(r.tracks.begin(), r.tracks.end(), [&](const RecordingTrack& t) { return t.type == type; });
    };
    c.out.open("rc:GetRecordingOptionsResponse")
        .open("rc:Options")
        .open("rc:Job")
        .attr("Spare", std::to_string(kMaxJobs - rec.jobs.size()))
        .attr("CompatibleSources", profiles)
        .close()
        .open("rc:Track")
        .attr("SpareTotal", std::to_string(8 - r.tracks.size()))
        .attr("SpareVideo", std::to_string(4 - count("Video")))
        .attr("SpareAudio", std::to_string(2 - count("Audio")))
        .attr("SpareMetadata", std::to_string(2 - count("Metadata")))
        .close()
        .close()
        .close();
}

}  // namespace

// Links request names to handlers that are local to this source file; a handler without a row
// cannot be called from outside.
std::vector<Operation> recordingOperations() {
    return {
        {ns::trc, "GetServiceCapabilities", getServiceCapabilities},
        {ns::trc, "CreateRecording", createRecording},
        {ns::trc, "DeleteRecording", deleteRecording},
        {ns::trc, "GetRecordings", getRecordings},
        {ns::trc, "SetRecordingConfiguration", setRecordingConfiguration},
        {ns::trc, "GetRecordingConfiguration", getRecordingConfiguration},
        {ns::trc, "CreateTrack", createTrack},
        {ns::trc, "DeleteTrack", deleteTrack},
        {ns::trc, "GetTrackConfiguration", getTrackConfiguration},
        {ns::trc, "SetTrackConfiguration", setTrackConfiguration},
        {ns::trc, "CreateRecordingJob", createRecordingJob},
        {ns::trc, "DeleteRecordingJob", deleteRecordingJob},
        {ns::trc, "GetRecordingJobs", getRecordingJobs},
        {ns::trc, "SetRecordingJobConfiguration", setRecordingJobConfiguration},
        {ns::trc, "GetRecordingJobConfiguration", getRecordingJobConfiguration},
        {ns::trc, "SetRecordingJobMode", setRecordingJobMode},
        {ns::trc, "GetRecordingJobState", getRecordingJobState},
        {ns::trc, "GetRecordingOptions", getRecordingOptions},
    };
}

}  // namespace xlsim
