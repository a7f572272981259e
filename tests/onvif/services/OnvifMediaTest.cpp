#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SimDevice.h"
#include "onvif/services/OnvifMediaCfg.h"
#include "onvif/services/OnvifMediaProfiles.h"
#include "support/TestSupport.h"

using namespace RPC::Onvif;
using namespace std::chrono_literals;
using onviftest::Service;

namespace {

struct MediaService : onviftest::SimDevice {
    COnvifMediaCfg core{key()};
    Json::Value in = input(Service::media);
    Json::Value out;

    Json::Value withProfile(const std::string& token) const {
        Json::Value request = input(Service::media);
        request["ProfileToken"] = token;
        return request;
    }
};

}  // namespace

TEST_F(MediaService, ReadsWhatTheFrameworkKeepsOfEachProfile) {
    ASSERT_EQ(run(core, "GetProfiles", in, out), 0);
    ASSERT_EQ(out["Profiles"].size(), 2u);
    const Json::Value& main = out["Profiles"][0];
    EXPECT_EQ(main["token"], "Profile_1_1");
    EXPECT_EQ(main["VideoEncoderConfiguration"]["token"], "VideoEncoder_1_1");
    EXPECT_EQ(main["VideoEncoderConfiguration"]["Encoding"], "H264");
    EXPECT_EQ(main["VideoSourceConfiguration"]["token"], "VideoSourceConfig_1");
    EXPECT_EQ(main["VideoSourceConfiguration"]["SourceToken"], "VideoSource_1");
    EXPECT_EQ(main["Multicast"]["Address"]["IPv4Address"], "239.0.1.1");
    EXPECT_EQ(main["Multicast"]["Port"], 50010);
    EXPECT_EQ(main["AudioSourceConfiguration"]["token"], "AudioSourceConfig_1");
    EXPECT_EQ(main["AudioEncoderConfiguration"]["token"], "AudioEncoder_1");
    EXPECT_EQ(main["AudioEncoderConfiguration"]["Encoding"], "G711");
    EXPECT_EQ(main["PTZConfiguration"]["token"], "PTZConfig_1");
    EXPECT_EQ(main["PTZConfiguration"]["NodeToken"], "PTZNode_1");
    EXPECT_EQ(main["VideoAnalyticsConfiguration"]["token"], "VideoAnalytics_1");
    EXPECT_FALSE(main["VideoEncoderConfiguration"].isMember("Multicast"));

    const Json::Value& sub = out["Profiles"][1];
    EXPECT_EQ(sub["token"], "Profile_1_2");
    EXPECT_FALSE(sub.isMember("AudioSourceConfiguration"));
    EXPECT_FALSE(sub.isMember("AudioEncoderConfiguration"));
}

TEST_F(MediaService, ReadsEveryProfileAndFailsWithoutAny) {
    device.edit([](xlsim::DeviceState& s) {
        const xlsim::Profile first = s.media.profiles.front();
        s.media.profiles.clear();
        for (int i = 0; i < 25; ++i) {
            xlsim::Profile p = first;
            p.token = "P" + std::to_string(i);
            p.videoEncoder.clear();  // no encoder: still a profile, with multicast port 0
            s.media.profiles.push_back(p);
        }
    });
    ASSERT_EQ(run(core, "GetProfiles", in, out), 0);
    ASSERT_EQ(out["Profiles"].size(), 25u);
    EXPECT_EQ(out["Profiles"][24]["token"], "P24");
    EXPECT_EQ(out["Profiles"][3]["Multicast"]["Port"], 0);
    EXPECT_FALSE(out["Profiles"][3].isMember("VideoEncoderConfiguration"));

    device.edit([](xlsim::DeviceState& s) { s.media.profiles.clear(); });
    Json::Value none(Json::objectValue);
    EXPECT_EQ(run(core, "GetProfiles", in, none), kCoreFailed);
    EXPECT_TRUE(none.empty());
}

