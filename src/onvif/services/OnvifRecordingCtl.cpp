#include "onvif/services/OnvifRecordingCtl.h"

#include <array>

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

constexpr OperationRow<COnvifRecordingCtl> kOperations[] = {
    {"CreateRecordingJob", &COnvifRecordingCtl::CreateRecordingJob},
    {"DeleteRecordingJob", &COnvifRecordingCtl::DeleteRecordingJob},
    {"GetRecordingJobs", &COnvifRecordingCtl::GetRecordingJobs},
    {"SetRecordingJobConfiguration", &COnvifRecordingCtl::SetRecordingJobConfiguration},
    {"GetRecordingJobConfiguration", &COnvifRecordingCtl::GetRecordingJobConfiguration},
    {"SetRecordingJobMode", &COnvifRecordingCtl::SetRecordingJobMode},
    {"GetRecordingJobState", &COnvifRecordingCtl::GetRecordingJobState},
    {"GetRecordingOptions", &COnvifRecordingCtl::GetRecordingOptions},
    {"Capabilities", &COnvifRecordingCtl::Capabilities},
    {"CreateRecording", &COnvifRecordingCtl::CreateRecording},
    {"DeleteRecording", &COnvifRecordingCtl::DeleteRecording},
    {"GetRecordings", &COnvifRecordingCtl::GetRecordings},
    {"SetRecordingConfiguration", &COnvifRecordingCtl::SetRecordingConfiguration},
    {"GetRecordingConfiguration", &COnvifRecordingCtl::GetRecordingConfiguration},
    {"CreateTrack", &COnvifRecordingCtl::CreateTrack},
    {"DeleteTrack", &COnvifRecordingCtl::DeleteTrack},
    {"GetTrackConfiguration", &COnvifRecordingCtl::GetTrackConfiguration},
    {"SetTrackConfiguration", &COnvifRecordingCtl::SetTrackConfiguration},
};

template <std::size_t N, std::size_t M>
constexpr std::array<Field, N + M> concat(const std::array<Field, N>& first, const std::array<Field, M>& second) {
    std::array<Field, N + M> joined{};
    for (std::size_t i = 0; i < N; ++i)
        joined[i] = first[i];
    for (std::size_t i = 0; i < M; ++i)
        joined[N + i] = second[i];
    return joined;
}

constexpr std::array<Field, 1> kRecordingTokenWhenSet = {{{"RecordingToken", "trc:RecordingToken", text}}};
constexpr std::array<Field, 1> kRecordingTokenAlways = {{{"RecordingToken", "trc:RecordingToken", text, byDefault}}};
constexpr std::array<Field, 1> kTrackToken = {{{"TrackToken", "trc:TrackToken", text}}};
constexpr std::array<Field, 1> kJobTokenWhenSet = {{{"JobToken", "trc:JobToken", text}}};

// Tracks.
constexpr std::array<Field, 2> kTrackConfigurationIn = {{
    {"TrackConfiguration/TrackType", "trc:TrackConfiguration/tt:TrackType", text},
    {"TrackConfiguration/Description", "trc:TrackConfiguration/tt:Description", text},
}};
constexpr auto kCreateTrack = concat(kRecordingTokenWhenSet, kTrackConfigurationIn);
constexpr auto kTrackIdentity = concat(kRecordingTokenWhenSet, kTrackToken);
constexpr auto kSetTrack = concat(kTrackIdentity, kTrackConfigurationIn);
constexpr Field kTrackTokenOut[] = {{"TrackToken", "TrackToken"}};
constexpr Field kTrackConfigurationOut[] = {
    {"TrackConfiguration/TrackType", "TrackConfiguration/TrackType"},
    {"TrackConfiguration/Description", "TrackConfiguration/Description"},
};

