/*
 * Checks recording search and replay, and how the recording services sign on. A search has an
 * order to keep: a Find call gives a token, results() collects what was found under that token,
 * and EndSearch makes the token invalid. Replay is tested on the simulated camera and on scripted
 * replies. The last test runs the recording, search and replay cores side by side on a device
 * whose clock is two hours off.
 */
#include "onvif/services/OnvifRecordingSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "Holds.h"
#include "ScriptedDevice.h"
#include "SimDevice.h"
#include "onvif/services/OnvifRecordingCtl.h"
#include "onvif/services/OnvifReplayCtl.h"

using namespace RPC::Onvif;
using onviftest::holds;
using onviftest::Service;

namespace {

// An XML date and time in UTC, `ago` before now.
std::string utcText(std::chrono::seconds ago) {
    // The duration is subtracted from the system clock, so a larger value gives an earlier time,
    // and zero gives the present moment.
    const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
    std::tm parts{};
    // Fills the caller's own struct, where plain gmtime would return shared static storage.
    gmtime_r(&when, &parts);
    // With a four-digit year the text is 20 characters long, so it fits with its closing zero.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

class SearchCore : public onviftest::SimDevice {
protected:
    Json::Value call(const char* operation, const Json::Value& in, int expected = 0) {
        Json::Value out;
        EXPECT_EQ(run(core, operation, in, out), expected) << operation;
        return out;
    }

    // Takes the reply of a Find call and fetches what was found under its token. The five seconds
    // are how long the camera may hold the request before it answers.
    Json::Value results(const char* operation, const Json::Value& search) {
        Json::Value in = input(Service::search);
        in["SearchToken"] = search["SearchToken"];
        in["WaitTime"] = "PT5S";
        return call(operation, in)["ResultList"];
    }

    COnvifRecordingResearch core{key()};
};

using ReplayCore = onviftest::SimDevice;
using RecordingServicesClock = onviftest::SimDevice;

}  // namespace

TEST_F(SearchCore, RecordedEventsAreFoundInParts) {
    Json::Value find = input(Service::search);
    // The range runs from four hours ago up to now, wide enough for the recorded changes that are
    // counted below.
    find["StartPoint"] = utcText(std::chrono::hours(4));
    find["EndPoint"] = utcText(std::chrono::seconds(0));
    find["Scope"]["IncludedRecordings"][0] = "Recording_1";
    find["IncludeStartState"] = true;
    find["KeepAliveTime"] = "PT10S";
    const Json::Value search = call("FindEvents", find);
    ASSERT_TRUE(search["SearchToken"].isString());
    // SearchFilter is written as an empty element although the input has none. The recording given
    // as a list entry becomes an element inside Scope.
    EXPECT_TRUE(holds(lastBody("FindEvents"),
                      "<tse:Scope><tt:IncludedRecordings>Recording_1</tt:IncludedRecordings>"
                      "</tse:Scope><tse:SearchFilter/><tse:IncludeStartState>true"));

    const Json::Value list = results("GetEventSearchResults", search);
    EXPECT_EQ(list["SearchState"], "Completed");
    const Json::Value& found = list["Result"];
    ASSERT_EQ(found.size(), 5u) << list.toStyledString();  // the state at the start, and two periods
    // Because IncludeStartState was set, the first entry reports the state at the start of the
    // range and not a change within it.
    EXPECT_EQ(found[0]["StartStateEvent"], true);
    EXPECT_FALSE(found[1].isMember("StartStateEvent"));  // false is left out
    EXPECT_EQ(found[1]["RecordingToken"], "Recording_1");
    EXPECT_TRUE(found[1]["Time"].isString());
    EXPECT_EQ(found[1]["Event"]["Topic"], "tpc:RecordingHistory/Recording/State");
    // Two levels share one name: the outer Message wraps the notification's content, and the inner
    // one holds Source and Data.
    const Json::Value& message = found[1]["Event"]["Message"]["Message"];
    EXPECT_EQ(message["Source"]["SimpleItem"]["Value"], "Recording_1");
    EXPECT_EQ(message["Data"]["SimpleItem"]["Name"], "IsRecording");
    EXPECT_EQ(message["Data"]["SimpleItem"]["Value"], "true");

    Json::Value end = input(Service::search);
    end["SearchToken"] = search["SearchToken"];
    // The input carries just the token. The same input is sent again below, where it has to fail.
    EXPECT_TRUE(call("EndSearch", end)["Endpoint"].isString());
    call("EndSearch", end, -1);  // ended
}

TEST_F(SearchCore, RecordingsAreFoundByAScopeObjectOrText) {
    // The lambda is called on the spot, so that the input can be built within the expression.
    Json::Value information = call("GetRecordingInformation", [&] {
        Json::Value in = input(Service::search);
        in["RecordingToken"] = "Recording_1";
        return in;
    }())["RecordingInformation"];
    EXPECT_EQ(information["Source"]["Name"], "Channel 1");
    EXPECT_EQ(information["RecordingStatus"], "Recording");
    ASSERT_EQ(information["Track"].size(), 3u);
    EXPECT_EQ(information["Track"][2]["TrackType"], "Metadata");

    Json::Value byObject = input(Service::search);
    // A reference into byObject, so what is set through it becomes part of the request.
    Json::Value& source = byObject["Scope"]["IncludedSources"][0];
    source["Token"] = "VideoSource_1";
    source["Type"] = "http://www.onvif.org/ver10/schema/Receiver";
    byObject["MaxMatches"] = 5;
    byObject["KeepAliveTime"] = "PT10S";
    Json::Value byText = input(Service::search);
    // A Scope given as text is taken as finished XML and placed inside the Scope element without
    // escaping, as the last check shows. The caller therefore has to supply well-formed elements
    // with the right prefix.
    byText["Scope"] = "<tt:IncludedRecordings>Recording_1</tt:IncludedRecordings>";
    byText["KeepAliveTime"] = "PT10S";
    // Both forms have to find the same single recording. The order of the list matters: finds[0]
    // below is the object form and finds[1] the text form.
    for (const Json::Value& find : {byObject, byText}) {
        const Json::Value list = results("GetRecordingSearchResults", call("FindRecordings", find));
        EXPECT_EQ(list["SearchState"], "Completed");
        ASSERT_EQ(list["RecordingInformation"].size(), 1u) << list.toStyledString();
        EXPECT_EQ(list["RecordingInformation"][0]["RecordingToken"], "Recording_1");
        EXPECT_EQ(list["RecordingInformation"][0]["Track"].size(), 3u);
    }
    const auto finds = device.requests("FindRecordings");
    // In the object form Type turns into an attribute and Token into a child element.
    EXPECT_TRUE(holds(finds[0].body,
                      "<tt:IncludedSources Type=\"http://www.onvif.org/ver10/schema/Receiver\">"
                      "<tt:Token>VideoSource_1</tt:Token></tt:IncludedSources>"));
    EXPECT_TRUE(holds(finds[1].body, "<tse:Scope><tt:IncludedRecordings>Recording_1</tt:IncludedRecordings>"));
}

TEST_F(SearchCore, AResultRequestWaitsAsLongAsItLetsTheCameraWait) {
    using namespace std::chrono_literals;
    Json::Value find = input(Service::search);
    find["Scope"]["IncludedSources"][0]["Token"] = "VideoSource_1";
    // Well above the roughly six seconds that the result request takes.
    find["KeepAliveTime"] = "PT30S";
    Json::Value in = input(Service::search);
    // The search is started before the device is told to stay silent for result requests, so a
    // real token is at hand.
    in["SearchToken"] = call("FindRecordings", find)["SearchToken"];
    in["WaitTime"] = "PT1S";
    // The camera may hold the request for the WaitTime: the exchange gives it that and 5 s more, no longer.
    device.misbehave("GetRecordingSearchResults", {.silent = true});
    // A steady clock, so that a change of the system time cannot distort the measurement.
    const auto start = std::chrono::steady_clock::now();
    call("GetRecordingSearchResults", in, -1);
    const auto took = std::chrono::steady_clock::now() - start;
    // A WaitTime of 1 s plus 5 s makes 6 s. The lower limit leaves 100 ms for timer inaccuracy,
    // the upper one 1.5 s for a slow machine.
    EXPECT_GE(took, 5900ms);
    EXPECT_LT(took, 7500ms);
}

TEST_F(ReplayCore, ARecordingIsPlayedBackFromItsReplayAddress) {
    // This fixture is a plain alias of SimDevice without a core of its own, so the test makes one.
    COnvifReplayCtl core(key());
    Json::Value in = input(Service::replay);
    in["RecordingToken"] = "Recording_1";
    in["StreamSetup"]["Stream"] = "RTP-Unicast";
    in["StreamSetup"]["Transport"]["Protocol"] = "TCP";
    Json::Value out;
    ASSERT_EQ(run(core, "GetReplayUri", in, out), 0);
    // The address ends in the recording token from the request.
    EXPECT_EQ(out["Uri"], "rtsp://127.0.0.1/recording/Recording_1");

    Json::Value set = input(Service::replay);
    set["Configuration"]["SessionTimeout"] = "PT120S";
    ASSERT_EQ(run(core, "SetReplayConfiguration", set, out), 0);
    Json::Value read;
    // Reads into a fresh value, so the timeout found there has to come from the device.
    ASSERT_EQ(run(core, "GetReplayConfiguration", input(Service::replay), read), 0);
    EXPECT_EQ(read["Configuration"]["SessionTimeout"], "PT120S");

    // The schema's attribute, under the key the element of the escaped name has always had.
    Json::Value capabilities;
    ASSERT_EQ(run(core, "GetServiceCapabilities", input(Service::replay), capabilities), 0);
    EXPECT_EQ(capabilities["Capabilities"]["ReversePlayback"], false);
    EXPECT_EQ(capabilities["Capabilities"]["SessionTimeoutRange"], "0 600");
    // This flag is kept as text, while ReversePlayback is a real boolean. Code that reads them
    // cannot treat the two alike.
    EXPECT_EQ(capabilities["Capabilities"]["RTP_USCORERTSP_USCORETCP"], "true");

    // Every element of the request is written, also without a value; this camera refuses that.
    Json::Value bare;
    EXPECT_EQ(run(core, "GetReplayUri", input(Service::replay), bare), -1);
    EXPECT_TRUE(holds(lastBody("GetReplayUri"),
                      "<trp:StreamSetup><tt:Stream></tt:Stream><tt:Transport><tt:Protocol>"
                      "</tt:Protocol></tt:Transport></trp:StreamSetup>"
                      "<trp:RecordingToken></trp:RecordingToken>"));
    EXPECT_FALSE(bare.isMember("Uri"));
}

TEST(ReplayCoreScripted, AMissingUriIsNoFailureAndTheEscapedElementIsRead) {
    const std::string replay = "xmlns:rp=\"http://www.onvif.org/ver10/replay/wsdl\"";
    onviftest::ScriptedDevice device;
    device.answer("GetReplayUri", "<rp:GetReplayUriResponse " + replay + "/>");
    device.answer("GetServiceCapabilities",
                  "<rp:GetServiceCapabilitiesResponse " + replay +
                      "><rp:Capabilities><rp:RTP_USCORERTSP_USCORETCP>false</rp:RTP_USCORERTSP_USCORETCP>"
                      "</rp:Capabilities></rp:GetServiceCapabilitiesResponse>");
    COnvifReplayCtl core(device.key());
    const std::string uri = "GetReplayUri";
    const std::string capabilities = "GetServiceCapabilities";
    Json::Value out;
    // A reply without an address still counts as success, so callers have to look for the Uri
    // member and cannot go by the result alone.
    ASSERT_EQ(core.execute(&uri, device.input(), out), 0);
    EXPECT_FALSE(out.isMember("Uri"));
    ASSERT_EQ(core.execute(&capabilities, device.input(), out), 0);
    // Here the value arrives as an element and not as an attribute, and ends up under the same
    // key, again as text.
    EXPECT_EQ(out["Capabilities"]["RTP_USCORERTSP_USCORETCP"], "false");
    // The reply says nothing about reverse playback, and the member is written as false all the
    // same.
    EXPECT_EQ(out["Capabilities"]["ReversePlayback"], false);
}

// Recording control, search and replay sign on the device's clock, and never with a time stamp.
TEST_F(RecordingServicesClock, SignOnTheDevicesClockWithoutATimeStamp) {
    device.setClockOffset(std::chrono::hours(2));
    COnvifRecordingCtl recording(key());
    COnvifRecordingResearch search(key());
    COnvifReplayCtl replay(key());
    // The cores are held through a reference to their common base class, so one loop can drive the
    // three of them.
    const struct {
        COnvifProtoCore& core;
        const char* operation;
        Service service;
    } cases[] = {
        {recording, "GetRecordingJobs", Service::recording},
        {search, "GetRecordingInformation", Service::search},
        {replay, "GetReplayConfiguration", Service::replay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        Json::Value in = input(c.service);
        in["RecordingToken"] = "Recording_1";
        const std::string operation = c.operation;
        Json::Value out;
        EXPECT_EQ(c.core.execute(&operation, in, out), -1);  // two hours off
        // Drops the refused attempt, so the count below covers the second call alone.
        device.clearRequests();
        // Two hours in seconds, 2 x 3600, equal to the offset set on the device. The same call now
        // succeeds.
        in["TimeDifference"] = 7200;
        EXPECT_EQ(c.core.execute(&operation, in, out), 0);
        const auto sent = device.requests();
        // Stops before sent[0] is read if the list is empty, and shows that one request was
        // enough.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(holds(sent[0].body, "<wsse:UsernameToken>"));
        EXPECT_FALSE(holds(sent[0].body, "Timestamp"));
    }
}
