// PTZ of an ONVIF camera as a host drives it through the "Onvif" class ID: moves, status, focus and iris,
// presets and tours, against the simulated camera's PTZ head.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HostCamera.h"
#include "xenolink/IPtz.h"
#include "xenolink/LastError.h"

namespace {

using Quelto::Bascor::getLastError;
using Quelto::Bascor::kErrorNotSupported;
using Quelto::Bascor::setLastError;
using Quelto::Comm::IPtz;
using Quelto::Component::ClassID;
using Quelto::Component::getComponentInstance;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using xltest::HostCamera;
using Names = std::vector<std::string>;

const ClassID kOnvif("Onvif");

TComPtr<IPtz> ptzOf(int channel) { return getComponentInstance<IPtz>(kOnvif, ServerInfo::none, channel); }

xlsim::PtzNode head(HostCamera& camera) { return camera.device().state().ptzNodes.at(0); }

std::size_t countAt(HostCamera& camera, std::string_view operation, xlsim::Service service) {
    std::size_t n = 0;
    for (const xlsim::RecordedRequest& r : camera.device().requests(operation))
        n += r.path == xlsim::servicePath(service) ? 1 : 0;
    return n;
}

// The camera's preset names, in its order.
Names presetNames(HostCamera& camera) {
    Names names;
    for (const xlsim::Preset& preset : head(camera).presets)
        names.push_back(preset.name);
    return names;
}

// The names of the presets that the first tour's spots go to, in order, each with its stay when it has one.
Names tourSpots(HostCamera& camera) {
    const xlsim::PtzNode n = head(camera);
    Names spots;
    for (const xlsim::TourSpot& spot : n.tours.at(0).spots) {
        std::string name = "?";
        for (const xlsim::Preset& preset : n.presets)
            if (preset.token == spot.presetToken)
                name = preset.name;
        spots.push_back(name + (spot.stayTime ? "/" + *spot.stayTime : ""));
    }
    return spots;
}

class OnvifPtzTest : public ::testing::Test {
protected:
    void connect(const char* address, const char* maker = nullptr) {
        ptz.reset();
        camera = std::make_unique<HostCamera>(address, 2);
        ASSERT_TRUE(camera->started());
        if (maker != nullptr)
            camera->device().edit([&](xlsim::DeviceState& s) { s.info.manufacturer = maker; });
        ASSERT_TRUE(camera->connect());
        ptz = ptzOf(0);
        ASSERT_FALSE(ptz.empty());
    }

    std::unique_ptr<HostCamera> camera;
    TComPtr<IPtz> ptz;
};

TEST_F(OnvifPtzTest, OneObjectPerChannel) {
    connect("127.0.5.1");
    EXPECT_EQ(ptzOf(0).get(), ptz.get());
    TComPtr<IPtz> second = ptzOf(1);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second.get(), ptz.get());
    EXPECT_EQ(ptzOf(1).get(), second.get());

    const Quelto::Bascor::CVersion version = ptz->getVersion();
    EXPECT_EQ(version.name, "OnvifClientPtz");
    EXPECT_STREQ(version.revisionText, "Onvif_VERSION_SVN_REVISION");
    EXPECT_STREQ(version.date, "May 21 2014");
}