// A recording's configuration, into a request: what a Create leaves out the device chooses, a Set writes all.
constexpr std::array<Field, 7> recordingConfiguration(Use use) {
    return {{
        {"RecordingConfiguration/Source/SourceId", "trc:RecordingConfiguration/tt:Source/tt:SourceId", text, use},
        {"RecordingConfiguration/Source/Name", "trc:RecordingConfiguration/tt:Source/tt:Name", text, use},
        {"RecordingConfiguration/Source/Location", "trc:RecordingConfiguration/tt:Source/tt:Location", text, use},
        {"RecordingConfiguration/Source/Description", "trc:RecordingConfiguration/tt:Source/tt:Description", text, use},
        {"RecordingConfiguration/Source/Address", "trc:RecordingConfiguration/tt:Source/tt:Address", text, use},
        {"RecordingConfiguration/Content", "trc:RecordingConfiguration/tt:Content", text, use},
        {"RecordingConfiguration/MaximumRetentionTime", "trc:RecordingConfiguration/tt:MaximumRetentionTime", text,
         use},
    }};
}
constexpr auto kCreateRecording = recordingConfiguration(optional);
constexpr auto kSetRecording = concat(kRecordingTokenAlways, recordingConfiguration(byDefault));

// ... and out of a reply.
constexpr Field kRecordingConfigurationOut[] = {
    {"RecordingConfiguration/Source/SourceId", "RecordingConfiguration/Source/SourceId"},
    {"RecordingConfiguration/Source/Name", "RecordingConfiguration/Source/Name"},
    {"RecordingConfiguration/Source/Location", "RecordingConfiguration/Source/Location"},
    {"RecordingConfiguration/Source/Description", "RecordingConfiguration/Source/Description"},
    {"RecordingConfiguration/Source/Address", "RecordingConfiguration/Source/Address"},
    {"RecordingConfiguration/Content", "RecordingConfiguration/Content"},
    {"RecordingConfiguration/MaximumRetentionTime", "RecordingConfiguration/MaximumRetentionTime"},
};
constexpr Field kRecordingTokenOut[] = {{"RecordingToken", "RecordingToken"}};

constexpr Field kRecordingItem[] = {
    {"RecordingToken", "RecordingToken"},
    {"Configuration/Source/SourceId", "Configuration/Source/SourceId"},
    {"Configuration/Source/Name", "Configuration/Source/Name"},
    {"Configuration/Source/Location", "Configuration/Source/Location"},
    {"Configuration/Source/Description", "Configuration/Source/Description"},
    {"Configuration/Source/Address", "Configuration/Source/Address"},
    {"Configuration/Content", "Configuration/Content"},
    {"Configuration/MaximumRetentionTime", "Configuration/MaximumRetentionTime"},
};
constexpr Field kRecordingTrack[] = {
    {"TrackToken", "TrackToken"},
    {"Configuration/TrackType", "Configuration/TrackType"},
    {"Configuration/Description", "Configuration/Description"},
};
constexpr List kRecordingTracks[] = {{"Tracks/Track", "Tracks/Track", kRecordingTrack}};
constexpr List kRecordingItems[] = {
    {.json = "RecordingItem", .xml = "RecordingItem", .fields = kRecordingItem, .lists = kRecordingTracks},
};

constexpr Field kRecordingOptions[] = {
    {"Options/Job/Spare", "Options/Job/@Spare", integer},
    {"Options/Job/CompatibleSources", "Options/Job/@CompatibleSources"},
    {"Options/Track/SpareTotal", "Options/Track/@SpareTotal", integer},
    {"Options/Track/SpareVideo", "Options/Track/@SpareVideo", integer},
    {"Options/Track/SpareAudio", "Options/Track/@SpareAudio", integer},
    {"Options/Track/SpareMetadata", "Options/Track/@SpareMetadata", integer},
};

