// The PSIA client as a host reaches it: the entry point, createClient by class ID and the objects by
// getComponentInstance, against the simulated PSIA device, with the live stream served by the simulated RTSP
// camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RtspCamera.h"
#include "SimPsiaDevice.h"
#include "TestContent.h"
#include "support/FailedEntry.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/Time.h"
#include "xenolink/Xenolink.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Comm::IPtz;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using Quelto::Stream::CMediaFrame;
using Quelto::Stream::IStreamSource;
using Quelto::Stream::StreamType;
using xlsim::PsiaDeviceOptions;
using xlsim::SimPsiaDevice;
using xltest::waitFor;

const ClassID kClient("PSIA");
const ClassID kLive("PSIA.MediaRealStream");
// The quote, the at sign and the colon are deliberate: they have meaning in a quoted Digest header
// field or in the user part of a URL, so a client that does not escape them fails to log in. A
// plainer password would make these tests weaker.
const std::string kPassword = "p@ss:w\"rd";

// Collects the frames of one callback. Frames arrive on threads other than the test's, so the list
// is touched only under the mutex. The callback holds a bare pointer to this object, which
// therefore has to outlive its attachment to a stream.
class Host {
public:
    // Builds a new callback at each call. The tests pass one result to start() and another to
    // stop(), so they rely on two callbacks with the same object and method being taken as equal.
    IStreamSource::FrameProc proc() { return IStreamSource::FrameProc(&Host::onFrame, this); }
    // Both conditions have to hold: count(true, 1) gives the real frames of the extra stream, and
    // count(false, 0) the empty frames that carry no stream type.
    size_t count(bool valid, int streamType) const {
        std::lock_guard lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_frames.begin(), m_frames.end(), [&](const CMediaFrame& f) {
            return f.valid() == valid && f.getStreamType() == streamType;
        }));
    }
    size_t total() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }

private:
    void onFrame(const CMediaFrame& frame) {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(frame);
    }
    mutable std::mutex m_mutex;
    std::vector<CMediaFrame> m_frames;
};

// Login mode 1 makes a failing login give up after a single attempt, which keeps the request
// counts in the tests exact.
ServerInfo serverOf(const SimPsiaDevice& device, const std::string& password = kPassword) {
    ServerInfo info;
    info.address = device.address();
    info.port = device.port();
    info.userName = "admin";
    info.password = password;
    info.loginMode = 1;
    return info;
}

// Only the password is set here. The user name stays at the simulator's default, which has to
// match the "admin" that serverOf() sends.
PsiaDeviceOptions deviceOptions() {
    PsiaDeviceOptions options;
    options.credentials.password = kPassword;
    return options;
}

class PsiaComponents : public testing::Test {
protected:
    // Runs before each test, so the entry point is called many times in one process and has to
    // bear being repeated.
    void SetUp() override { initPSIAComponentLibrary(); }
};

TEST_F(PsiaComponents, LogsInOnceWithTheRightPasswordAndNotWithAWrongOne) {
    SimPsiaDevice device(deviceOptions());
    TComPtr<IClient> client = createClient(kClient, serverOf(device));
    ASSERT_FALSE(client.empty());
    EXPECT_FALSE(client->checkAuthority(""));
    ASSERT_TRUE(client->login());
    EXPECT_TRUE(client->checkAuthority(""));
    EXPECT_EQ(device.requests("GET", "/PSIA/System/deviceInfo").size(), 1u);
    ASSERT_TRUE(client->login());
    EXPECT_EQ(device.requests().size(), 2u) << "a second login sends nothing";
    // Logging out is local: the device's request count is still 2 afterwards. It does not count as
    // a lost connection either, so isBroken() stays false.
    EXPECT_TRUE(client->logout());
    EXPECT_FALSE(client->checkAuthority(""));
    EXPECT_EQ(device.requests().size(), 2u);
    EXPECT_FALSE(client->isBroken());

    // One attempt when the login mode asks for it; retries every 100 ms until the time-out otherwise.
    ServerInfo wrong = serverOf(device, "wrong");
    TComPtr<IClient> once = createClient(kClient, wrong);
    device.clearRequests();
    EXPECT_FALSE(once->login());
    EXPECT_EQ(device.requests().size(), 2u) << "the challenge and the answer to it";
    wrong.loginMode = 0;
    wrong.loginTimeoutMs = 700;
    TComPtr<IClient> retrying = createClient(kClient, wrong);
    device.clearRequests();
    EXPECT_FALSE(retrying->login());
    // An attempt costs two requests, so 6 stands for three attempts. With 100 ms between them, 700
    // ms has room for about seven; the lower bound leaves slack for a slow machine.
    EXPECT_GE(device.requests().size(), 6u);

    // Features this client does not offer answer with false or an empty pointer, even though the
    // client itself exists.
    int id = 0;
    EXPECT_FALSE(client->getUserID(id));
    EXPECT_TRUE(getComponentInstance<Quelto::Manager::IEventManager>(kClient, ServerInfo::none).empty());
    EXPECT_TRUE(getComponentInstance<Quelto::Manager::IMurrel>(kClient, ServerInfo::none).empty());
}