TEST_F(OnvifPtzTest, MovesAndStopsWhatLastMoved) {
    connect("127.0.5.2");

    // Nothing has moved yet: nothing to stop.
    camera->device().clearRequests();
    EXPECT_TRUE(ptz->stopMove());
    EXPECT_TRUE(camera->device().requests().empty());

    ASSERT_TRUE(ptz->moveContinuously(IPtz::Space(0.5f, -0.25f, 0.75f), 0));
    EXPECT_DOUBLE_EQ(head(*camera).velocity.pan, 0.5);
    EXPECT_DOUBLE_EQ(head(*camera).velocity.tilt, -0.25);
    EXPECT_DOUBLE_EQ(head(*camera).velocity.zoom, 0.75);
    EXPECT_NE(camera->lastBody("ContinuousMove").find("Profile_1_1"), std::string::npos);
    ASSERT_TRUE(ptz->stopMove());
    EXPECT_EQ(countAt(*camera, "Stop", xlsim::Service::ptz), 1u);
    EXPECT_DOUBLE_EQ(head(*camera).velocity.pan, 0.0);
    EXPECT_DOUBLE_EQ(head(*camera).velocity.zoom, 0.0);

    // Absolute and relative moves are not offered: false, nothing sent, and no error code.
    camera->device().clearRequests();
    setLastError(0);
    EXPECT_FALSE(ptz->moveAbsolutely(IPtz::Space(0.1f, 0.1f, 0.1f)));
    EXPECT_FALSE(ptz->moveRelatively(IPtz::Space(0.1f, 0.1f, 0.1f)));
    EXPECT_EQ(getLastError(), 0);
    EXPECT_TRUE(camera->device().requests().empty());
    // Still the continuous move is what stops.
    ASSERT_TRUE(ptz->stopMove());
    EXPECT_EQ(countAt(*camera, "Stop", xlsim::Service::ptz), 1u);

    // The operations that ONVIF has no request for.
    Json::Value caps(Json::objectValue);
    EXPECT_FALSE(ptz->getCurrentProtocolCaps(caps));
    EXPECT_FALSE(ptz->setHomePosition());
    setLastError(0);
    EXPECT_FALSE(ptz->autoTour());
    EXPECT_EQ(getLastError(), kErrorNotSupported);

    // A camera that refuses the move.
    camera->device().misbehave("ContinuousMove", {.fault = xlsim::SoapFaultSpec{.subcode = "ter:InvalidArgVal"}});
    EXPECT_FALSE(ptz->moveContinuously(IPtz::Space(0.5f, 0, 0), 0));
}

TEST_F(OnvifPtzTest, StatusKeepsPositionsWithinTheirRanges) {
    connect("127.0.5.3");
    struct Case {
        xlsim::PtzVector position;
        double pan, tilt, zoom;
    };
    for (const Case& c : {Case{{0.25, -0.5, 0.5}, 0.25, -0.5, 0.5}, Case{{1.5, -1.0, -0.1}, 0.0, -1.0, 0.0},
                          Case{{1.0, -1.5, 1.0}, 1.0, 0.0, 1.0}}) {
        camera->device().edit([&](xlsim::DeviceState& s) { s.ptzNodes[0].position = c.position; });
        Json::Value status(Json::objectValue);
        ASSERT_TRUE(ptz->getStatus(status));
        EXPECT_DOUBLE_EQ(status["Postion"][0].asDouble(), c.pan) << c.position.pan;
        EXPECT_DOUBLE_EQ(status["Postion"][1].asDouble(), c.tilt) << c.position.tilt;
        EXPECT_DOUBLE_EQ(status["Postion"][2].asDouble(), c.zoom) << c.position.zoom;
        EXPECT_EQ(status["PTZStatus"]["MoveStatus"]["PanTilt"], "Idle");
        EXPECT_TRUE(status["PTZStatus"]["UtcTime"].isString());
    }
    // A table with something else where the status goes is refused, and nothing throws.
    std::vector<Json::Value> wrongs(3, Json::Value(Json::objectValue));
    wrongs[0]["Postion"] = 5;
    wrongs[1]["PTZStatus"] = Json::Value(Json::arrayValue);
    wrongs[2]["PTZStatus"]["MoveStatus"] = 1;
    for (Json::Value& wrong : wrongs) {
        const Json::Value before = wrong;
        EXPECT_NO_THROW(EXPECT_FALSE(ptz->getStatus(wrong))) << before;
        EXPECT_EQ(wrong, before);
    }

    camera->device().misbehave("GetStatus", {.fault = xlsim::SoapFaultSpec{}});
    Json::Value status(Json::objectValue);
    EXPECT_FALSE(ptz->getStatus(status));
}