// However long the list a camera sends, reading it takes moments and stops at a bound that protects the memory.
TEST_F(MediaService, ReadsThousandsOfProfilesInMomentsUpToTheBound) {
    std::string body =
        R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" )"
        R"(xmlns:trt="http://www.onvif.org/ver10/media/wsdl" xmlns:tt="http://www.onvif.org/ver10/schema">)"
        R"(<s:Body><trt:GetProfilesResponse>)";
    for (int i = 0; i < 5000; ++i)
        body += "<trt:Profiles token=\"P" + std::to_string(i) +
                "\"><tt:VideoSourceConfiguration token=\"V\"><tt:SourceToken>S</tt:SourceToken>"
                "</tt:VideoSourceConfiguration></trt:Profiles>";
    body += "</trt:GetProfilesResponse></s:Body></s:Envelope>";
    device.misbehave("GetProfiles", {.httpStatus = 200, .body = body});
    // The reply is read and its profiles taken in this thread: its own processor time is the reading's cost,
    // apart from the simulated device's work and from what a loaded machine adds on the clock. A tenth of a
    // second in a release build, a second and a half under ASan; counting from the first item at each step took
    // forty in a release build.
    const auto start = xltest::threadCpuTime();
    ASSERT_EQ(run(core, "GetProfiles", in, out), 0);
    EXPECT_LT(xltest::threadCpuTime() - start, std::chrono::seconds(20));
    ASSERT_EQ(out["Profiles"].size(), 4096u);
    EXPECT_EQ(out["Profiles"][4095]["token"], "P4095");
    EXPECT_EQ(out["Profiles"][4095]["VideoSourceConfiguration"]["SourceToken"], "S");
}

// Long profile lists outgrow the 32 KiB that a fixed buffer once allowed, and some devices chunk them.
TEST_F(MediaService, ReadsALongProfileListInChunks) {
    device.edit([](xlsim::DeviceState& s) {
        for (int i = 0; i < 40; ++i) {
            xlsim::Profile p = s.media.profiles.front();
            p.token = "Extra_" + std::to_string(i);
            s.media.profiles.push_back(p);
        }
    });
    device.misbehave("GetProfiles", {.chunkSize = 1000, .writeSize = 777});
    ASSERT_EQ(run(core, "GetProfiles", in, out), 0);
    EXPECT_EQ(out["Profiles"].size(), 42u);
    EXPECT_GT(device.requests("GetProfiles").size(), 0u);
}

TEST_F(MediaService, WhatAddVideoEncodeCfgToProfileWritesGetProfilesReads) {
    Json::Value request = withProfile("Profile_1_1");
    request["ConfigurationToken"] = "VideoEncoder_1_2";
    ASSERT_EQ(run(core, "AddVideoEncodeCfgToProfile", request, out), 0);
    ASSERT_EQ(run(core, "GetProfiles", in, out), 0);
    EXPECT_EQ(out["Profiles"][0]["VideoEncoderConfiguration"]["token"], "VideoEncoder_1_2");

    // Absent, it stops the request; null, it leaves out the element (and the device refuses).
    device.clearRequests();
    request.removeMember("ConfigurationToken");
    EXPECT_EQ(run(core, "AddVideoEncodeCfgToProfile", request, out), kCoreFailed);
    EXPECT_TRUE(device.requests().empty());
    request["ConfigurationToken"] = Json::Value();
    EXPECT_EQ(run(core, "AddVideoEncodeCfgToProfile", request, out), kCoreFailed);
    ASSERT_FALSE(device.requests().empty());  // the refusal (400) is tried once more without the header
    for (const auto& sent : device.requests()) {
        EXPECT_EQ(sent.body.find("ConfigurationToken"), std::string::npos);
        EXPECT_NE(sent.body.find("<trt:ProfileToken>Profile_1_1</trt:ProfileToken>"), std::string::npos);
    }
}