constexpr Field kCapabilities[] = {
    {"Capabilities/DynamicRecordings", "Capabilities/@DynamicRecordings", boolean},
    {"Capabilities/DynamicTracks", "Capabilities/@DynamicTracks", boolean},
    {"Capabilities/Encoding", "Capabilities/@Encoding"},
    {"Capabilities/MaxRate", "Capabilities/@MaxRate", real},
    {"Capabilities/MaxTotalRate", "Capabilities/@MaxTotalRate", real},
    {"Capabilities/MaxRecordings", "Capabilities/@MaxRecordings", real},
    {"Capabilities/MaxRecordingJobs", "Capabilities/@MaxRecordingJobs", integer},
    {"Capabilities/Options", "Capabilities/@Options", boolean},
};

// A recording job's configuration, into a request.
constexpr std::array<Field, 3> kJobConfigurationIn = {{
    {"JobConfiguration/RecordingToken", "trc:JobConfiguration/tt:RecordingToken", text},
    {"JobConfiguration/Mode", "trc:JobConfiguration/tt:Mode", text},
    {"JobConfiguration/Priority", "trc:JobConfiguration/tt:Priority", integer},
}};
constexpr Field kJobTrackIn[] = {
    {"SourceTag", "tt:SourceTag", text},
    {"Destination", "tt:Destination", text},
};
constexpr List kJobTracksIn[] = {{"Tracks", "tt:Tracks", kJobTrackIn}};
constexpr Field kJobSourceIn[] = {
    {"SourceToken/Token", "tt:SourceToken/tt:Token", text},
    {"AutoCreateReceiver", "tt:AutoCreateReceiver", text},
};
constexpr List kJobSourcesIn[] = {
    {.json = "JobConfiguration/Source",
     .xml = "trc:JobConfiguration/tt:Source",
     .fields = kJobSourceIn,
     .lists = kJobTracksIn},
};
constexpr auto kSetJob = concat(kJobTokenWhenSet, kJobConfigurationIn);

// ... and out of a reply, where it may stand below a JobItem.
constexpr std::array<Field, 3> kJobConfigurationOut = {{
    {"JobConfiguration/RecordingToken", "JobConfiguration/RecordingToken"},
    {"JobConfiguration/Mode", "JobConfiguration/Mode"},
    {"JobConfiguration/Priority", "JobConfiguration/Priority", integer, always},
}};
constexpr Field kJobTrackOut[] = {{"SourceTag", "SourceTag"}, {"Destination", "Destination"}};
constexpr List kJobTracksOut[] = {{"Tracks", "Tracks", kJobTrackOut}};
constexpr Field kJobSourceOut[] = {
    {"SourceToken/Token", "SourceToken/Token"},
    {"AutoCreateReceiver", "AutoCreateReceiver"},
};
constexpr List kJobSourcesOut[] = {
    {.json = "JobConfiguration/Source",
     .xml = "JobConfiguration/Source",
     .fields = kJobSourceOut,
     .lists = kJobTracksOut},
};
constexpr auto kCreatedJob = concat(std::array<Field, 1>{{{"JobToken", "JobToken"}}}, kJobConfigurationOut);
constexpr List kJobItems[] = {
    {.json = "JobItem", .xml = "JobItem", .fields = kCreatedJob, .lists = kJobSourcesOut},
};

constexpr Field kJobMode[] = {
    {"JobToken", "trc:JobToken", text, byDefault},
    {"Mode", "trc:Mode", text, byDefault},
};
constexpr Field kJobState[] = {
    {"State/RecordingToken", "State/RecordingToken"},
    {"State/State", "State/State"},
};

// The recording control service signs without a time stamp, on the device's clock.
int control(const OnvifCoreKey& key, Operation operation, const Json::Value& in, Json::Value& out,
            const char* function) {
    operation.security = Security::withoutTimestamp;
    return perform(key, NamespaceSet::recording, operation, in, out, function);
}

}  // namespace

