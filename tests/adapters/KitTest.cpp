// The brand kit, as brands use it: the key-value reader, queries and CGI calls against the scripted camera, the
// RTSP session against the simulated RTSP camera, PTZ commands, the serial tunnel, configuration records and
// resolution tables.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "TestContent.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/ResolutionTable.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SerialTunnel.h"
#include "adapters/kit/UnansweredRequests.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "support/CrossedStops.h"
#include "support/TestSupport.h"
#include "xenolink/LastError.h"

namespace {

using namespace std::chrono_literals;
using namespace RPC::HttpRtsp;
using Quelto::Component::ServerInfo;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

ServerInfo recordOf(const std::string& address, uint16_t port, std::string user = "root",
                    std::string password = "pass") {
    ServerInfo info;
    info.address = address;
    info.port = port;
    info.userName = std::move(user);
    info.password = std::move(password);
    return info;
}

// ---- the key-value reader

TEST(KeyValueReader, FindsKeysOnlyWhereTheyStandWhole) {
    struct Case {
        const char* text;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"root.Motion.M0.Sensitivity=50\r\n", "Sensitivity", "50"},  // a dot is a boundary
        {"H264Mode=cbr\nMode=vbr\n", "Mode", "vbr"},                 // not inside a longer key
        {"Parameters=fps=25\n", "fps", "25"},                        // after a separator
        {"Resolution=1280x720\nBitRate=4096\n", "BitRate", "4096"},
        {"My_Key=1\nKey=2\n", "Key", "2"},                                            // an underscore binds
        {"Video.Resolution.2Mega=3\nVideo.Resolution=5\n", "Video.Resolution", "5"},  // the separator must follow
        {"Title=Gate A\r\n", "Title", "Gate A"},                                      // no line end kept
        {"Last=7", "Last", "7"},               // the end of the text ends a value
        {"Level:5\n", "Level", std::nullopt},  // the separator is compared
        {"Count=\n", "Count", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kit::KeyValueReader(c.text).value(c.key), c.value) << c.text << " / " << c.key;
}

TEST(KeyValueReader, TakesEveryValueListsAndNumbersWithItsOwnTerminator) {
    const Kit::KeyValueReader levels("level=3;level=12;xlevel=99;level=", {.separator = "=", .terminator = ";"});
    EXPECT_EQ(levels.values("level"), (std::vector<std::string>{"3", "12", ""}));
    const Kit::KeyValueReader arriving("level=3;level=1", {.terminator = ";", .endOfTextEndsValue = false});
    EXPECT_EQ(arriving.values("level"), (std::vector<std::string>{"3"}));  // the cut value waits for its end

    const Kit::KeyValueReader reply("Res=a,b,,c\nFPS=25fps\nBad=x1\nIO00 = H\r\n", {.blanksAroundSeparator = true});
    EXPECT_EQ(reply.list("Res", ','), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(reply.number("FPS"), 25);
    EXPECT_EQ(reply.number("Bad"), std::nullopt);
    EXPECT_EQ(reply.value("IO00"), "H");
    EXPECT_EQ(Kit::KeyValueReader("a=1\r\nb=2\n").pairs(),
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}}));
}

// ---- queries and CGI calls

TEST(Query, KeepsOrderEncodesHostTextAndHidesSecrets) {
    Kit::Query query("/cgi-bin/set.cgi");
    query.add("action", "update")
        .add("Title", "Gate A&B")
        .add("count", 3)
        .add("user", "admin")
        .addSecret("pwd", "s3cr&t#?")
        .literal("&&");
    EXPECT_TRUE(query.valid());
    EXPECT_EQ(query.target(),
              "/cgi-bin/set.cgi?action=update&Title=Gate%20A%26B&count=3&user=admin&pwd=s3cr%26t%23%3F&&");
    EXPECT_EQ(query.logText(), "/cgi-bin/set.cgi?action=update&Title=Gate%20A%26B&count=3&user=admin&pwd=***&&");

    EXPECT_FALSE(Kit::Query("/a").appendRaw("ad min").valid());
    EXPECT_EQ(Kit::Query("/a").addSecret("pwd", "x\r\nHost: evil").target(), "/a?pwd=x%0D%0AHost:%20evil");
}