// A slow profile list has 20 seconds; every other media operation 5.
TEST_F(MediaService, GetProfilesWaitsLongerThanOtherOperations) {
    device.misbehave("GetProfiles", {.delay = 6s});
    device.misbehave("AddVideoEncoderConfiguration", {.delay = 6s});
    ASSERT_EQ(run(core, "GetProfiles", in, out), 0);
    Json::Value request = withProfile("Profile_1_1");
    request["ConfigurationToken"] = "VideoEncoder_1_2";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(core, "AddVideoEncodeCfgToProfile", request, out), kCoreFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5800ms);
}

TEST_F(MediaService, AsksForStreamUrisWithTheStreamSetupItIsGiven) {
    const struct {
        const char* name;
        Json::Value setup;  // null: no member
        const char* stream;
        const char* protocol;
        const char* uri;
    } cases[] = {
        {"defaults", Json::Value(), "RTP-Unicast", "RTSP", "rtsp://127.0.0.1/Profile_1_1"},
        {"multicast",
         [] {
             Json::Value v;
             v["Stream"] = "RTP-Multicast";
             return v;
         }(),
         "RTP-Multicast", "RTSP", "rtsp://127.0.0.1/Profile_1_1/multicast"},
        {"over http",
         [] {
             Json::Value v;
             v["Stream"] = "RTP-Unicast";
             v["Transport"]["Protocol"] = "HTTP";
             return v;
         }(),
         "RTP-Unicast", "HTTP", "rtsp://127.0.0.1/Profile_1_1"},
        {"not an object", "RTP-Multicast", "RTP-Unicast", "RTSP", "rtsp://127.0.0.1/Profile_1_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value request = withProfile("Profile_1_1");
        if (!c.setup.isNull())
            request["StreamSetup"] = c.setup;
        Json::Value uri;
        ASSERT_EQ(run(core, "GetStreamUri", request, uri), 0);
        EXPECT_EQ(uri["MediaUri"]["Uri"], c.uri);
        EXPECT_NE(lastBody("GetStreamUri")
                      .find(std::string("<trt:StreamSetup><tt:Stream>") + c.stream +
                            "</tt:Stream><tt:Transport><tt:Protocol>" + c.protocol +
                            "</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>Profile_1_1"),
                  std::string::npos);
    }
}

TEST_F(MediaService, ReturnsAUriWholeOrNotAtAll) {
    for (const std::size_t length : {255u, 256u}) {
        SCOPED_TRACE(length);
        const std::string token(length - std::string("rtsp://127.0.0.1/").size(), 't');
        device.edit([&](xlsim::DeviceState& s) { s.media.profiles[0].token = token; });
        Json::Value uri(Json::objectValue);
        const int result = run(core, "GetStreamUri", withProfile(token), uri);
        if (length == 255) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(uri["MediaUri"]["Uri"].asString().size(), 255u);
        } else {
            EXPECT_EQ(result, kCoreFailed);
            EXPECT_TRUE(uri.empty());
        }
    }
}

TEST_F(MediaService, AsksForTheSnapshotUri) {
    ASSERT_EQ(run(core, "GetSnapShotUri", withProfile("Profile_1_2"), out), 0);
    EXPECT_EQ(out["MediaUri"]["Uri"], device.baseUrl() + "/onvif/snapshot/Profile_1_2");
    EXPECT_NE(lastBody("GetSnapshotUri").find("<trt:GetSnapshotUri>"), std::string::npos);
}

TEST_F(MediaService, StartsAndStopsMulticast) {
    auto streaming = [&] { return device.state().media.profiles[0].multicastStreaming; };
    ASSERT_EQ(run(core, "StartMulticastStreaming", withProfile("Profile_1_1"), out), 0);
    EXPECT_TRUE(streaming());
    ASSERT_EQ(run(core, "StopMulticastStreaming", withProfile("Profile_1_1"), out), 0);
    EXPECT_FALSE(streaming());
    EXPECT_TRUE(out.isNull());

    device.clearRequests();
    for (const char* operation :
         {"StopMulticastStreaming", "StartMulticastStreaming", "GetStreamUri", "GetSnapShotUri"})
        EXPECT_EQ(run(core, operation, in, out), kCoreFailed) << operation;
    EXPECT_TRUE(device.requests().empty());
}

