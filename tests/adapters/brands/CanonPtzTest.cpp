// Canon PTZ through its class ID: every continuous move is one absolute step that the controller works out from
// the position it sent last, against the scripted camera.
#include <gtest/gtest.h>

#include <functional>

#include "BrandTestSupport.h"
#include "adapters/brands/canon/Canon.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IPtz.h"

namespace {

using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Space = Quelto::Comm::IPtz::Space;

// The comma expression runs the call and yields true, so the log folder is set while static
// objects are initialised, before a test can log.
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// The camera's replies are scripted before createClient runs. The PTZ lookup names no camera, so
// it has to follow the client's creation. Members are destroyed in reverse order: the PTZ and the
// client go before the camera they talk to.
struct CanonCamera {
    explicit CanonCamera(const char* address) : http(address) {
        http.on("/-wvhttp-01-/control?*", xlsim::ScriptedReply::text("OK\n"));
        RPC::HttpRtsp::initComponentLibrary();
        client = createClient(ClassID("Canon"), xltest::cameraRecord(address, http.port()));
        ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("Canon"), ServerInfo::none, 0);
        canon = dynamic_cast<RPC::HttpRtsp::CCanonPtzCtrl*>(ptz.get());
    }
    xlsim::ScriptedCamera http;
    TComPtr<IClient> client;
    TComPtr<Quelto::Comm::IPtz> ptz;
    // Not owned: it views the object that ptz holds, and is null when that object is another
    // class, so each test asserts it before use.
    RPC::HttpRtsp::CCanonPtzCtrl* canon = nullptr;
};

// Speed sits beside the member, not inside it: command("Pan", "Right", 8) gives {"Pan": {"cmd":
// "Right"}, "Speed": 8}.
Json::Value command(const char* member, const char* cmd, int speed) {
    Json::Value value;
    value[member]["cmd"] = cmd;
    value["Speed"] = speed;
    return value;
}

TEST(CanonPtz, EachMoveSendsOneStepFromTheLastPosition) {
    CanonCamera camera("127.0.0.91");
    ASSERT_NE(camera.canon, nullptr);
    auto& ptz = *camera.ptz;
    auto& canon = *camera.canon;
    // The rows share one controller and build on each other, so their order matters. A full-speed
    // step is 800 and the slowest 100. From 0, half speed gives pan 400; full speed then gives
    // 1200 and tilt 800; up would reach 1600 and is held at 1000; down gives 200.
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool answer;
        // Empty when the call must send nothing, whichever answer it gives.
        std::vector<std::string> wire;
    };
    const std::string c = "/-wvhttp-01-/control?";
    const Case cases[] = {
        {"right at half speed", [&] { return ptz.moveContinuously(Space(0.5f, 0, 0), 0); }, true, {c + "pan=400"}},
        {"right up at full speed",
         [&] { return ptz.moveContinuously(Space(1, 1, 0), 0); },
         true,
         {c + "pan=1200&tilt=800"}},
        {"up stops at 1000", [&] { return ptz.moveContinuously(Space(0, 1, 0), 0); }, true, {c + "tilt=1000"}},
        {"down", [&] { return ptz.moveContinuously(Space(0, -1, 0), 0); }, true, {c + "tilt=200"}},
        {"left down, slowest",
         [&] { return ptz.moveContinuously(Space(-0.1f, -0.05f, 0), 0); },
         true,
         {c + "pan=1100&tilt=100"}},
        {"zoom alone", [&] { return ptz.moveContinuously(Space(0, 0, 0.5f), 0); }, false, {}},
        {"stop", [&] { return ptz.stopMove(); }, true, {}},
        {"preset", [&] { return ptz.gotoPreset(1); }, false, {}},
        {"focus", [&] { return ptz.focusManually(0.5f); }, false, {}},
        {"absolute", [&] { return ptz.moveAbsolutely(Space(0, 0, 0)); }, false, {}},
        {"command right",
         [&] {
             // The slow left-down step ended at pan 1100, and speed 8 adds 800.
             auto value = command("Pan", "Right", 8);
             return canon.start(0, value);
         },
         true,
         {c + "pan=1900"}},
        {"command left up",
         [&] {
             // Speed 2 is a step of 200 on both axes: pan 1900 - 200 = 1700, tilt 100 + 200 = 300.
             auto value = command("Pan", "LeftUp", 2);
             return canon.start(0, value);
         },
         true,
         {c + "pan=1700&tilt=300"}},
        {"zoom command",
         [&] {
             auto value = command("Zoom", "Tele", 2);
             return canon.start(0, value);
         },
         false,
         {}},
        {"pan stop command",
         [&] {
             // A stop passed to start is refused, while stopMove answers true; neither sends a
             // request.
             auto value = command("Pan", "Stop", 2);
             return canon.start(0, value);
         },
         false,
         {}},
        // The camera has no automatic pan: nothing is sent, and the position stays.
        {"auto pan command",
         [&] {
             auto value = command("Pan", "AutoPanOn", 2);
             return canon.start(0, value);
         },
         false,
         {}},
    };
    for (const Case& row : cases) {
        // Counted before the call, so that only this row's requests are compared.
        const size_t before = camera.http.requests().size();
        EXPECT_EQ(row.call(), row.answer) << row.what;
        EXPECT_EQ(xltest::targetsSince(camera.http, before), row.wire) << row.what;
    }
    // The zoom that sent nothing left the last command of a move as it was.
    EXPECT_EQ(canon.lastCommand(), command("Pan", "LeftDown", 1));
    // Commands given to start move the position but do not replace lastCommand, which still holds
    // the slow left-down move.
    EXPECT_EQ(canon.tilt(), 300);  // where the left-up step left it
}

TEST(CanonPtz, PanAndTiltStayWithinTheirLimitsAndMoveOnWhenTheCameraRefuses) {
    CanonCamera camera("127.0.0.92");
    ASSERT_NE(camera.canon, nullptr);
    // Thirty steps of 800 would reach -24000; the limit of -17000 is met at the 22nd, and the
    // later moves still answer true.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(camera.ptz->moveContinuously(Space(-1, 0, 0), 0));
    EXPECT_EQ(camera.http.targets().back(), "/-wvhttp-01-/control?pan=-17000");
    // The tilt limit of -9000 is met at the 12th step of 800.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(camera.ptz->moveContinuously(Space(0, -1, 0), 0));
    EXPECT_EQ(camera.http.targets().back(), "/-wvhttp-01-/control?tilt=-9000");

    camera.http.on("/-wvhttp-01-/control?*", xlsim::ScriptedReply::text("no", 500));
    EXPECT_FALSE(camera.ptz->moveContinuously(Space(1, 0, 0), 0));
    // One full step back from the limit: -17000 + 800.
    EXPECT_EQ(camera.canon->pan(), -16200);  // the controller takes the step as made all the same
}

}  // namespace
