// The information cache as the components use it: one copy per camera, answered from memory while fresh, asked
// again once stale or invalidated, and never waiting for one camera while another is asked.
#include <atomic>
#include <thread>

#include "FrameworkCamera.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifOperations.h"
#include "xenolink/Time.h"

namespace {

using namespace fwtest;
using namespace RPC::Onvif;

COnvifInfoCenter& center() { return COnvifInfoCenter::instance(); }

class InfoCenter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(camera.started()); }

    Json::Value channelQuery(int channel, const char* stream) {
        Json::Value query(Json::objectValue);
        query["RemoteChannel"] = channel;
        query["streamType"] = stream;
        return query;
    }

    Camera camera{"127.0.0.31"};
};

TEST_F(InfoCenter, ServiceAddressesComeFromTheCachedCapabilities) {
    const ServerInfo device = camera.info();
    Json::Value request(Json::objectValue);
    request["ServiceAddrType"] = "ImagingService";
    ASSERT_TRUE(center().getDeviceCapsInfo(device, request, true));
    EXPECT_EQ(camera.device().serviceUrl(Service::imaging), request["XAddr"].asString());

    // A service the camera did not report: no address, and the operation fails in its core.
    request = json(R"({"ServiceAddrType": "ReceiverService", "XAddr": "http://stale/"})");
    ASSERT_TRUE(center().getDeviceCapsInfo(device, request, true));
    EXPECT_FALSE(request.isMember("XAddr"));
    EXPECT_EQ(camera.device().serviceUrl(Service::media),
              request["XAddr_ALL"]["Capabilities"]["Media"]["XAddr"].asString());

    request = json(R"({"ServiceAddrType": "All"})");
    ASSERT_TRUE(center().getDeviceCapsInfo(device, request, true));
    EXPECT_EQ(camera.device().serviceUrl(Service::events), request["Capabilities"]["Events"]["XAddr"].asString());
    EXPECT_EQ(1u, camera.count("GetCapabilities"));
}

TEST_F(InfoCenter, TheRunnerFailsWhatNoCoreKnowsAndRunsWhatOneDoes) {
    const ServerInfo device = camera.info();
    EXPECT_FALSE(setNetworkInterfaces(device));
    Json::Value out(Json::objectValue);
    EXPECT_FALSE(getNetworkInterfaces(device, out));
    Json::Value in(Json::objectValue);
    EXPECT_FALSE(commonOpList(device, in, out, "DeviceService", "Receiver", "GetServices"));
    EXPECT_EQ(0u, camera.count("SetNetworkInterfaces") + camera.count("GetServices"));

    ASSERT_TRUE(reboot(device));
    EXPECT_EQ(1, camera.device().state().reboots);

    // A request of the wrong shape fails, and nothing throws.
    Json::Value array(Json::arrayValue);
    EXPECT_FALSE(getProfilesOp(device, array, out));
}

TEST_F(InfoCenter, EntriesAreAskedForOnceUntilInvalidated) {
    const ServerInfo device = camera.info();
    EXPECT_EQ("Xenolink Sim", center().getDeviceInfoItem(device, "Manufacturer"));
    EXPECT_EQ("SimCam 2", center().getDeviceInfoItem(device, "Model"));
    EXPECT_EQ("", center().getDeviceInfoItem(device, "FirmwareVersion"));
    // The host's own keys stay in the table it reads.
    Json::Value information = json(R"({"RemoteChannel": 1})");
    ASSERT_TRUE(center().getDeviceInformation(device, information, true));
    EXPECT_EQ("SIM-0001", information["SerialNumber"].asString());
    EXPECT_EQ(1, information["RemoteChannel"].asInt());
    EXPECT_EQ(1u, camera.count("GetDeviceInformation"));
    EXPECT_EQ(1u, camera.count("GetCapabilities"));

    camera.device().edit([](xlsim::DeviceState& s) { s.info.model = "SimCam 3"; });
    EXPECT_EQ("SimCam 2", center().getDeviceInfoItem(device, "Model"));
    center().modInfoState(device, AllInfoTypes, 0);
    EXPECT_EQ("SimCam 3", center().getDeviceInfoItem(device, "Model"));
    EXPECT_EQ(2u, camera.count("GetDeviceInformation"));
    EXPECT_EQ(2u, camera.count("GetCapabilities"));
}

TEST_F(InfoCenter, AnotherPortIsAnotherCamera) {
    Camera neighbour("127.0.0.31");
    ASSERT_TRUE(neighbour.started());
    neighbour.device().edit([](xlsim::DeviceState& s) { s.info.manufacturer = "AXIS"; });
    EXPECT_EQ("Xenolink Sim", center().getDeviceInfoItem(camera.info(), "Manufacturer"));
    EXPECT_EQ("AXIS", center().getDeviceInfoItem(neighbour.info(), "Manufacturer"));
}

TEST_F(InfoCenter, EncoderConfigurationsExpireAfterTenSecondsAndMoveOptionsDoNot) {
    const ServerInfo device = camera.info();
    Json::Value query = channelQuery(0, "Main");
    ASSERT_TRUE(center().getVideoEncodeCfgInfo(device, query, false));
    EXPECT_EQ("VideoEncoder_1_1", query["VideoConfigurationToken"].asString());
    EXPECT_EQ(1920, query["Configuration"]["Resolution"]["Width"].asInt());
    Json::Value moves = channelQuery(0, "Main");
    ASSERT_TRUE(center().getMoveOptionsInfo(device, moves, true));
    EXPECT_EQ("VideoSource_1", moves["VideoSourceToken"].asString());
    EXPECT_TRUE(holds(camera.lastBody("GetMoveOptions"), "VideoSource_1"));

    Quelto::Bascor::Testing::advanceClock(9000);
    query = channelQuery(0, "Main");
    ASSERT_TRUE(center().getVideoEncodeCfgInfo(device, query, false));
    EXPECT_EQ(1u, camera.count("GetVideoEncoderConfiguration"));

    Quelto::Bascor::Testing::advanceClock(1000);
    query = json(R"({"VideoConfigurationToken": "VideoEncoder_1_1"})");
    ASSERT_TRUE(center().getVideoEncodeCfgInfo(device, query, false));
    EXPECT_EQ(2u, camera.count("GetVideoEncoderConfiguration"));

    Quelto::Bascor::Testing::advanceClock(3600 * 1000);
    moves = json(R"({"VideoSourceToken": "VideoSource_1"})");
    ASSERT_TRUE(center().getMoveOptionsInfo(device, moves, true));
    EXPECT_EQ(1u, camera.count("GetMoveOptions"));
    EXPECT_EQ(1u, camera.count("GetProfiles"));
}

TEST_F(InfoCenter, TheCallersKeysStayInWhatTheEncoderReadersAnswer) {
    const ServerInfo device = camera.info();
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "host's form" : "camera's form");
        Json::Value configuration = channelQuery(0, "Extra");
        ASSERT_TRUE(center().getVideoEncodeCfgInfo(device, configuration, local));
        EXPECT_EQ("VideoEncoder_1_2", configuration["VideoConfigurationToken"].asString());
        Json::Value options = channelQuery(0, "Extra");
        ASSERT_TRUE(center().getEncodeCapsInfo(device, options, local));
        for (const Json::Value* answer : {&configuration, &options}) {
            EXPECT_EQ(0, (*answer)["RemoteChannel"].asInt());
            EXPECT_EQ("Extra", (*answer)["streamType"].asString());
        }
        if (local) {
            EXPECT_EQ(640, configuration["Video"]["Width"].asInt());
            EXPECT_EQ(3u, options["CompressionTypes"].size());
        } else {
            EXPECT_EQ(640, configuration["Configuration"]["Resolution"]["Width"].asInt());
            EXPECT_TRUE(options["Options"].isMember("H264"));
        }
    }
}