// A login or a table read that cannot get its memory answers false once, and the same call made again works.
TEST_F(PsiaComponents, AnEntryThatCannotGetItsMemoryAnswersFalseAndTheNextCallWorks) {
    SimPsiaDevice device(deviceOptions());
    TComPtr<IClient> client = createClient(kClient, serverOf(device));
    ASSERT_FALSE(client.empty());
    // The repeated call has to succeed for the rest of the test too: it leaves the client logged
    // in for the configuration read below.
    xltest::expectFailsOnceWithoutMemory("CPSIAClient::login", [&] { return client->login(); });
    auto config = getComponentInstance<IConfigManager>(kClient, ServerInfo::none);
    ASSERT_FALSE(config.empty());
    xltest::expectFailsOnceWithoutMemory("CPSIAConfigOprManager::getConfig", [&] {
        // The value is both question and answer: RemoteChannel picks the channel and the table
        // comes back in the same object. Building it inside the lambda gives the second call a
        // fresh question, whatever the failed one left behind.
        Json::Value encode;
        encode["RemoteChannel"] = 0;
        return config->getConfig("Encode", encode);
    });
}

TEST_F(PsiaComponents, ALostDeviceIsBroken) {
    ServerInfo info;
    {
        // The inner scope destroys the device while its address and port live on in info, so the
        // client is pointed at a port that was real but no longer has the device behind it.
        SimPsiaDevice device(deviceOptions());
        info = serverOf(device);
    }
    TComPtr<IClient> client = createClient(kClient, info);
    // True before any login has been tried: the client finds out by itself that the device cannot
    // be reached.
    EXPECT_TRUE(client->isBroken());
    EXPECT_FALSE(client->login());
}

// Adds a camera and a logged-in client. Members are destroyed in reverse order of declaration, so
// the client goes first, while the device and the camera still exist, and the folder last. Keep
// that order when adding members.
class PsiaStream : public PsiaComponents {
protected:
    void SetUp() override {
        PsiaComponents::SetUp();
        xlsim::CameraOptions cameraOptions;
        // The same credentials as the device's, since the client opens the stream with the ones it
        // logged in with.
        cameraOptions.credentials = {xlsim::Auth::digest, "admin", kPassword};
        camera = std::make_unique<xlsim::RtspCamera>(cameraOptions);
        const xlsim::Track track = xlsim::h264Track(xlsim::readFile(xlsim::makeH264(folder.path())));
        // The device's own RTSP server is asked with the codec in the query.
        camera->addStream({"/PSIA/Streaming/channels/101?videoCodecType=H.264", {track}});
        camera->addStream({"/PSIA/Streaming/channels/102?videoCodecType=H.264", {track}});
        // Has to come before the loop below, which copies the camera's port into the device's
        // channel list. That list is what leads the client to this camera.
        camera->start();
        PsiaDeviceOptions options = deviceOptions();
        for (auto& channel : options.channels)
            channel.rtspPort = camera->port();
        device = std::make_unique<SimPsiaDevice>(options);
        client = createClient(kClient, serverOf(*device));
        // A fatal failure in SetUp makes googletest skip the test body, so the tests below can
        // take the login for granted.
        ASSERT_TRUE(client->login());
    }
    // Channels count from 0 here but from 1 on the device: channel 0 with the main stream is asked
    // for as 101.
    TComPtr<IStreamSource> live(int channel, StreamType type) {
        return getComponentInstance<IStreamSource>(kLive, ServerInfo::none, channel, type, std::string());
    }

