// The pieces of the ONVIF stream sources and the recording search that a host cannot reach alone: the keep-alive
// chosen by maker, the multicast port drawn, the playback path and its replay times, and the recording-job
// preparation that nothing calls yet.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "SimOnvifDevice.h"
#include "onvif/components/OnvifMediaFileFind.h"
#include "onvif/components/OnvifRecordingStreamSource.h"
#include "onvif/components/OnvifStreamSource.h"
#include "support/TestSupport.h"

namespace {

using RPC::Onvif::keepAliveFor;
using RPC::Onvif::parsePlaybackPath;
using RPC::Onvif::replayClockTime;

TEST(OnvifStreamParts, ChoosesTheKeepAliveByMakerAndModel) {
    struct Case {
        const char* maker;
        const char* model;
        int method, transport;
    };
    const Case cases[] = {
        {"HIKVISION", "SNB-3000", -1, 0},  // the makers' row comes first
        {"Honeywell Video Systems", "HD4", -1, 0},
        {"Network Digital Video", "HIHD_64", 7, 0},
        {"Network Digital Video", "SNB-3000", 7, 1},
        {"Samsung Techwin", "SNB-3000", 7, 1},
        {"hikvision", "DS-2CD", 0, 0},  // compared in its own letter case
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        const RPC::Onvif::RtspKeepAlive chosen = keepAliveFor(c.maker, c.model);
        EXPECT_EQ(chosen.method, c.method) << c.maker << " " << c.model;
        EXPECT_EQ(chosen.transport, c.transport) << c.maker << " " << c.model;
    }
}

TEST(OnvifStreamParts, DrawsEvenMulticastPortsFrom1024Up) {
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int port = RPC::Onvif::drawMulticastPort();
        ASSERT_GE(port, 1024);
        ASSERT_LE(port, 65534);
        ASSERT_EQ(port % 2, 0);
        seen.insert(port);
    }
    EXPECT_GT(seen.size(), 1900u) << "the ports repeat";
}

TEST(OnvifStreamParts, ReadsThePlaybackPathAndItsReplayTimes) {
    struct Case {
        const char* path;
        const char* start;
        const char* end;
        int channel;
    };
    const Case cases[] = {
        {"2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:3", "2014-05-21 10:15:00", "2014-05-21 11:00:00", 3},
        // The channel is read after the last colon, so it must come last.
        {"RemoteChan:3;2014-05-21 10:15:00;2014-05-21 11:00:07", "RemoteChan:3", "2014-05-21 10:15:00", 7},
        {"2014-05-21 10:15:00;RemoteChan:2", "2014-05-21 10:15:00", "", 2},
        {"", "", "", 0},
    };
    for (const Case& c : cases) {
        const RPC::Onvif::PlaybackPath parts = parsePlaybackPath(c.path);
        EXPECT_EQ(parts.start, c.start) << c.path;
        EXPECT_EQ(parts.end, c.end) << c.path;
        EXPECT_EQ(parts.channel, c.channel) << c.path;
    }
    EXPECT_EQ(replayClockTime("2014-05-21 10:15:00"), "20140521T101500.000Z");
    EXPECT_EQ(replayClockTime("2014-5-1 1:2:3"), "20140501T010203.000Z");
    EXPECT_EQ(replayClockTime("2014-05-21"), std::nullopt);
    EXPECT_EQ(replayClockTime(""), std::nullopt);
    EXPECT_EQ(replayClockTime("2147483647-2147483647-2147483647 2147483647:2147483647:2147483647"), std::nullopt);
}

class JobDevice : public ::testing::Test {
protected:
    void SetUp() override {
        XL_REQUIRE_OWN_NETWORK();
        ASSERT_TRUE(m_device.start());
        m_info.address = "127.0.0.61";
        m_info.port = 80;
        m_info.userName = "admin";
        m_info.password = "secret";
    }

    xlsim::SimOnvifDevice m_device{{.address = "127.0.0.61", .port = 80, .user = "admin", .password = "secret"}};
    Quelto::Component::ServerInfo m_info;
};

TEST_F(JobDevice, PreparesAJobForTheChannel) {
    RPC::Onvif::COnvifMediaFileFind find(m_info);
    EXPECT_FALSE(find.prepareRecordingJob(0, {}));

    // Active already: nothing to do.
    EXPECT_TRUE(find.prepareRecordingJob(0, {"Profile_1_1", "Profile_1_2"}));
    EXPECT_TRUE(m_device.requests("SetRecordingJobMode").empty());

    // An idle job of the channel is switched on.
    m_device.edit([](xlsim::DeviceState& s) { s.recordings.jobs[0].mode = "Idle"; });
    EXPECT_TRUE(find.prepareRecordingJob(0, {"Profile_1_2", "Profile_1_1"}));
    EXPECT_EQ(m_device.state().recordings.jobs[0].mode, "Active");

    // A job without a source is bound to the channel's first profile.
    m_device.edit([](xlsim::DeviceState& s) {
        s.recordings.jobs[0].sources.clear();
        s.recordings.jobs[0].mode = "Idle";
    });
    EXPECT_TRUE(find.prepareRecordingJob(0, {"Profile_1_2", "Profile_1_1"}));
    const xlsim::RecordingJob bound = m_device.state().recordings.jobs[0];
    ASSERT_EQ(bound.sources.size(), 1u);
    EXPECT_EQ(bound.sources[0].token, "Profile_1_2");
    EXPECT_EQ(bound.mode, "Active");

    // With no job at all, one is made.
    m_device.edit([](xlsim::DeviceState& s) { s.recordings.jobs.clear(); });
    find.prepareRecordingJob(4, {"Profile_1_1"});
    const auto created = m_device.requests("CreateRecordingJob");
    ASSERT_FALSE(created.empty());
    EXPECT_NE(created[0].body.find("QueltoCustom_RecJob4"), std::string::npos);
    EXPECT_NE(created[0].body.find("Profile_1_1"), std::string::npos);
}

}  // namespace