TEST_F(InfoCenter, InvalidatedEncoderConfigurationsAreNotBroughtBackByTheNextStore) {
    const ServerInfo device = camera.info();
    for (const char* stream : {"Main", "Extra"}) {
        Json::Value query = channelQuery(0, stream);
        ASSERT_TRUE(center().getVideoEncodeCfgInfo(device, query, false)) << stream;
    }
    // An "Encode" write changed both streams and invalidated the entry; the main stream is read first.
    camera.device().edit([](xlsim::DeviceState& s) {
        for (auto& encoder : s.media.videoEncoders)
            encoder.width = 1280;
    });
    center().modInfoState(device, EncoderConfiguration, 0);
    Json::Value main = channelQuery(0, "Main"), extra = channelQuery(0, "Extra");
    ASSERT_TRUE(center().getVideoEncodeCfgInfo(device, main, false));
    ASSERT_TRUE(center().getVideoEncodeCfgInfo(device, extra, false));
    EXPECT_EQ(1280, main["Configuration"]["Resolution"]["Width"].asInt());
    EXPECT_EQ(1280, extra["Configuration"]["Resolution"]["Width"].asInt());
    EXPECT_EQ(4u, camera.count("GetVideoEncoderConfiguration"));
}

TEST_F(InfoCenter, KeyedEntriesCheckTheirTokenAndItsStamp) {
    Quelto::Bascor::Testing::advanceClock(20000);  // so that a stamp of 0 is old whenever the clock started
    InfoEntry entry;
    entry.state = 1;
    entry.validity = 10000;
    entry.timeLast = Quelto::Bascor::CTime::getCurrentMilliSecond();
    const std::string now = std::to_string(entry.timeLast);
    entry.data = json(R"({"Local": {"A": {}, "@A": {"TimeLast": ")" + now + R"("}, "B": {},
                                    "@B": {"TimeLast": "0"}}})");
    EXPECT_TRUE(center().infoValidityCheck(entry, "A", true));
    EXPECT_FALSE(center().infoValidityCheck(entry, "B", true));  // stored long ago
    EXPECT_FALSE(center().infoValidityCheck(entry, "C", true));
    EXPECT_FALSE(center().infoValidityCheck(entry, "A", false));
    entry.state = 0;
    EXPECT_FALSE(center().infoValidityCheck(entry, "A", true));
}