    xlsim::TemporaryFolder folder;
    std::unique_ptr<xlsim::RtspCamera> camera;
    std::unique_ptr<SimPsiaDevice> device;
    TComPtr<IClient> client;
};

TEST_F(PsiaStream, TheFirstCallbackOpensTheStreamAndTheLastClosesIt) {
    auto main = live(0, Quelto::Media::kStreamMain);
    ASSERT_FALSE(main.empty());
    // Asking again for the same channel and type yields the same object, so callbacks attached
    // through either pointer share one stream.
    EXPECT_EQ(live(0, Quelto::Media::kStreamMain).get(), main.get());
    EXPECT_EQ(device->requests("GET", "/PSIA/Streaming/channels").size(), 0u) << "nothing is sent before start";

    Host first;
    Host second;
    ASSERT_TRUE(main->start(first.proc()));
    // Attaching a callback twice succeeds but counts once: further down, one stop() removes it and
    // the next answers false.
    ASSERT_TRUE(main->start(first.proc()));
    ASSERT_TRUE(main->start(second.proc()));
    EXPECT_TRUE(waitFor([&] { return first.count(true, 0) >= 25 && second.count(true, 0) >= 25; }, 20s));
    EXPECT_EQ(camera->stats().sessions, 1u);
    bool described = false;
    // Digest login normally has a first DESCRIBE refused with 401, so only the one answered with
    // 200 tells which address was really opened.
    for (const auto& r : camera->requests())
        if (r.method == "DESCRIBE" && r.status == 200)
            described = r.uri == camera->url("/PSIA/Streaming/channels/101?videoCodecType=H.264");
    EXPECT_TRUE(described);

    EXPECT_TRUE(main->stop(first.proc()));
    EXPECT_FALSE(main->stop(first.proc()));
    const size_t before = second.total();
    EXPECT_TRUE(waitFor([&] { return second.total() > before + 10; }, 10s)) << "the second callback still plays";
    EXPECT_EQ(camera->stats().playing, 1u);
    EXPECT_TRUE(main->stop(second.proc()));
    // The camera may learn of the close after stop() has returned, hence the wait instead of a
    // direct check.
    EXPECT_TRUE(waitFor([&] { return camera->stats().playing == 0; }, 10s));

    // Opened again, the stream follows the device's present list.
    ASSERT_TRUE(main->start(first.proc()));
    EXPECT_TRUE(waitFor([&] { return camera->stats().playing == 1; }, 10s));
    EXPECT_TRUE(main->stop(first.proc()));
}

TEST_F(PsiaStream, AStartThatCannotGetItsMemoryAnswersFalseAndLeavesNothingAttached) {
    auto main = live(0, Quelto::Media::kStreamMain);
    ASSERT_FALSE(main.empty());
    Host host;
    xltest::expectFailsOnceWithoutMemory("CPSIAStreamSourceManager::start", [&] { return main->start(host.proc()); });
    EXPECT_TRUE(waitFor([&] { return host.count(true, 0) >= 1; }, 20s));
    // One session in all: the failed start opened none. In the same way, the second stop() below
    // answers false because the failed start left no extra attachment.
    EXPECT_EQ(camera->stats().sessions, 1u);
    EXPECT_TRUE(main->stop(host.proc()));
    EXPECT_FALSE(main->stop(host.proc()));
}