TEST_F(OnvifPtzTest, FocusAndIrisGoThroughTheVideoSource) {
    connect("127.0.5.4");
    ASSERT_TRUE(ptz->focusManually(0.5f));
    EXPECT_DOUBLE_EQ(camera->device().state().imaging.at(0).focusVelocity, 0.5);
    EXPECT_NE(camera->lastBody("Move").find("VideoSource_1"), std::string::npos);
    ASSERT_TRUE(ptz->stopMove());
    EXPECT_EQ(countAt(*camera, "Stop", xlsim::Service::imaging), 1u);
    EXPECT_DOUBLE_EQ(camera->device().state().imaging.at(0).focusVelocity, 0.0);

    // The host's -1 to 1 spans the camera's iris range of 0 to 10.
    for (const auto& [change, iris] : {std::pair{-1.0f, 0.0}, {1.0f, 10.0}, {0.0f, 5.0}, {0.5f, 7.5}}) {
        ASSERT_TRUE(ptz->adjustIris(change)) << change;
        EXPECT_DOUBLE_EQ(camera->device().state().imaging.at(0).settings.iris, iris) << change;
    }
    // An iris change is over once made: there is nothing to stop.
    camera->device().clearRequests();
    EXPECT_TRUE(ptz->stopMove());
    EXPECT_TRUE(camera->device().requests().empty());
}

TEST_F(OnvifPtzTest, NoManualFocusOnACameraThatOnlyFocusesItself) {
    camera = std::make_unique<HostCamera>("127.0.5.5");
    ASSERT_TRUE(camera->started());
    camera->device().edit([](xlsim::DeviceState& s) { s.imagingOptions.autoFocusModes = {"AUTO"}; });
    ASSERT_TRUE(camera->connect());
    ptz = ptzOf(0);
    EXPECT_FALSE(ptz->focusManually(0.5f));
    EXPECT_EQ(camera->count("Move"), 0u);
}

TEST_F(OnvifPtzTest, UsesTheExtraStreamsProfileWhenOnlyItHasPtz) {
    camera = std::make_unique<HostCamera>("127.0.5.6");
    ASSERT_TRUE(camera->started());
    camera->device().edit([](xlsim::DeviceState& s) { s.media.profiles[0].ptz.clear(); });
    ASSERT_TRUE(camera->connect());
    ptz = ptzOf(0);
    ASSERT_TRUE(ptz->moveContinuously(IPtz::Space(0.5f, 0, 0), 0));
    EXPECT_NE(camera->lastBody("ContinuousMove").find("Profile_1_2"), std::string::npos);
    EXPECT_DOUBLE_EQ(head(*camera).velocity.pan, 0.5);
}

TEST_F(OnvifPtzTest, PresetsByNumber) {
    connect("127.0.5.7");
    ASSERT_TRUE(ptz->setPreset(5, "ignored"));
    EXPECT_EQ(presetNames(*camera), Names{"Preset05"});

    // The same number again stores the present position in the same preset.
    camera->device().edit([](xlsim::DeviceState& s) { s.ptzNodes[0].position = {0.5, 0.25, 0.75}; });
    ASSERT_TRUE(ptz->setPreset(5, nullptr));
    EXPECT_EQ(presetNames(*camera), Names{"Preset05"});
    EXPECT_NE(camera->lastBody("SetPreset").find("PresetToken"), std::string::npos);

    camera->device().edit([](xlsim::DeviceState& s) { s.ptzNodes[0].position = {}; });
    ASSERT_TRUE(ptz->gotoPreset(5));
    EXPECT_DOUBLE_EQ(head(*camera).position.pan, 0.5);
    EXPECT_DOUBLE_EQ(head(*camera).position.zoom, 0.75);

    // A number the object does not know goes nowhere.
    camera->device().clearRequests();
    EXPECT_FALSE(ptz->gotoPreset(6));
    EXPECT_FALSE(ptz->removePreset(6));
    EXPECT_TRUE(camera->device().requests().empty());

    Json::Value presets(Json::objectValue);
    ASSERT_TRUE(ptz->getPresets(presets));
    ASSERT_EQ(presets["Preset"].size(), 1u);
    EXPECT_EQ(presets["Preset"][0]["Name"], "Preset05");

    ASSERT_TRUE(ptz->removePreset(5));
    EXPECT_TRUE(presetNames(*camera).empty());
    EXPECT_FALSE(ptz->removePreset(5));
    EXPECT_FALSE(ptz->gotoPreset(5));
}

