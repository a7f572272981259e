/*
 * Exercises COnvifRecordingCtl on recordings, tracks and recording jobs. The first two tests use a
 * simulated camera that keeps state: they create an object, read it back, change it and delete it,
 * handing on the tokens that the camera returns, so their steps cannot be reordered. The last test
 * uses a scripted device with fixed replies, to reach answers that leave out optional parts. In
 * the fixture, with() builds an input and call() runs it and checks the result code.
 */
#include "onvif/services/OnvifRecordingCtl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Holds.h"
#include "ScriptedDevice.h"
#include "SimDevice.h"

using namespace RPC::Onvif;
using onviftest::holds;
using onviftest::Service;

namespace {

class RecordingCore : public onviftest::SimDevice {
protected:
    // Tests pass -1 as expected where the operation has to fail. A wrong result is recorded with
    // the operation's name, but the output is still returned and the test goes on.
    Json::Value call(const char* operation, Json::Value in, int expected = 0) {
        Json::Value out;
        EXPECT_EQ(run(core, operation, in, out), expected) << operation;
        return out;
    }

    // Starts from a fresh service input each time, so nothing carries over from an earlier
    // request. Callers add further members to the returned value.
    Json::Value with(const char* name, const Json::Value& value) const {
        Json::Value in = input(Service::recording);
        in[name] = value;
        return in;
    }

    // Built after the base class and before SetUp runs, because it is a member with an
    // initialiser.
    COnvifRecordingCtl core{key()};
};

// The replies bind this namespace to the prefix rc while the requests use trc, so a reader that
// looked for the literal prefix trc would find nothing in them.
const std::string kRecording = "xmlns:rc=\"http://www.onvif.org/ver10/recording/wsdl\"";

}  // namespace

TEST_F(RecordingCore, ARecordingAndItsTracksAreCreatedChangedAndDeleted) {
    Json::Value configuration;
    configuration["Source"]["SourceId"] = "VideoSource_1";
    configuration["Source"]["Name"] = "Door";
    configuration["Source"]["Location"] = "Hall <east>";
    configuration["Content"] = "Door camera";
    configuration["MaximumRetentionTime"] = "PT24H";
    // The token is the handle for each later step on this recording, which is why the test stops
    // at once if it is empty.
    const std::string token =
        call("CreateRecording", with("RecordingConfiguration", configuration))["RecordingToken"].asString();
    ASSERT_FALSE(token.empty());
    // The angle brackets have to leave as entities, or they would be read as markup. The read
    // below gives the plain text back.
    EXPECT_TRUE(holds(lastBody("CreateRecording"), "<tt:Location>Hall &lt;east&gt;</tt:Location>"));
    EXPECT_FALSE(holds(lastBody("CreateRecording"), "tt:Address"));  // what a Create leaves out is not sent

    Json::Value read = call("GetRecordingConfiguration", with("RecordingToken", token))["RecordingConfiguration"];
    EXPECT_EQ(read["Source"]["Location"], "Hall <east>");
    EXPECT_EQ(read["MaximumRetentionTime"], "PT24H");

    // A Set sends every element, empty where the request has nothing.
    Json::Value change = with("RecordingToken", token);
    // Content is the one member given, so the other elements go out empty and overwrite what the
    // create stored.
    change["RecordingConfiguration"]["Content"] = "Door, north";
    call("SetRecordingConfiguration", change);
    EXPECT_TRUE(holds(lastBody("SetRecordingConfiguration"), "<tt:Address></tt:Address>"));
    read = call("GetRecordingConfiguration", with("RecordingToken", token))["RecordingConfiguration"];
    EXPECT_EQ(read["Content"], "Door, north");
    // The name was "Door" after the create; the Set above replaced it with an empty text. To
    // change one member and keep the rest, a caller has to send the rest again.
    EXPECT_EQ(read["Source"]["Name"], "");

    Json::Value track = with("RecordingToken", token);
    track["TrackConfiguration"]["TrackType"] = "Audio";
    track["TrackConfiguration"]["Description"] = "Second microphone";
    // The new token goes into the same object that made the request, so SetTrackConfiguration
    // below can reuse it with both tokens and the changed description.
    track["TrackToken"] = call("CreateTrack", track)["TrackToken"];
    ASSERT_TRUE(track["TrackToken"].isString());
    track["TrackConfiguration"]["Description"] = "Left microphone";
    call("SetTrackConfiguration", track);
    // Holds just the two tokens that name the track; reading and deleting it take the same input.
    Json::Value identity = with("RecordingToken", token);
    identity["TrackToken"] = track["TrackToken"];
    EXPECT_EQ(call("GetTrackConfiguration", identity)["TrackConfiguration"]["Description"], "Left microphone");

    Json::Value items = call("GetRecordings", input(Service::recording))["RecordingItem"];
    // The camera already has one recording, so the new one is second, at index 1.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]["RecordingToken"], token);
    EXPECT_EQ(items[1]["Configuration"]["Content"], "Door, north");
    const Json::Value& tracks = items[1]["Tracks"]["Track"];
    // The new recording has three tracks besides the one created here, which comes last, at index
    // 3.
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[0]["TrackToken"], "VIDEO001");
    EXPECT_EQ(tracks[0]["Configuration"]["TrackType"], "Video");
    EXPECT_EQ(tracks[3]["Configuration"]["Description"], "Left microphone");

    call("DeleteTrack", identity);
    // Deleting has to make the token unknown, so the same read that worked before now fails.
    call("GetTrackConfiguration", identity, -1);
    call("DeleteRecording", with("RecordingToken", token));
    EXPECT_EQ(call("GetRecordings", input(Service::recording))["RecordingItem"].size(), 1u);

    // Asks about the recording the camera started with, since the one made by this test is gone.
    const Json::Value options = call("GetRecordingOptions", with("RecordingToken", "Recording_1"))["Options"];
    EXPECT_EQ(options["Job"]["Spare"], 15);
    EXPECT_EQ(options["Job"]["CompatibleSources"], "Profile_1_1 Profile_1_2");
    EXPECT_EQ(options["Track"]["SpareTotal"], 5);
    EXPECT_EQ(options["Track"]["SpareAudio"], 1);

    // The operation is keyed as Capabilities, but the element sent is GetServiceCapabilities, as
    // the body check below shows.
    const Json::Value capabilities = call("Capabilities", input(Service::recording))["Capabilities"];
    EXPECT_EQ(capabilities["DynamicRecordings"], true);
    EXPECT_EQ(capabilities["Encoding"], "H264 G711");
    // A JSON integer and a real number are unequal even with the same value, so this holds the
    // rate to a real number, while the job limit has to be an integer.
    EXPECT_EQ(capabilities["MaxRate"], 16384.0);
    EXPECT_TRUE(capabilities["MaxRecordingJobs"].isInt());
    EXPECT_TRUE(holds(lastBody("GetServiceCapabilities"), "<s:Body><trc:GetServiceCapabilities/></s:Body>"));
}