// The pass of reads, as one table of cameras: what each request sent got (answered, or nothing within its
// time) and when, then whether the pass sends the next request, asked when.
TEST(UnansweredRequests, SendsNothingAskedInVainNorAfterTwoInARowUntilItForgets) {
    using Pass = Kit::UnansweredRequests;
    const Pass::Clock::time_point t0{};
    struct Sent {
        const char* request;
        bool unanswered;
        std::chrono::milliseconds at;
    };
    struct Case {
        const char* camera;
        std::vector<Sent> sent;
        const char* next;
        std::chrono::milliseconds askedAt;
        bool refused;
        bool silent;
    };
    // Each request left unanswered waited its 5 s, and a little more on a busy machine.
    const Case cases[] = {
        {"answers everything", {{"a", false, 0ms}, {"b", false, 10ms}}, "a", 20ms, false, false},
        {"busy: one page lost", {{"a", true, 5050ms}, {"b", false, 5100ms}}, "c", 5200ms, false, false},
        {"busy: the page lost is not asked again",
         {{"a", true, 5050ms}, {"b", false, 5100ms}},
         "a",
         5200ms,
         true,
         false},
        {"silent: two in a row", {{"a", true, 5050ms}, {"b", true, 10400ms}}, "c", 10500ms, true, true},
        {"lossy: answers between its losses",
         {{"a", true, 5s}, {"b", false, 5s}, {"c", true, 10s}},
         "d",
         10s,
         false,
         false},
        {"silent, and asked again by the login", {{"a", true, 5050ms}, {"b", true, 10400ms}}, "a", 20s, true, true},
        {"came back: asked long after", {{"a", true, 5050ms}, {"b", true, 10400ms}}, "a", 20401ms, false, false},
        {"came back: a page lost long ago", {{"a", true, 5s}, {"b", false, 5100ms}}, "a", 15001ms, false, false},
        {"silent again after coming back",
         {{"a", true, 5s}, {"b", true, 10s}, {"c", true, 30s}},
         "d",
         30100ms,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        Pass pass;
        for (const Sent& sent : c.sent)
            pass.note(sent.request, sent.unanswered, t0 + sent.at);
        EXPECT_EQ(pass.refuses(c.next, t0 + c.askedAt), c.refused);
        EXPECT_EQ(pass.silent(t0 + c.askedAt), c.silent);
    }
}

TEST(Cgi, JudgesEachReplyByItsPolicyAndSendsNothingInvalid) {
    xlsim::ScriptedCamera camera;
    for (const int status : {200, 204, 302, 404, 500})
        camera.on("/status/" + std::to_string(status), xlsim::ScriptedReply::text("body", status));
    CHttpClient http(recordOf(camera.address(), camera.port()));
    const Kit::Camera cam(http);

    struct Case {
        int status;
        Kit::ReplyPolicy policy;
        bool passes;
    };
    const Case cases[] = {
        {200, Kit::ReplyPolicy::ok, true},       {204, Kit::ReplyPolicy::ok, false},
        {204, Kit::ReplyPolicy::success, true},  {302, Kit::ReplyPolicy::success, false},
        {404, Kit::ReplyPolicy::success, false}, {500, Kit::ReplyPolicy::anyStatus, true},
    };
    for (const Case& c : cases) {
        const auto reply = Kit::cgiCall(cam, Kit::Query("/status/" + std::to_string(c.status)), "KitTest", c.policy);
        EXPECT_EQ(reply.has_value(), c.passes) << c.status;
        if (reply) {
            EXPECT_EQ(reply->status, c.status);
        }
    }
    camera.clearRequests();
    EXPECT_FALSE(Kit::cgiCommand(cam, Kit::Query("/status/200").appendRaw("?name=two words"), "KitTest"));
    const Kit::CgiRequest injected{.headers = {{"Cookie", "session=1\r\nX-Admin: yes"}}};
    EXPECT_FALSE(Kit::cgiCommand(cam, Kit::Query("/status/200"), "KitTest", Kit::ReplyPolicy::success, injected));
    EXPECT_TRUE(camera.requests().empty());
}

TEST(Cgi, SignsInWhereTheCameraAsksAndCarriesHeadersAndBodies) {
    xlsim::ScriptedCamera camera;
    camera.requireAuth({xlsim::Auth::digest, "root", "pa ss"});
    camera.on("/axis-cgi/param.cgi*", xlsim::ScriptedReply::text("root.Brand.ProdNbr=P1346\r\n"));
    CHttpClient http(recordOf(camera.address(), camera.port(), "root", "pa ss"));
    const Kit::Camera cam(http);

    const auto reply = Kit::cgiCall(cam, Kit::Query("/axis-cgi/param.cgi").add("action", "list"), "KitTest");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(Kit::KeyValueReader(reply->body).value("ProdNbr"), "P1346");

    Kit::CgiRequest post{.method = Kit::CgiRequest::Method::post,
                         .headers = {{"Connection", "Keep-Alive"}},
                         .body = "<xml/>",
                         .contentType = "text/xml"};
    ASSERT_TRUE(Kit::cgiCommand(cam, Kit::Query("/axis-cgi/param.cgi"), "KitTest", Kit::ReplyPolicy::success, post));
    const xlsim::ScriptedRequest last = camera.requests().back();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.body, "<xml/>");
    EXPECT_EQ(last.header("Content-Type"), "text/xml");
    EXPECT_EQ(last.header("Connection"), "Keep-Alive");
}