TEST_F(OnvifPtzTest, PresetNamesFollowTheMaker) {
    struct Case {
        const char* address;
        const char* maker;
        int preset;
        const char* name;
    };
    for (const Case& c :
         {Case{"127.0.5.8", "CSST", 5, "5"}, Case{"127.0.5.9", "Honeywell", 12, "12"},
          Case{"127.0.5.10", "csst", 5, "Preset05"}, Case{"127.0.5.11", "Xenolink Sim", 123, "Preset123"}}) {
        SCOPED_TRACE(c.maker);
        connect(c.address, c.maker);
        ASSERT_TRUE(ptz->setPreset(c.preset, ""));
        EXPECT_EQ(presetNames(*camera), Names{c.name});
        EXPECT_TRUE(ptz->gotoPreset(c.preset));
    }
}

TEST_F(OnvifPtzTest, ToursMadeByTheHostStayAddressable) {
    connect("127.0.5.12");
    ASSERT_TRUE(ptz->setTour(1, "ignored"));
    EXPECT_FALSE(ptz->setTour(1, ""));
    ASSERT_EQ(head(*camera).tours.size(), 1u);

    // The camera names its tours itself; reading them hands back its reply and forgets none of the host's.
    Json::Value tours(Json::objectValue);
    ASSERT_TRUE(ptz->getTours(tours));
    ASSERT_EQ(tours["PresetTour"].size(), 1u);
    EXPECT_EQ(tours["PresetTour"][0]["Token"], head(*camera).tours[0].token);

    ASSERT_TRUE(ptz->addTourPoint(1, 0, 1, 0, 0));
    ASSERT_TRUE(ptz->addTourPoint(1, 0, 2, 0, 0));
    EXPECT_EQ(tourSpots(*camera), (Names{"Preset01", "Preset02"}));

    ASSERT_TRUE(ptz->startTour(1));
    EXPECT_EQ(head(*camera).tours[0].state, "Touring");
    ASSERT_TRUE(ptz->stopTour(1));
    EXPECT_EQ(head(*camera).tours[0].state, "Idle");
    EXPECT_FALSE(ptz->startTour(2));

    ASSERT_TRUE(ptz->removeTour(1));
    EXPECT_TRUE(head(*camera).tours.empty());
    EXPECT_FALSE(ptz->removeTour(1));
    EXPECT_FALSE(ptz->startTour(1));
}

TEST_F(OnvifPtzTest, RewritingATourKeepsItsSpots) {
    connect("127.0.5.13");
    ASSERT_TRUE(ptz->setTour(1, ""));
    ASSERT_TRUE(ptz->addTourPoint(1, 0, 1, 0, 0));
    camera->device().edit([](xlsim::DeviceState& s) { s.ptzNodes[0].tours[0].spots[0].stayTime = "PT10S"; });

    ASSERT_TRUE(ptz->addTourPoint(1, 0, 3, 0, 0));
    EXPECT_EQ(tourSpots(*camera), (Names{"Preset01/PT10S", "Preset03"}));

    // A point already in the tour is stored again but not listed twice.
    ASSERT_TRUE(ptz->addTourPoint(1, 0, 3, 0, 0));
    EXPECT_EQ(tourSpots(*camera), (Names{"Preset01/PT10S", "Preset03"}));

    // A refused rewrite is a failure, and the next list starts afresh.
    camera->device().misbehave("ModifyPresetTour", {.fault = xlsim::SoapFaultSpec{}, .times = 1});
    EXPECT_FALSE(ptz->addTourPoint(1, 0, 4, 0, 0));
    EXPECT_EQ(tourSpots(*camera), (Names{"Preset01/PT10S", "Preset03"}));
    ASSERT_TRUE(ptz->addTourPoint(1, 0, 4, 0, 0));
    EXPECT_EQ(tourSpots(*camera), (Names{"Preset01/PT10S", "Preset03", "Preset04"}));

    // A tour the object does not know cannot take points.
    EXPECT_FALSE(ptz->addTourPoint(2, 0, 5, 0, 0));
}