TEST_F(RecordingCore, ARecordingJobKeepsItsSourcesAndTracks) {
    Json::Value job;
    job["RecordingToken"] = "Recording_1";
    job["Mode"] = "Idle";
    job["Priority"] = 2;
    // A reference into job, so the token and tracks set through it land in job itself. They have
    // to be there before with() is called, because it copies the value into its input.
    Json::Value& source = job["Source"][0];
    source["SourceToken"]["Token"] = "Profile_1_1";
    for (const char* tag : {"VIDEO001", "AUDIO001"}) {
        Json::Value track;
        track["SourceTag"] = tag;
        track["Destination"] = tag;
        source["Tracks"].append(track);
    }
    const Json::Value created = call("CreateRecordingJob", with("JobConfiguration", job));
    const std::string token = created["JobToken"].asString();
    ASSERT_FALSE(token.empty());
    // The reply carries the stored configuration beside the token, so the job can be checked
    // without a second read.
    EXPECT_EQ(created["JobConfiguration"]["Priority"], 2);
    EXPECT_EQ(created["JobConfiguration"]["Source"][0]["Tracks"].size(), 2u);
    EXPECT_EQ(created["JobConfiguration"]["Source"][0]["Tracks"][1]["Destination"], "AUDIO001");

    const Json::Value items = call("GetRecordingJobs", input(Service::recording))["JobItem"];
    // One job exists beforehand; the new one is at index 1, and after the delete the count is back
    // to one.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]["JobToken"], token);
    EXPECT_EQ(items[1]["JobConfiguration"]["Mode"], "Idle");
    EXPECT_EQ(items[1]["JobConfiguration"]["Source"][0]["SourceToken"]["Token"], "Profile_1_1");
    EXPECT_EQ(items[1]["JobConfiguration"]["Source"][0]["Tracks"][0]["SourceTag"], "VIDEO001");

    Json::Value mode = with("JobToken", token);
    mode["Mode"] = "Active";
    // The job was created Idle, so the Active state read next comes from this call.
    call("SetRecordingJobMode", mode);
    const Json::Value state = call("GetRecordingJobState", with("JobToken", token))["State"];
    EXPECT_EQ(state["State"], "Active");
    EXPECT_EQ(state["RecordingToken"], "Recording_1");

    // What the framework sends to make a job record a channel.
    Json::Value change = with("JobToken", token);
    change["JobConfiguration"]["RecordingToken"] = "Recording_1";
    change["JobConfiguration"]["Mode"] = "Active";
    change["JobConfiguration"]["Priority"] = 1;
    // The new source names another profile and has no tracks.
    change["JobConfiguration"]["Source"][0]["SourceToken"]["Token"] = "Profile_1_2";
    EXPECT_EQ(call("SetRecordingJobConfiguration", change)["JobConfiguration"]["Priority"], 1);
    const Json::Value read = call("GetRecordingJobConfiguration", with("JobToken", token))["JobConfiguration"];
    EXPECT_EQ(read["Source"][0]["SourceToken"]["Token"], "Profile_1_2");
    // The two tracks from the create are gone: the new source replaces the old one and is not
    // merged with it.
    EXPECT_FALSE(read["Source"][0].isMember("Tracks"));

    call("DeleteRecordingJob", with("JobToken", token));
    EXPECT_EQ(call("GetRecordingJobs", input(Service::recording))["JobItem"].size(), 1u);
    // The job's token stops working once the job is deleted.
    call("GetRecordingJobState", with("JobToken", token), -1);
}