TEST_F(InfoCenter, StreamUrlsTakeTheRecordsRtspPortAndSnapshotsKeepTheirs) {
    const std::string address = camera.info().address;
    struct Case {
        int rtspPort;
        std::string url;
    };
    const Case cases[] = {
        {0, "rtsp://" + address + ":1554/Profile_1_2"},
        {554, "rtsp://" + address + "/Profile_1_2"},
        {8554, "rtsp://" + address + ":8554/Profile_1_2"},
    };
    for (const Case& c : cases) {
        ServerInfo device = camera.info();
        device.rtspPort = c.rtspPort;
        EXPECT_EQ(c.url, center().getStreamUrl(device, 0, 1, Json::Value(Json::objectValue))) << c.rtspPort;
        EXPECT_EQ(camera.device().baseUrl() + "/onvif/snapshot/Profile_1_1", center().getSnapUrl(device, 0));
    }
    const Json::Value setup = json(R"({"StreamSetup": {"Stream": "RTP-Multicast", "Transport": {"Protocol": "UDP"}}})");
    EXPECT_EQ("rtsp://" + address + ":1554/Profile_1_1/multicast", center().getStreamUrl(camera.info(), 0, 0, setup));
    EXPECT_EQ("", center().getStreamUrl(camera.info(), 1, 0, setup));
    EXPECT_EQ("", center().getSnapUrl(camera.info(), -1));

    ASSERT_TRUE(center().startMulticastStream(camera.info(), 0, 1));
    EXPECT_TRUE(camera.device().state().media.profiles[1].multicastStreaming);
    EXPECT_FALSE(camera.device().state().media.profiles[0].multicastStreaming);
    camera.device().misbehave("StartMulticastStreaming", {.fault = xlsim::SoapFaultSpec{}});
    EXPECT_FALSE(center().startMulticastStream(camera.info(), 0, 0));
    EXPECT_EQ(1u, camera.count("GetProfiles"));
}

TEST(InfoCenterBesideASilentCamera, TheHealthyCameraIsServedWithoutWaiting) {
    Camera silent("127.0.0.32"), healthy("127.0.0.33");
    ASSERT_TRUE(silent.started() && healthy.started());
    silent.device().misbehave("*", {.silent = true});

    std::atomic<bool> silentDone{false};
    std::thread waiting([&] {
        Json::Value query = json(R"({"RemoteChannel": 0, "streamType": "Main"})");
        EXPECT_FALSE(center().getProfile(silent.info(), query));
        silentDone = true;
    });
    std::thread alsoWaiting([&] { EXPECT_EQ("", center().getDeviceInfoItem(silent.info(), "Model")); });
    ASSERT_TRUE(silent.device().waitForRequests("GetCapabilities", 2, 3s));

    const auto start = std::chrono::steady_clock::now();
    Json::Value capabilities(Json::objectValue);
    EXPECT_TRUE(center().getDeviceCapsInfo(healthy.info(), capabilities, true));
    EXPECT_EQ("SimCam 2", center().getDeviceInfoItem(healthy.info(), "Model"));
    Json::Value profile = json(R"({"RemoteChannel": 0, "streamType": "Extra"})");
    EXPECT_TRUE(center().getProfile(healthy.info(), profile));
    EXPECT_FALSE(center().getStreamUrl(healthy.info(), 0, 0, Json::Value(Json::objectValue)).empty());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, 2s);
    EXPECT_FALSE(silentDone);
    waiting.join();
    alsoWaiting.join();
}

}  // namespace