// ---- the RTSP session

struct Content {
    xlsim::TemporaryFolder folder;
    std::vector<uint8_t> h264 = xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 1}));
};

const Content& content() {
    static const Content made;
    return made;
}

// Counts the frames a host callback gets.
struct FrameCount {
    std::atomic<int> frames{0};
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (frame.valid())
            ++frames;
    }
    RPC::CBaseMediaSession::FrameProc proc() { return {&FrameCount::onFrame, this}; }
};

// A brand's session as the kit expects it: the path by stream type, refusing stream types above 1.
class CExampleSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override {
        if (streamType() > Quelto::Media::kStreamExtra)
            return std::nullopt;
        ++built;
        return Kit::StreamTarget{.url = Kit::rtspUrl(camera, port, streamType() == 0 ? "/main" : "/sub"),
                                 .keepAlive = Kit::KeepAlive::getParameter,
                                 .secrets = {"pass"}};
    }
    std::atomic<int> built{0};

    XL_CLOSED_BY_DELETE(CExampleSession) = default;
};

struct RtspFixture {
    explicit RtspFixture(const char* address) : camera(options(address)), http(recordOf(address, 80)) {
        camera.addStream(xlsim::Stream{.path = "/main", .tracks = {xlsim::h264Track(content().h264)}});
        camera.addStream(xlsim::Stream{.path = "/sub", .tracks = {xlsim::h264Track(content().h264)}});
        camera.start();
        Json::Value service;
        service["RtspPort"] = camera.port();
        CHttpRtspDeviceBaseInfo::instance(address)->UpdateStreamServiceInfo(service);
    }
    static xlsim::CameraOptions options(const char* address) {
        xlsim::CameraOptions o;
        o.address = address;
        o.credentials = {xlsim::Auth::digest, "root", "pass"};
        return o;
    }
    xlsim::RtspCamera camera;
    CHttpClient http;
};

TEST(RtspSession, TheFirstCallbackOpensTheStreamAndTheLastClosesIt) {
    RtspFixture fixture("127.0.0.31");
    const auto session = RPC::makeClosed<CExampleSession>(fixture.http, 0, Quelto::Media::kVideoGroupDefault,
                                                          Quelto::Media::kStreamMain);
    FrameCount first, second;
    ASSERT_TRUE(session->StartMediaSession(first.proc()));
    ASSERT_TRUE(session->StartMediaSession(second.proc()));
    EXPECT_TRUE(session->StartMediaSession(first.proc()));  // attached already: nothing changes
    EXPECT_EQ(session->callbacks(), 2);
    EXPECT_TRUE(xltest::waitFor([&] { return first.frames > 3 && second.frames > 3; }));
    EXPECT_EQ(fixture.camera.stats().sessions, 1u);
    EXPECT_EQ(fixture.camera.requests().front().uri.rfind("rtsp://127.0.0.31:", 0), 0u);

    Json::Value url;
    EXPECT_FALSE(session->GetStreamUrl(url));  // no brand hands its URL out
    EXPECT_EQ(session->playedUrl(), "rtsp://127.0.0.31:" + std::to_string(fixture.camera.port()) + "/main");

    ASSERT_TRUE(session->StopMediaSession(first.proc()));
    const int before = second.frames;
    EXPECT_TRUE(xltest::waitFor([&] { return second.frames > before + 3; }));  // the other keeps its stream
    EXPECT_FALSE(session->StopMediaSession(first.proc()));                     // not attached any more
    ASSERT_TRUE(session->StopMediaSession(second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return fixture.camera.stats().playing == 0; }));
    EXPECT_EQ(session->callbacks(), 0);
}