TEST_F(PsiaStream, AStreamTheDeviceDoesNotListFailsAndLeavesNothingAttached) {
    // The object is handed out even for a channel the device lacks, because the list is not read
    // until start().
    auto missing = live(1, Quelto::Media::kStreamMain);
    ASSERT_FALSE(missing.empty());
    Host host;
    EXPECT_FALSE(missing->start(host.proc()));
    EXPECT_FALSE(missing->stop(host.proc()));
    EXPECT_EQ(camera->stats().sessions, 0u);
}

TEST_F(PsiaStream, SilenceIsReportedByAnEmptyFrameEveryCheck) {
    // The extra stream is needed here: its frames carry type 1, while those of the main stream
    // carry 0, the same as the check's empty frames, and the two could not be told apart.
    auto sub = live(0, Quelto::Media::kStreamExtra);
    Host host;
    ASSERT_TRUE(sub->start(host.proc()));
    ASSERT_TRUE(waitFor([&] { return host.count(true, 1) >= 5; }, 20s)) << "frames carry their stream type";
    // Longer than the loop below can advance the clock: 12 ticks of 30 s make 6 minutes, so the
    // camera stays silent throughout.
    camera->stall(std::chrono::minutes(10));
    // The wrapper may first mark the end of the stream itself; its marks carry the stream type, the check's
    // do not.
    for (int tick = 0; tick < 12 && host.count(false, 0) < 2; ++tick) {
        Quelto::Bascor::Testing::advanceClock(30000);
        // The result is ignored on purpose. This only gives the check up to 300 ms of real time to
        // run after each clock step; the verdict comes after the loop. Two empty frames are
        // required, as one would not show that the report repeats.
        waitFor([&] { return host.count(false, 0) >= 2; }, 300ms);
    }
    EXPECT_GE(host.count(false, 0), 2u);
    EXPECT_TRUE(sub->stop(host.proc()));
}

// A host that stops its stream from inside its own callback, at the first frame that `stopsAt` picks.
class Quitter {
public:
    // Keeps a reference to the source, so the pointer that owns it has to outlive this object.
    Quitter(IStreamSource& source, std::function<bool(const CMediaFrame&)> stopsAt)
        : m_source(source), m_stopsAt(std::move(stopsAt)) {}
    IStreamSource::FrameProc proc() { return IStreamSource::FrameProc(&Quitter::onFrame, this); }
    bool stopped() const { return m_stopped.load(); }
    bool stopAnswer() const { return m_answer.load(); }
    int callsAfterStop() const { return m_callsAfterStop.load(); }

private:
    void onFrame(const CMediaFrame& frame) {
        // The flag is set after stop() has returned, so what is counted here is calls that arrive
        // later than that.
        if (m_stopped.load()) {
            ++m_callsAfterStop;
            return;
        }
        if (!m_stopsAt(frame))
            return;
        // Called from within the callback being removed: a stop() that waited for running
        // callbacks to end would wait for itself. The answer is stored before the flag, so a test
        // that sees stopped() can already read stopAnswer().
        m_answer = m_source.stop(proc());
        m_stopped = true;
    }
    IStreamSource& m_source;
    const std::function<bool(const CMediaFrame&)> m_stopsAt;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_answer{false};
    std::atomic<int> m_callsAfterStop{0};
};