TEST(RecordingCoreScripted, RequestsAndRepliesInTheirLeanestForm) {
    onviftest::ScriptedDevice device;
    device.answer("SetRecordingJobMode", "<rc:SetRecordingJobModeResponse " + kRecording + "/>");
    device.answer("GetRecordingJobConfiguration",
                  "<rc:GetRecordingJobConfigurationResponse " + kRecording +
                      "><rc:JobConfiguration><sch:RecordingToken>R</sch:RecordingToken><sch:Mode>Idle</sch:Mode>"
                      "</rc:JobConfiguration></rc:GetRecordingJobConfigurationResponse>");
    device.answer("GetServiceCapabilities", "<rc:GetServiceCapabilitiesResponse " + kRecording +
                                                "><rc:Capabilities DynamicRecordings=\"true\"/>"
                                                "</rc:GetServiceCapabilitiesResponse>");
    device.answer("GetRecordings", "<rc:GetRecordingsResponse " + kRecording + "/>");
    COnvifRecordingCtl core(device.key());
    // Expects success for each call, since an optional part missing from a reply is no error. The
    // name is a local string because execute takes a pointer to it, which has to stay valid during
    // the call.
    auto run = [&core](const char* operation, const Json::Value& in) {
        const std::string name(operation);
        Json::Value out;
        EXPECT_EQ(core.execute(&name, in, out), 0) << operation;
        return out;
    };

    Json::Value mode = device.input();
    mode["JobToken"] = "J";
    run("SetRecordingJobMode", mode);
    // The input has no Mode, yet its element is written, empty.
    EXPECT_TRUE(holds(device.requests().back().body,
                      "<trc:SetRecordingJobMode><trc:JobToken>J</trc:JobToken><trc:Mode></trc:Mode>"));

    // No JobToken is given and the call still succeeds, so the core does not insist on one.
    const Json::Value job = run("GetRecordingJobConfiguration", device.input());
    EXPECT_EQ(job["JobConfiguration"]["Priority"], 0);  // written also when the reply has none
    EXPECT_FALSE(job["JobConfiguration"].isMember("Source"));

    const Json::Value capabilities = run("Capabilities", device.input())["Capabilities"];
    // Comparing the whole list of names shows that attributes missing from the reply get no
    // default. Priority above is different: it is written as 0.
    EXPECT_EQ(capabilities.getMemberNames(), std::vector<std::string>{"DynamicRecordings"});
    EXPECT_EQ(capabilities["DynamicRecordings"], true);
    // An empty reply gives no member at all, so code that reads the list has to allow for its
    // absence.
    EXPECT_FALSE(run("GetRecordings", device.input()).isMember("RecordingItem"));
}