// A host that stops its stream from inside its own frame callback, at the first frame.
struct SelfStopper {
    Kit::CRtspMediaSession* session = nullptr;
    std::atomic<int> frames{0};
    std::atomic<bool> stopped{false};
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (!frame.valid() || stopped)
            return;
        ++frames;
        stopped = session->StopMediaSession(proc());
    }
    RPC::CBaseMediaSession::FrameProc proc() { return {&SelfStopper::onFrame, this}; }
};

TEST(RtspSession, ACallbackMayStopItsOwnStreamFromInside) {
    RtspFixture fixture("127.0.0.34");
    const auto session = RPC::makeClosed<CExampleSession>(fixture.http, 0, Quelto::Media::kVideoGroupDefault,
                                                          Quelto::Media::kStreamMain);
    SelfStopper host{.session = session.get()};
    ASSERT_TRUE(session->StartMediaSession(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.stopped.load(); }));
    EXPECT_EQ(host.frames, 1);
    EXPECT_TRUE(xltest::waitFor([&] { return fixture.camera.stats().playing == 0; }));
    EXPECT_EQ(session->callbacks(), 0);
    FrameCount later;
    ASSERT_TRUE(session->StartMediaSession(later.proc()));  // a later start opens the stream again
    EXPECT_TRUE(xltest::waitFor([&] { return later.frames > 0; }));
}

// A brand's stream session as the shared stop tests drive it.
xltest::StreamUnderTest streamOf(std::unique_ptr<CExampleSession>& session) {
    return {.start = [&session](const xltest::StreamProc& proc) { return session->StartMediaSession(proc); },
            .stop = [&session](const xltest::StreamProc& proc) { return session->StopMediaSession(proc); },
            .destroy = [&session] { session.reset(); }};
}

std::unique_ptr<CExampleSession> exampleSession(RtspFixture& fixture) {
    return RPC::makeClosed<CExampleSession>(fixture.http, 0, Quelto::Media::kVideoGroupDefault,
                                            Quelto::Media::kStreamMain);
}

// Two cameras' frame callbacks inside at once, each stopping the other camera's stream (a host that stops one
// camera on what another shows): each stop waited for the other callback under way, which waited in turn.
TEST(RtspSession, CallbacksThatStopEachOthersStreamReturnAtOnce) {
    xltest::Watchdog watchdog;
    RtspFixture firstCamera("127.0.0.35"), secondCamera("127.0.0.36");
    std::array sessions = {exampleSession(firstCamera), exampleSession(secondCamera)};
    EXPECT_EQ(xltest::stopEachOtherFromCallbacks(watchdog, {streamOf(sessions[0]), streamOf(sessions[1])}), 10)
        << "rounds whose callbacks were inside at once";
}

// The same cameras' callbacks each restarting the other camera's stream: its stop, then a start that opens it anew.
TEST(RtspSession, CallbacksThatRestartEachOthersStreamReturnAtOnce) {
    xltest::Watchdog watchdog;
    RtspFixture firstCamera("127.0.0.35"), secondCamera("127.0.0.36");
    std::array sessions = {exampleSession(firstCamera), exampleSession(secondCamera)};
    EXPECT_EQ(
        xltest::crossFromCallbacks(watchdog, {streamOf(sessions[0]), streamOf(sessions[1])}, xltest::Crossing::restart),
        10)
        << "rounds whose callbacks were inside at once";
}

// A stop from inside another stream's callback returns while the stopped stream's callback is still under way on
// its own thread; the host's destruction of that stream's session waits for the call all the same, as a stop from a
// host thread does.
TEST(RtspSession, DestructionAndAHostThreadsStopWaitForTheCallbackUnderWay) {
    for (const bool destroy : {false, true}) {
        RtspFixture firstCamera("127.0.0.37"), secondCamera("127.0.0.38");
        std::array sessions = {exampleSession(firstCamera), exampleSession(secondCamera)};
        xltest::hostWaitsForTheCallbackUnderWay({streamOf(sessions[0]), streamOf(sessions[1])}, destroy);
    }
}