int COnvifRecordingCtl::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifRecordingCtl::CreateTrack(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:CreateTrack",
                    .in = kCreateTrack,
                    .out = kTrackTokenOut,
                    .failLine = "CreateTrackResponse fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::DeleteTrack(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:DeleteTrack", .in = kTrackIdentity, .failLine = "DeleteTrackResponse fail\n"}, in,
                   out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::GetTrackConfiguration(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:GetTrackConfiguration",
                    .in = kTrackIdentity,
                    .out = kTrackConfigurationOut,
                    .failLine = "GetTrackConfigurationResponse fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::SetTrackConfiguration(const Json::Value& in, Json::Value& out) {
    return control(
        key(),
        {.request = "trc:SetTrackConfiguration", .in = kSetTrack, .failLine = "SetTrackConfigurationResponse fail\n"},
        in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::CreateRecording(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:CreateRecording",
                    .in = kCreateRecording,
                    .out = kRecordingTokenOut,
                    .failLine = "CreateRecordingResponse fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::DeleteRecording(const Json::Value& in, Json::Value& out) {
    return control(
        key(),
        {.request = "trc:DeleteRecording", .in = kRecordingTokenWhenSet, .failLine = "DeleteRecordingResponse fail\n"},
        in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::SetRecordingConfiguration(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:SetRecordingConfiguration",
                    .in = kSetRecording,
                    .failLine = "SetRecordingConfigurationResponse fail!\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::GetRecordingConfiguration(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:GetRecordingConfiguration",
                    .in = kRecordingTokenAlways,
                    .out = kRecordingConfigurationOut,
                    .failLine = "GetRecordingConfigurationResponse fail!\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::GetRecordings(const Json::Value& in, Json::Value& out) {
    return control(
        key(), {.request = "trc:GetRecordings", .lists = kRecordingItems, .failLine = "GetRecordingsResponse fail\n"},
        in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::GetRecordingOptions(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:GetRecordingOptions",
                    .in = kRecordingTokenAlways,
                    .out = kRecordingOptions,
                    .failLine = "GetRecordingOptionsResponse fail!\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::Capabilities(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:GetServiceCapabilities",
                    .out = kCapabilities,
                    .failLine = "GetServiceCapabilitiesResponse fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::CreateRecordingJob(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:CreateRecordingJob",
                    .in = kJobConfigurationIn,
                    .out = kCreatedJob,
                    .lists = kJobSourcesOut,
                    .inLists = kJobSourcesIn},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::DeleteRecordingJob(const Json::Value& in, Json::Value& out) {
    return control(
        key(),
        {.request = "trc:DeleteRecordingJob", .in = kJobTokenWhenSet, .failLine = "DeleteRecordingJobResponse fail\n"},
        in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::GetRecordingJobs(const Json::Value& in, Json::Value& out) {
    return control(
        key(), {.request = "trc:GetRecordingJobs", .lists = kJobItems, .failLine = "GetRecordingJobsResponse fail\n"},
        in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::SetRecordingJobConfiguration(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:SetRecordingJobConfiguration",
                    .in = kSetJob,
                    .out = kJobConfigurationOut,
                    .lists = kJobSourcesOut,
                    .inLists = kJobSourcesIn,
                    .failLine = "SetRecordingJobConfigurationResponse fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::GetRecordingJobConfiguration(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:GetRecordingJobConfiguration",
                    .in = kJobTokenWhenSet,
                    .out = kJobConfigurationOut,
                    .lists = kJobSourcesOut,
                    .failLine = "GetRecordingJobConfigurationResponse fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::SetRecordingJobMode(const Json::Value& in, Json::Value& out) {
    return control(
        key(),
        {.request = "trc:SetRecordingJobMode", .in = kJobMode, .failLine = "SetRecordingJobModeResponse fail!\n"}, in,
        out, __PRETTY_FUNCTION__);
}

int COnvifRecordingCtl::GetRecordingJobState(const Json::Value& in, Json::Value& out) {
    return control(key(),
                   {.request = "trc:GetRecordingJobState",
                    .in = kJobTokenWhenSet,
                    .out = kJobState,
                    .failLine = "GetRecordingJobStateResponse fail!\n"},
                   in, out, __PRETTY_FUNCTION__);
}

}  // namespace RPC::Onvif