TEST_F(MediaService, TheCompositeAsksItsChildrenInOrder) {
    EXPECT_EQ(run(core, "GetProfiles", in, out), 0);  // the profiles child, never the audio one
    EXPECT_EQ(device.requests("GetProfiles").size(), 1u);
    EXPECT_EQ(run(core, "GetStreamUri", withProfile("Profile_1_1"), out), 0);
    EXPECT_EQ(run(core, "GetCapabilities", in, out), kCoreUnknownOperation);
    EXPECT_EQ(core.execute(nullptr, in, out), kCoreNoOperation);
    EXPECT_STREQ(core.getName(), "MediaCfg");
}

// One core serves every caller of its device; its calls keep their state to themselves.
TEST_F(MediaService, ServesSeveralThreadsAtOnce) {
    std::vector<std::thread> callers;
    std::atomic<int> done{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string token = "Profile_1_" + std::to_string(1 + (t + i) % 2);
                Json::Value uri;
                if (run(core, "GetStreamUri", withProfile(token), uri) == 0 &&
                    uri["MediaUri"]["Uri"] == "rtsp://127.0.0.1/" + token)
                    ++done;
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(done, 20);
}

namespace {

std::string mediaReply(const std::string& body) {
    return "<v:Envelope xmlns:v=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:m=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:o=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:x=\"urn:other\"><v:Body>" +
           body + "</v:Body></v:Envelope>";
}

}  // namespace

// Profile paths carry prefixes and match by namespace, except the source token, which matches by name alone.
TEST_F(MediaService, MatchesProfileElementsByNamespace) {
    device.misbehave("GetProfiles",
                     {.httpStatus = 200,
                      .body = mediaReply("<m:GetProfilesResponse><m:Profiles token=\"a\">"
                                         "<x:VideoEncoderConfiguration token=\"foreign\"/>"
                                         "<o:VideoSourceConfiguration token=\"vs\"><x:SourceToken>src</x:SourceToken>"
                                         "</o:VideoSourceConfiguration></m:Profiles>"
                                         "<x:Profiles token=\"not ours\"/></m:GetProfilesResponse>")});
    ASSERT_EQ(run(core, "GetProfiles", in, out), 0);
    ASSERT_EQ(out["Profiles"].size(), 1u);
    EXPECT_EQ(out["Profiles"][0]["token"], "a");
    EXPECT_FALSE(out["Profiles"][0].isMember("VideoEncoderConfiguration"));
    EXPECT_EQ(out["Profiles"][0]["VideoSourceConfiguration"]["SourceToken"], "src");
    EXPECT_EQ(out["Profiles"][0]["Multicast"]["Port"], 0);
}

TEST_F(MediaService, AnEmptyUriIsAUriAndAMissingOneAFailure) {
    const struct {
        const char* mediaUri;
        int result;
    } cases[] = {
        {"<m:MediaUri><o:Uri/></m:MediaUri>", 0},
        {"<m:MediaUri><o:Timeout>PT0S</o:Timeout></m:MediaUri>", kCoreFailed},
        {"", kCoreFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mediaUri);
        device.misbehave("GetSnapshotUri", {.httpStatus = 200,
                                            .body = mediaReply(std::string("<m:GetSnapshotUriResponse>") + c.mediaUri +
                                                               "</m:GetSnapshotUriResponse>")});
        Json::Value uri(Json::objectValue);
        EXPECT_EQ(run(core, "GetSnapShotUri", withProfile("Profile_1_1"), uri), c.result);
        EXPECT_EQ(uri.isMember("MediaUri"), c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(uri["MediaUri"]["Uri"], "");
        }
    }
}