TEST(RtspSession, ARefusedTargetOpensNothingAndAReopenBuildsTheTargetAnew) {
    RtspFixture fixture("127.0.0.32");
    const auto refused = RPC::makeClosed<CExampleSession>(fixture.http, 0, Quelto::Media::kVideoGroupDefault,
                                                          Quelto::Media::kStreamThird);
    FrameCount host;
    EXPECT_FALSE(refused->StartMediaSession(host.proc()));
    EXPECT_EQ(refused->callbacks(), 0);
    Quelto::Media::IDevVideoEnc::State state{};
    EXPECT_FALSE(refused->GetSessionState(state));

    const auto session = RPC::makeClosed<CExampleSession>(fixture.http, 0, Quelto::Media::kVideoGroupDefault,
                                                          Quelto::Media::kStreamExtra);
    ASSERT_TRUE(session->StartMediaSession(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 0; }));
    EXPECT_TRUE(session->reopen());
    EXPECT_EQ(session->built, 2);
    EXPECT_TRUE(xltest::waitFor([&] { return fixture.camera.stats().sessions == 2; }));
    EXPECT_TRUE(session->StopMediaSession(host.proc()));
    EXPECT_FALSE(session->reopen());  // nothing open to reopen
}

// ---- PTZ commands and the PTZ base

TEST(PtzCommand, AVectorGivesADirectionAndASpeedScaledBeforeItIsCut) {
    struct Case {
        Quelto::Comm::IPtz::Space vector;
        std::optional<Kit::PtzWord> word;
        unsigned speed;
    };
    const Kit::SpeedRule rule{.factor = 8, .minimum = 1, .maximum = 8};
    const Case cases[] = {
        {{0.5f, 0, 0}, Kit::PtzWord::right, 4},
        {{-0.3f, 0.9f, 0}, Kit::PtzWord::leftUp, 7},
        {{0.05f, 0, 0}, Kit::PtzWord::right, 1},
        {{0.9f, -0.1f, 0}, Kit::PtzWord::rightDown, 7},
        {{0, -1, 0}, Kit::PtzWord::down, 8},
        {{-2, 0, 0}, Kit::PtzWord::left, 8},
        {{0, 0, -1}, Kit::PtzWord::wide, 8},
        {{0, 0, 0.4f}, Kit::PtzWord::tele, 3},
        {{0, 0, 0}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const auto command = Kit::commandForVector(c.vector, rule);
        ASSERT_EQ(command.has_value(), c.word.has_value()) << c.vector.pan << "," << c.vector.tilt;
        if (command) {
            EXPECT_EQ(command->word, *c.word);
            EXPECT_EQ(command->speed, c.speed) << c.vector.pan << "," << c.vector.tilt << "," << c.vector.zoom;
        }
    }
    EXPECT_EQ(Kit::scaledSpeed(0.5, {.factor = 6, .minimum = 2, .maximum = 6}), 3u);
    EXPECT_EQ(Kit::scaledSpeed(0.1, {.factor = 6, .minimum = 2, .maximum = 6}), 2u);
}

TEST(PtzCommand, ReadsAndWritesTheCommandValue) {
    Json::Value pan;
    pan["Pan"]["cmd"] = "LeftUp";
    pan["Speed"] = 3;
    const auto typed = Kit::PtzCommand::fromJson(pan);
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->word, Kit::PtzWord::leftUp);
    EXPECT_EQ(typed->speed, 3u);
    EXPECT_EQ(typed->toJson(), pan);

    Json::Value preset;
    preset["Preset"]["cmd"] = "Goto";
    preset["Preset"]["index"] = 5;
    preset["Zoom"]["cmd"] = "Tele";  // Preset comes first
    EXPECT_EQ(Kit::PtzCommand::fromJson(preset)->word, Kit::PtzWord::goTo);
    EXPECT_EQ(Kit::PtzCommand::fromJson(preset)->index, 5);

    Json::Value unknown;
    unknown["Pan"]["cmd"] = "Sideways";
    EXPECT_FALSE(Kit::PtzCommand::fromJson(unknown).has_value());
    EXPECT_FALSE(Kit::PtzCommand::fromJson(Json::Value("Pan")).has_value());
}

// A brand that writes each command as text and refuses to express iris.
class CRecordingPtz final : public Kit::CPtzControl {
public:
    explicit CRecordingPtz(CHttpClient& http) : CPtzControl(http) {}
    std::vector<std::string> sent;
    bool refuse = false;

protected:
    bool send(const Kit::PtzCommand& command) override {
        if (refuse || command.kind == Kit::PtzKind::iris)
            return false;
        sent.push_back(std::string(Kit::ptzWordText(command.word)) + ":" + std::to_string(command.speed) +
                       (command.kind == Kit::PtzKind::preset ? "#" + std::to_string(command.index) : ""));
        return true;
    }
    bool sendStop(const Kit::PtzCommand& running) override {
        sent.push_back("stop " + std::string(Kit::ptzWordText(running.word)));
        return true;
    }
};