TEST_F(OnvifPtzTest, RemovingATourPointTakesOnlyItsOwnPreset) {
    connect("127.0.5.14");
    ASSERT_TRUE(ptz->setTour(1, ""));
    for (int preset : {1, 3, 2})
        ASSERT_TRUE(ptz->addTourPoint(1, 0, preset, 0, 0));
    EXPECT_EQ(tourSpots(*camera), (Names{"Preset01", "Preset03", "Preset02"}));

    // The second spot is preset 3: the spot goes, and preset 2, which only its place is named after, stays.
    ASSERT_TRUE(ptz->removeTourPoint(1, 0, 2));
    EXPECT_EQ(tourSpots(*camera), (Names{"Preset01", "Preset02"}));
    EXPECT_EQ(presetNames(*camera), (Names{"Preset01", "Preset03", "Preset02"}));

    // The second spot is now preset 2: both go.
    ASSERT_TRUE(ptz->removeTourPoint(1, 0, 2));
    EXPECT_EQ(tourSpots(*camera), Names{"Preset01"});
    EXPECT_EQ(presetNames(*camera), (Names{"Preset01", "Preset03"}));

    // No such place: nothing is removed or rewritten.
    camera->device().clearRequests();
    EXPECT_FALSE(ptz->removeTourPoint(1, 0, 2));
    EXPECT_FALSE(ptz->removeTourPoint(1, 0, 0));
    EXPECT_EQ(camera->count("RemovePreset") + camera->count("ModifyPresetTour"), 0u);

    // A refused rewrite is a failure.
    camera->device().misbehave("ModifyPresetTour", {.fault = xlsim::SoapFaultSpec{}});
    EXPECT_FALSE(ptz->removeTourPoint(1, 0, 1));
}

TEST_F(OnvifPtzTest, TourPointsOfCamerasThatNamePresetsByNumber) {
    connect("127.0.5.15", "CSST");
    ASSERT_TRUE(ptz->setTour(1, ""));
    ASSERT_TRUE(ptz->addTourPoint(1, 0, 5, 0, 0));
    ASSERT_TRUE(ptz->addTourPoint(1, 0, 7, 0, 0));
    EXPECT_EQ(tourSpots(*camera), (Names{"5", "7"}));
    ASSERT_TRUE(ptz->removeTourPoint(1, 0, 1));
    EXPECT_EQ(tourSpots(*camera), Names{"7"});
}

TEST_F(OnvifPtzTest, ASilentCameraDelaysNoOtherCamera) {
    HostCamera silent("127.0.5.16");
    ASSERT_TRUE(silent.started());
    ASSERT_TRUE(silent.connect());
    silent.device().misbehave("*", {.silent = true});
    std::atomic<bool> silentDone{false};
    std::thread waiting([&] {
        // Making the silent camera's PTZ object asks it for its presets, and waits.
        Quelto::Component::TComPtr<Quelto::Component::IClient> client =
            Quelto::Component::createClient(kOnvif, silent.info());
        client.setAsCurrentUser();
        ptzOf(0);
        silentDone = true;
    });
    ASSERT_TRUE(silent.device().waitForRequests("GetPresets", 1, std::chrono::seconds(3)));

    const auto start = std::chrono::steady_clock::now();
    connect("127.0.5.17");
    EXPECT_TRUE(ptz->moveContinuously(IPtz::Space(0.5f, 0, 0), 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(silentDone);

    silent.device().stop();
    waiting.join();
}

}  // namespace
