// Yaan as a host reaches it through its class IDs: PTZ commands as the SET_PARAMETER bodies the simulated RTSP
// camera receives on the control's own session, and an event handle that reports nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "adapters/brands/yaan/Yaan.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IPtz.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Comm::IPtz;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Space = IPtz::Space;
using Strings = std::vector<std::string>;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// A Yaan camera's RTSP server on 554, serving the sub stream that the control's session plays.
struct YaanCamera {
    explicit YaanCamera(const char* address) : rtsp(options(address)) {
        rtsp.addStream(xlsim::Stream{.path = "/0/root:pa&ss/sub", .tracks = {xlsim::h264Track(xltest::h264Content())}});
        rtsp.start();
    }
    static xlsim::CameraOptions options(const char* address) {
        xlsim::CameraOptions o;
        o.address = address;
        o.port = 554;
        return o;
    }
    // The SET_PARAMETER bodies received, in order.
    Strings bodies() const {
        Strings found;
        for (const auto& r : rtsp.requests())
            if (r.method == "SET_PARAMETER")
                found.push_back(r.body);
        return found;
    }
    xlsim::RtspCamera rtsp;
};

struct Call {
    const char* what;
    std::function<bool()> call;
    bool answer;
    Strings wire;  // the bodies it sends
};

TEST(Yaan, EachPtzCallSendsItsTextOnTheControlsRtspSession) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    YaanCamera camera("127.0.0.111");
    ServerInfo record = xltest::cameraRecord("127.0.0.111", 80, "pa&ss");
    TComPtr<IClient> client = createClient(ClassID("Yaan"), record);
    ASSERT_FALSE(client.empty());
    auto ptz = getComponentInstance<IPtz>(ClassID("Yaan"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    auto* yaan = dynamic_cast<RPC::HttpRtsp::CYaanPtzCtrl*>(ptz.get());
    ASSERT_NE(yaan, nullptr);
    const auto command = [](const char* kind, const char* cmd, int speed) {
        Json::Value value;
        value[kind]["cmd"] = cmd;
        value["Speed"] = speed;
        return value;
    };
    Json::Value tele = command("Zoom", "Tele", 3);
    Json::Value far = command("Focus", "Far", 2);
    Json::Value set = command("Preset", "Set", 4);
    Json::Value panStop = command("Pan", "Stop", 1);
    Json::Value clean = command("Preset", "Clean", 1);
    const std::vector<Call> calls = {
        // Before any move the camera is sent the bare stop; the first command waits for the session's setup.
        {"stop before any move", [&] { return ptz->stopMove(); }, true, {"ptzcommand: stop  ptzvalue: 0"}},
        {"right up, slowly",
         [&] { return ptz->moveContinuously(Space(0.3f, 0.2f, 0), 0); },
         true,
         {"ptzcommand: upright  ptzvalue: 3"}},
        {"left, full speed",
         [&] { return ptz->moveContinuously(Space(-1, 0, 0.5f), 0); },
         true,
         {"ptzcommand: left  ptzvalue: 10"}},
        {"its stop", [&] { return ptz->stopMove(); }, true, {"ptzcommand: leftstop  ptzvalue: 10"}},
        {"the zero vector", [&] { return ptz->moveContinuously(Space(0, 0, 0.7f), 0); }, false, {}},
        {"down, barely",
         [&] { return ptz->moveContinuously(Space(0, -0.01f, 0), 0); },
         true,
         {"ptzcommand: down  ptzvalue: 1"}},
        {"zoom in by the host's command",
         [&] { return yaan->start(0, tele); },
         true,
         {"ptzcommand: zoomadd  ptzvalue: 3"}},
        {"its stop", [&] { return yaan->stop(0, tele); }, true, {"ptzcommand: zoomaddstop  ptzvalue: 3"}},
        {"focus far", [&] { return yaan->start(0, far); }, true, {"ptzcommand: focusadd  ptzvalue: 2"}},
        {"a preset word carries no number",
         [&] { return yaan->start(0, set); },
         true,
         {"ptzcommand: setpreset  ptzvalue: 4"}},
        {"a pan stop has no word", [&] { return yaan->start(0, panStop); }, false, {}},
        {"nor has a preset removal", [&] { return yaan->start(0, clean); }, false, {}},
        {"presets", [&] { return ptz->gotoPreset(1) || ptz->setPreset(1, "a") || ptz->removePreset(1); }, false, {}},
        {"focus and iris", [&] { return ptz->focusManually(0.5f) || ptz->adjustIris(0.5f); }, false, {}},
    };
    for (const Call& c : calls) {
        const size_t before = camera.bodies().size();
        EXPECT_EQ(c.call(), c.answer) << c.what;
        if (!c.wire.empty()) {
            EXPECT_TRUE(xltest::waitFor([&] { return camera.bodies().size() >= before + c.wire.size(); })) << c.what;
        }
        const Strings all = camera.bodies();
        EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.wire) << c.what;
    }
    // The session runs on the sub stream, with the credentials raw in its path, and the bodies are parameters.
    const auto requests = camera.rtsp.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().uri, "rtsp://127.0.0.111:554/0/root:pa&ss/sub");
    for (const auto& r : requests) {
        if (r.method == "SET_PARAMETER") {
            EXPECT_EQ(r.header("Content-Type"), "text/parameters");
        }
    }
}

TEST(Yaan, PtzCommandsAreFalseWithoutASession) {
    XL_REQUIRE_OWN_NETWORK();
    // Nothing listens on the camera's RTSP port: the session's setup ends, and so does every command.
    CHttpClient http(xltest::cameraRecord("127.0.0.112", 80));
    RPC::HttpRtsp::CYaanPtzCtrl ptz(http);
    EXPECT_FALSE(ptz.moveContinuously(Space(1, 0, 0), 0));
    EXPECT_FALSE(ptz.stopMove());
    // A password that cannot go raw into the path opens no session at all.
    CHttpClient blank(xltest::cameraRecord("127.0.0.112", 80, "pa ss"));
    RPC::HttpRtsp::CYaanPtzCtrl refused(blank);
    EXPECT_FALSE(refused.moveContinuously(Space(1, 0, 0), 0));
}

TEST(Yaan, EventHandleAttachesAndNeverCalls) {
    RPC::HttpRtsp::initComponentLibrary();
    TComPtr<IClient> client = createClient(ClassID("Yaan"), xltest::cameraRecord("127.0.0.113", 80));
    auto events = getComponentInstance<Quelto::Manager::IEventManager>(ClassID("Yaan"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    // Yaan has no configuration class: its factory yields nothing.
    EXPECT_TRUE(getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("Yaan"), ServerInfo::none).empty());
    xltest::EventHost host;
    xltest::EventHost other;
    EXPECT_TRUE(events->attach(host.proc()));
    EXPECT_FALSE(events->attach(host.proc()));
    EXPECT_FALSE(events->attach(other.proc(), 0));  // a slot position is not offered
    EXPECT_TRUE(events->notify("VideoMotion", 0, Quelto::Manager::IEventManager::kActionStart, nullptr, nullptr));
    EXPECT_TRUE(events->detach(host.proc(), true));
    EXPECT_FALSE(events->detach(host.proc(), true));
    auto* yaan = dynamic_cast<RPC::HttpRtsp::CYaanEventHandle*>(events.get());
    ASSERT_NE(yaan, nullptr);
    EXPECT_TRUE(yaan->attach(other.proc()));
    EXPECT_TRUE(yaan->detach(other.proc()));
    EXPECT_TRUE(host.events().empty());
    EXPECT_TRUE(other.events().empty());
}

}  // namespace