TEST(PtzControl, StopsTheRunningMoveAndNotAPresetOrAFocus) {
    CHttpClient http(recordOf("127.0.0.1", 1));
    CRecordingPtz ptz(http);
    EXPECT_TRUE(ptz.stopMove());  // nothing running: nothing sent
    EXPECT_TRUE(ptz.moveContinuously({0.5f, 0, 0}, 0));
    EXPECT_TRUE(ptz.gotoPreset(3));
    EXPECT_TRUE(ptz.focusManually(-0.5f));
    EXPECT_FALSE(ptz.adjustIris(0.5f));  // the dialect cannot say it
    EXPECT_FALSE(ptz.focusManually(0));  // nothing to send
    EXPECT_TRUE(ptz.stopMove());
    EXPECT_TRUE(ptz.stopMove());
    EXPECT_TRUE(ptz.moveContinuously({0, 0, 0}, 0));               // the zero vector stops like stopMove
    EXPECT_FALSE(ptz.moveContinuously({std::nanf(""), 0, 0}, 0));  // no number: neither a move nor a stop
    EXPECT_EQ(ptz.sent, (std::vector<std::string>{"Right:4", "Goto:0#3", "Far:4", "stop Right"}));

    ptz.sent.clear();
    ptz.moveContinuously({0, 0, 1}, 0);
    ptz.refuse = true;
    EXPECT_FALSE(ptz.moveContinuously({-1, 0, 0}, 0));  // refused: the zoom is still what runs
    ptz.refuse = false;
    ptz.stopMove();
    EXPECT_EQ(ptz.sent, (std::vector<std::string>{"Tele:8", "stop Tele"}));

    Json::Value bad;
    bad["Pan"]["cmd"] = "Sideways";
    EXPECT_FALSE(ptz.start(0, bad));
    EXPECT_EQ(ptz.getVersion().name, "HttpRtsp::CHttpRtspPtzCtrlBase");
}

// ---- the serial tunnel

// A TCP port of the camera that passes bytes to its serial line, recording them.
class SerialPort {
public:
    explicit SerialPort(const char* address) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        ::listen(m_fd, 4);
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~SerialPort() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }
    std::vector<uint8_t> bytes() const {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    int connections() const { return m_connections; }

private:
    void run() {
        for (;;) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            ++m_connections;
            uint8_t chunk[64];
            ssize_t got;
            while ((got = ::recv(client, chunk, sizeof chunk, 0)) > 0) {
                std::lock_guard lock(m_mutex);
                m_bytes.insert(m_bytes.end(), chunk, chunk + got);
            }
            ::close(client);
        }
    }
    int m_fd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    std::atomic<int> m_connections{0};
};

TEST(SerialTunnel, OpensTheTunnelOnceAndWritesOneFramePerCommand) {
    SerialPort serial("127.0.0.33");
    xlsim::ScriptedCamera camera("127.0.0.33");  // its HTTP port gives the route to the camera
    CHttpClient http(recordOf("127.0.0.33", camera.port()));
    int opens = 0;
    std::string told;
    Kit::SerialTunnel tunnel(Kit::Camera(http), serial.port(), {.open = [&](const std::string& local) {
                                 ++opens;
                                 told = local;
                                 return true;
                             }});
    Kit::PtzCommand up{.kind = Kit::PtzKind::pan, .word = Kit::PtzWord::up, .speed = 8};
    ASSERT_TRUE(tunnel.send(*Kit::pelcoRequest(up, 8)));
    Kit::PtzCommand preset{.kind = Kit::PtzKind::preset, .word = Kit::PtzWord::goTo, .index = 18};
    ASSERT_TRUE(tunnel.send(*Kit::pelcoRequest(preset, 8)));
    EXPECT_TRUE(xltest::waitFor([&] { return serial.bytes().size() == 14; }));
    EXPECT_EQ(serial.bytes(), (std::vector<uint8_t>{0xFF, 0x01, 0x00, 0x08, 0x3F, 0x3F, 0x87,  //
                                                    0xFF, 0x01, 0x00, 0x07, 0x00, 0x12, 0x1A}));
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(told, "127.0.0.1");  // the local end of the route to the camera
    EXPECT_EQ(serial.connections(), 1);

    Kit::SerialTunnel refused(Kit::Camera(http), serial.port(), {.open = [](const std::string&) { return false; }});
    EXPECT_FALSE(refused.send(*Kit::pelcoRequest(up, 8)));
    Json::Value unknown;
    unknown["Command"] = "tileup";
    EXPECT_FALSE(tunnel.send(unknown));
}