TEST_F(PsiaStream, ACallbackMayStopTheStreamFromInsideAFrameAndInsideTheSilenceCheck) {
    // On the streaming library's thread, at the first frame: the last callback closes the stream.
    auto main = live(0, Quelto::Media::kStreamMain);
    Quitter atFirstFrame(*main, [](const CMediaFrame& frame) { return frame.valid(); });
    ASSERT_TRUE(main->start(atFirstFrame.proc()));
    ASSERT_TRUE(waitFor([&] { return atFirstFrame.stopped(); }, 20s));
    EXPECT_TRUE(atFirstFrame.stopAnswer());
    EXPECT_TRUE(waitFor([&] { return camera->stats().playing == 0; }, 10s));
    // Checked after the camera has stopped playing, which gives late frames the time to show up.
    EXPECT_EQ(atFirstFrame.callsAfterStop(), 0);
    Host host;
    ASSERT_TRUE(main->start(host.proc())) << "the stream opens again for a new callback";
    EXPECT_TRUE(waitFor([&] { return host.count(true, 0) >= 5; }, 20s));
    EXPECT_TRUE(main->stop(host.proc()));

    // On the check's own timer, at the empty frame that reports silence (the check's carry no stream type).
    auto sub = live(0, Quelto::Media::kStreamExtra);
    Quitter atSilence(*sub, [](const CMediaFrame& frame) { return !frame.valid() && frame.getStreamType() == 0; });
    ASSERT_TRUE(sub->start(atSilence.proc()));
    ASSERT_TRUE(waitFor([&] { return camera->stats().playing == 1; }, 10s));
    camera->stall(std::chrono::minutes(10));
    for (int tick = 0; tick < 12 && !atSilence.stopped(); ++tick) {
        Quelto::Bascor::Testing::advanceClock(30000);
        waitFor([&] { return atSilence.stopped(); }, 300ms);
    }
    ASSERT_TRUE(atSilence.stopped());
    EXPECT_TRUE(atSilence.stopAnswer());
    EXPECT_FALSE(sub->stop(atSilence.proc())) << "already stopped";
}

TEST_F(PsiaComponents, MovesAndWritesEncodeBackUnchanged) {
    SimPsiaDevice device(deviceOptions());
    TComPtr<IClient> client = createClient(kClient, serverOf(device));
    ASSERT_TRUE(client->login());

    auto ptz = getComponentInstance<IPtz>(kClient, ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    EXPECT_EQ(getComponentInstance<IPtz>(kClient, ServerInfo::none, 0).get(), ptz.get());
    ASSERT_TRUE(ptz->moveContinuously(IPtz::Space(0.5f, -0.25f, 0), 0));
    // Speeds from -1 to 1 become whole percentages on the device: 0.5 is sent as 50.
    EXPECT_EQ(device.ptz().continuous.at("pan"), "50");
    ASSERT_TRUE(ptz->moveAbsolutely(IPtz::Space(0.5f, 0.5f, 1)));
    Json::Value status;
    ASSERT_TRUE(ptz->getStatus(status));
    // The key is spelled "Postion" in the status table, and has to be read that way.
    EXPECT_FLOAT_EQ(status["Postion"][0].asFloat(), 0.5f);
    EXPECT_FLOAT_EQ(status["Postion"][1].asFloat(), 0.5f);
    ASSERT_TRUE(ptz->setPreset(2, "door"));
    ASSERT_TRUE(ptz->gotoPreset(2));
    ASSERT_TRUE(ptz->removePreset(2));
    EXPECT_TRUE(device.ptz().presets.empty());

    auto config = getComponentInstance<IConfigManager>(kClient, ServerInfo::none);
    ASSERT_FALSE(config.empty());
    // Taken before any write, for comparison with the device's channels once the table has been
    // sent back.
    const auto before = device.channels();
    Json::Value encode;
    encode["RemoteChannel"] = 0;
    ASSERT_TRUE(config->getConfig("Encode", encode));
    Json::Value capability;
    capability[0]["RemoteChannel"] = 0;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    int result = 0;
    // Writing sends one PUT for the main stream and one for the extra stream, even if no value
    // differs. The channels must then equal the snapshot, so nothing may be lost in converting to
    // the table and back.
    ASSERT_TRUE(config->setConfig("Encode", encode, result, 0));
    EXPECT_EQ(device.requests("PUT", "/PSIA/Streaming/channels/101").size(), 1u);
    EXPECT_EQ(device.requests("PUT", "/PSIA/Streaming/channels/102").size(), 1u);
    EXPECT_EQ(device.channels(), before);

    encode["Encode"][0]["MainFormat"][0]["Video"]["FPS"] = 10;
    ASSERT_TRUE(config->setConfig("Encode", encode, result, 0));
    // The device keeps the frame rate in hundredths: 10 frames per second become 1000.
    EXPECT_EQ(device.channels()[0].maxFrameRate, 1000);
}

}  // namespace