// ---- configuration records, the manager base and resolution tables

TEST(ConfigRecords, AnEncodeTableReadAndWrittenBackIsTheSame) {
    Json::Value table;
    table["RemoteChannel"] = 0;
    Json::Value& main = table["Encode"][0]["MainFormat"][0];
    main["VideoEnable"] = true;
    main["Video"]["Compression"] = "H.264";
    main["Video"]["Width"] = 1280;
    main["Video"]["Height"] = 720;
    main["Video"]["FPS"] = 25;
    main["Video"]["BitRate"] = 4096;
    main["Video"]["BitRateControl"] = "VBR";
    main["Video"]["GOP"] = 50;
    main["Video"]["Quality"] = 4;
    table["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
    table["Encode"][0]["ExtraFormat"][0]["Video"] = Json::Value(Json::objectValue);

    const auto encode = Kit::EncodeTable::read(table);
    ASSERT_TRUE(encode.has_value());
    ASSERT_TRUE(encode->main && encode->extra);
    EXPECT_EQ(encode->main->video.gop, 50);
    EXPECT_FALSE(encode->extra->hasVideo);
    Json::Value written;
    written["RemoteChannel"] = 0;
    encode->write(written);
    EXPECT_EQ(written, table);

    EXPECT_FALSE(Kit::EncodeTable::read(Json::Value("Encode")).has_value());
    Json::Value odd;
    odd["Encode"] = "x";
    EXPECT_FALSE(Kit::EncodeTable::read(odd).has_value());
}

TEST(ConfigRecords, TimeSyncTitlesAndMotionRefuseAWrongShape) {
    Json::Value time;
    time["Date"]["Year"] = "2014";
    time["Date"]["Month"] = "05";
    time["Date"]["Day"] = "21";
    time["Time"]["Hour"] = "15";
    time["Time"]["Minute"] = "15";
    time["Time"]["Second"] = "28";
    const auto sync = Kit::TimeSync::read(time);
    ASSERT_TRUE(sync.has_value());
    EXPECT_EQ(sync->toJson(), time);
    for (const char* bad : {"5x", "", "123", "13"}) {
        Json::Value wrong = time;
        wrong["Date"]["Month"] = bad;
        EXPECT_FALSE(Kit::TimeSync::read(wrong).has_value()) << bad;
    }
    Json::Value numeric = time;
    numeric["Time"]["Hour"] = 15;
    EXPECT_FALSE(Kit::TimeSync::read(numeric).has_value());

    Json::Value title;
    Kit::writeChannelTitle(title, "Gate");
    EXPECT_EQ(Kit::readChannelTitle(title), "Gate");
    EXPECT_FALSE(Kit::readChannelTitle(Json::Value(Json::arrayValue)).has_value());

    Json::Value motion;
    motion["Enable"] = true;
    motion["Level"][0] = 30;
    motion["Level"][1] = "high";
    EXPECT_FALSE(Kit::MotionDetect::read(motion).has_value());
    motion["Level"][1] = 70;
    EXPECT_EQ(Kit::MotionDetect::read(motion)->levels, (std::vector<int>{30, 70}));
}

class CTwoTables final : public Kit::CConfigManager {
public:
    explicit CTwoTables(CHttpClient& http) : CConfigManager(http) {
        addTable("Base", [](Json::Value& t) {
            Kit::BaseInfo{"Maker", "M1"}.write(t);
            return true;
        });
        addTable("TimeSync", {},
                 [this](const Json::Value& t, int&) { return ++writes, Kit::TimeSync::read(t).has_value(); });
        alias("ALL", "Base");
        refuse("VideoColor");
    }
    int writes = 0;
};

TEST(ConfigManager, AnswersItsTablesAndRefusesEveryOtherName) {
    CHttpClient http(recordOf("127.0.0.1", 1));
    CTwoTables config(http);
    Json::Value table;
    table["RemoteChannel"] = 2;
    ASSERT_TRUE(config.getConfig("ALL", table));
    EXPECT_EQ(table["ModelName"].asString(), "M1");
    EXPECT_EQ(table["RemoteChannel"].asInt(), 2);  // the host's input stays
    int result = 0;
    Json::Value none;
    for (const char* name : {"VideoColor", "Encode", "base"}) {
        EXPECT_FALSE(config.getConfig(name, none)) << name;
        EXPECT_FALSE(config.setConfig(name, none, result, 0)) << name;
    }
    EXPECT_FALSE(config.getConfig(nullptr, none));
    EXPECT_FALSE(config.getConfig("TimeSync", none));  // write only
    EXPECT_FALSE(config.setConfig("TimeSync", none, result, 0));
    EXPECT_EQ(config.writes, 1);
    EXPECT_EQ(config.getVersion().name, "HttpRtsp::CTwoTables");

    // What no brand camera keeps (files, defaults, change procedures) is refused plainly, not as "not
    // supported"; a reserved slot stays the interface's.
    Quelto::Bascor::setLastError(0);
    const Quelto::Manager::IConfigManager::ChangeProc change;
    EXPECT_FALSE(config.config(none));
    EXPECT_FALSE(config.deleteFile());
    EXPECT_FALSE(config.saveFile());
    EXPECT_FALSE(config.getDefault("Base", none));
    EXPECT_FALSE(config.setDefault("Base", none));
    EXPECT_FALSE(config.attach("Base", change));
    EXPECT_FALSE(config.attachVerify("Base", change));
    EXPECT_FALSE(config.restore(none, result));
    EXPECT_FALSE(config.restoreExcept(none, result));
    EXPECT_FALSE(config.detach("Base", change));
    EXPECT_FALSE(config.detachVerify("Base", change));
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);
    EXPECT_FALSE(config.reserved9());
    EXPECT_EQ(Quelto::Bascor::getLastError(), Quelto::Bascor::kErrorNotSupported);
}

class COnlyEncodeWritten final : public Kit::CConfigManager {
public:
    explicit COnlyEncodeWritten(CHttpClient& http) : CConfigManager(http) {
        addTable("Base", {}, [this](const Json::Value&, int&) { return ++baseWrites, true; });
        addTable("Encode", {}, [this](const Json::Value&, int& result) { return result = ++encodeWrites, true; });
        writeOnlyEncode();
    }
    int baseWrites = 0;
    int encodeWrites = 0;
};

TEST(ConfigManager, WhereOnlyEncodeIsWrittenEveryNameThatBeginsSoWritesIt) {
    CHttpClient http(recordOf("127.0.0.1", 1));
    COnlyEncodeWritten config(http);
    Json::Value none;
    int result = 0;
    for (const char* name : {"Encode", "Encode[1]", "EncodeAll"})
        EXPECT_TRUE(config.setConfig(name, none, result, 0)) << name;
    EXPECT_EQ(result, 3);
    for (const char* name : {"Base", "encode", "Encod", ""})
        EXPECT_FALSE(config.setConfig(name, none, result, 0)) << name;
    EXPECT_FALSE(config.setConfig(nullptr, none, result, 0));
    EXPECT_EQ(config.baseWrites, 0) << "refused although the table lists a writer";
}

constexpr Kit::Resolution kRows[] = {
    {"720P", 1280, 720}, {"SVGA", 800, 480}, {"SVGA", 800, 600}, {"VGA", 640, 480}, {"CIF", 352, 288},
};

TEST(ResolutionTable, PrefersTheCamerasExactSizeThenItsSharedName) {
    const Kit::ResolutionTable table(kRows);
    EXPECT_EQ(table.byName("SVGA"), (Kit::Resolution{"SVGA", 800, 480}));
    EXPECT_EQ(table.bySize(800, 600), (Kit::Resolution{"SVGA", 800, 600}));
    EXPECT_FALSE(table.byName("svga").has_value());
    EXPECT_EQ(table.pick(800, 600, {"SVGA", "VGA"}), (Kit::Resolution{"SVGA", 800, 600}));
    EXPECT_EQ(table.pick(800, 592, {"SVGA"}), (Kit::Resolution{"SVGA", 800, 480}));  // same name, other size
    EXPECT_FALSE(table.pick(1920, 1080, {"720P", "VGA"}).has_value());
    EXPECT_EQ(Kit::resolutionNameOf(320, 192), "QVGA");
    EXPECT_EQ(Kit::resolutionNameOf(5000, 1080), "");
    EXPECT_EQ(Kit::resolutionNameOf(3744, 1408), "");  // "5M" lies past the adapters' bound
}

}  // namespace
