// The ONVIF live and recorded streams and the recording search as a host reaches them, by class ID, against the
// simulated camera (its clock an hour ahead) with its streams served over RTSP on the same address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "OnvifMediaServer.h"
#include "SimOnvifDevice.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IMediaFileFind.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/LastError.h"
#include "xenolink/Time.h"
#include "xenolink/Xenolink.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Storage::IMediaFileFind;
using Quelto::Stream::CMediaFrame;
using Quelto::Stream::IStreamSource;
using Quelto::Stream::StreamType;
using xltest::waitFor;

// The simulated camera and the host's ServerInfo are both given this pair, so a login fails if the
// two drift apart.
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "secret";
const ClassID kOnvif("Onvif");
// Both stream IDs yield an IStreamSource, but from different arguments: this one is asked for with
// a channel, a stream type and a string, the recorded one with a path and a number.
const ClassID kLive("Onvif.MediaRealStream");
const ClassID kRecorded("Onvif.MediaFileStream");

// What one host callback has received.
class Frames {
public:
    // Builds a new FrameProc on each call. The tests start with one and stop with another, so they
    // rely on the source matching callbacks by object and method, not by the identity of the
    // FrameProc.
    IStreamSource::FrameProc proc() { return IStreamSource::FrameProc(&Frames::onFrame, this); }

    int valid() const { return m_valid.load(); }
    int invalid() const { return m_invalid.load(); }
    // Channel and stream type of every frame received, as "channel/type", once each.
    std::vector<std::string> stamps() const {
        std::lock_guard lock(m_mutex);
        return m_stamps;
    }

private:
    // Runs on whatever thread the source delivers from. Empty frames are stamped like valid ones,
    // so stamps() also shows which channel a lost session was reported for.
    void onFrame(const CMediaFrame& frame) {
        (frame.valid() ? m_valid : m_invalid).fetch_add(1);
        const std::string stamp = std::to_string(frame.getChannel()) + "/" + std::to_string(frame.getStreamType());
        std::lock_guard lock(m_mutex);
        // The list stays in order of first arrival and holds each stamp once, so a test can
        // compare it with a one-element vector however many frames came.
        if (std::find(m_stamps.begin(), m_stamps.end(), stamp) == m_stamps.end())
            m_stamps.push_back(stamp);
    }

    // Atomic, so that a waiting test can poll the counts while frames arrive; the mutex guards the
    // stamps alone.
    std::atomic<int> m_valid{0}, m_invalid{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_stamps;
};

// The simulated camera with its streams, and a logged-in host client for it.
class Rig {
public:
    // A constructor cannot return a failure, so a camera that does not start leaves m_started
    // false and m_media null. Call login() and check it before using media() or rtsp(), which
    // dereference m_media. In the tests here socketType 0 gives RTP interleaved in RTSP, 1 unicast
    // UDP and 2 multicast.
    explicit Rig(std::string address, int channels = 1, uint8_t socketType = 0)
        : m_device(
              {.address = std::move(address), .port = 80, .user = kUser, .password = kPassword, .channels = channels}) {
        // Set before the camera starts, so that no answer carries the unshifted time. The hour's
        // difference exposes code that takes the host's clock for the camera's.
        m_device.setClockOffset(1h);
        initOnvifComponentLibrary();
        m_started = m_device.start();
        if (!m_started)
            return;
        m_media = std::make_unique<xlsim::OnvifMediaServer>(m_device);
        m_info.address = m_device.config().address;
        // Read back from the device after it has started, as is the address, so the client is sent
        // where the camera really listens.
        m_info.port = m_device.port();
        m_info.userName = kUser;
        m_info.password = kPassword;
        m_info.socketType = socketType;
    }

    // Starts and logs in; false when either fails.
    bool login() {
        if (!m_started)
            return false;
        // Kept as a member because the sources and finders below are asked for with
        // ServerInfo::none and so name no camera themselves; the tests fetch them after this
        // login.
        m_client = createClient(kOnvif, m_info);
        return !m_client.empty() && m_client->login();
    }

    xlsim::SimOnvifDevice& device() { return m_device; }
    xlsim::OnvifMediaServer& media() { return *m_media; }

    // Asking again with the same channel and type gives the same instance, while another type
    // gives another one.
    TComPtr<IStreamSource> live(int channel, StreamType type = Quelto::Media::kStreamMain) {
        return getComponentInstance<IStreamSource>(kLive, ServerInfo::none, channel, type, std::string());
    }
    TComPtr<IStreamSource> recorded(const std::string& path) {
        return getComponentInstance<IStreamSource>(kRecorded, ServerInfo::none, path, 0);
    }
    TComPtr<IMediaFileFind> finder() { return getComponentInstance<IMediaFileFind>(kOnvif, ServerInfo::none); }

    // Collects the accepted requests of one method since the rig was built. Counts therefore add
    // up over sessions: a second session shows as two DESCRIBEs, not one.
    std::vector<xlsim::MediaRequest> rtsp(std::string_view method) const {
        std::vector<xlsim::MediaRequest> found;
        for (const xlsim::MediaRequest& r : m_media->requests())
            if (r.method == method && r.status == 200)  // not the challenges of a login
                found.push_back(r);
        return found;
    }
    // Gives the latest request's body, or an empty string when the operation was never called, so
    // that a contains() check then fails instead of reading past the end of an empty list.
    std::string soapBody(std::string_view operation) const {
        const auto requests = m_device.requests(operation);
        return requests.empty() ? std::string() : requests.back().body;
    }

private:
    // The order of these members matters. They are destroyed from last to first: the client goes
    // while the camera still answers, then the media server, which was built on m_device, and the
    // device last.
    xlsim::SimOnvifDevice m_device;
    bool m_started = false;
    std::unique_ptr<xlsim::OnvifMediaServer> m_media;
    ServerInfo m_info;
    TComPtr<IClient> m_client;
};

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// ---- live streams

TEST(OnvifLiveStream, DeliversStampedFramesOverEachTransport) {
    XL_REQUIRE_OWN_NETWORK();
    struct Case {
        uint8_t socketType;
        StreamType stream;
        // Two parts split at the bar: the stream type, then the transport protocol.
        // "RTP-Multicast|UDP" is looked up as "RTP-Multicast" and "UDP".
        const char* setup;      // what GetStreamUri is asked for
        const char* transport;  // what the RTSP SETUP asks for
        const char* profile;
    };
    const Case cases[] = {
        {0, Quelto::Media::kStreamMain, "RTP-Unicast|RTSP", "interleaved", "/Profile_2_1"},
        {1, Quelto::Media::kStreamExtra, "RTP-Unicast|UDP", "client_port", "/Profile_2_2"},
        {2, Quelto::Media::kStreamMain, "RTP-Multicast|UDP", "multicast", "/Profile_2_1/multicast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        // Built anew for each case on the same address and port. The previous rig must be gone by
        // then, which its scope inside the loop sees to.
        Rig rig("127.0.0.41", 2, c.socketType);
        ASSERT_TRUE(rig.login());
        TComPtr<IStreamSource> source = rig.live(1, c.stream);
        ASSERT_FALSE(source.empty());
        Frames frames;
        ASSERT_TRUE(source->start(frames.proc()));
        ASSERT_TRUE(waitFor([&] { return frames.valid() >= 10; }, 10s));
        // For the main stream of channel 1 this is "1/0". Comparing the whole list also proves
        // that no frame carried another channel or type.
        const std::string stamp = "1/" + std::to_string(static_cast<int>(c.stream));
        EXPECT_EQ(frames.stamps(), std::vector<std::string>{stamp});

        const std::string body = rig.soapBody("GetStreamUri");
        const std::string setup(c.setup);
        EXPECT_TRUE(contains(body, setup.substr(0, setup.find('|')))) << body;
        // The angle brackets make the protocol match an element's whole text: ">UDP<" is not
        // satisfied by a longer word that contains UDP.
        EXPECT_TRUE(contains(body, ">" + setup.substr(setup.find('|') + 1) + "<")) << body;
        const auto setups = rig.rtsp("SETUP");
        ASSERT_FALSE(setups.empty());
        EXPECT_TRUE(contains(setups.front().uri, c.profile)) << setups.front().uri;
        EXPECT_TRUE(contains(setups.front().header("Transport"), c.transport)) << setups.front().header("Transport");

        EXPECT_TRUE(source->stop(frames.proc()));
        // The TEARDOWN is waited for because stop() may return before the camera has recorded it.
        // The frame count is taken after that, and must then stand still for 200 ms.
        EXPECT_TRUE(waitFor([&] { return !rig.rtsp("TEARDOWN").empty(); }));
        const int received = frames.valid();
        xltest::waitToSeeNothingHappen(200ms);
        EXPECT_EQ(frames.valid(), received) << "a frame came after stop";
    }
}

TEST(OnvifLiveStream, CallbacksShareOneSessionAndTheLastOneClosesIt) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.42");
    ASSERT_TRUE(rig.login());
    TComPtr<IStreamSource> source = rig.live(0);
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(rig.live(0).get(), source.get());
    EXPECT_NE(rig.live(0, Quelto::Media::kStreamExtra).get(), source.get());
    const Quelto::Bascor::CVersion version = source->getVersion();
    EXPECT_EQ(version.name, "COnvifStreamSource");
    // Folds the three numbers into one: version 1.1.1 gives 1 * 100 + 1 * 10 + 1 = 111.
    EXPECT_EQ(version.major * 100 + version.minor * 10 + version.revision, 111);
    EXPECT_STREQ(version.revisionText, "1");

    Frames first, second, never;
    // Stopping a callback that was never started returns false, and must not disturb the source
    // for the starts that follow.
    EXPECT_FALSE(source->stop(never.proc()));
    ASSERT_TRUE(source->start(first.proc()));
    ASSERT_TRUE(source->start(second.proc()));
    EXPECT_TRUE(source->start(second.proc()));  // attached already: nothing new
    ASSERT_TRUE(waitFor([&] { return first.valid() >= 5 && second.valid() >= 5; }, 10s));
    // Two callbacks with a single DESCRIBE mean that the second start joined the session already
    // open.
    EXPECT_EQ(rig.rtsp("DESCRIBE").size(), 1u);

    EXPECT_TRUE(source->stop(first.proc()));
    // The count is taken after the first callback has left, so the six or more frames awaited next
    // prove that the shared session goes on for the second.
    const int seen = second.valid();
    EXPECT_TRUE(waitFor([&] { return second.valid() > seen + 5; }));
    EXPECT_TRUE(rig.rtsp("TEARDOWN").empty());
    EXPECT_FALSE(source->stop(first.proc()));

    EXPECT_TRUE(source->stop(second.proc()));
    EXPECT_TRUE(waitFor([&] { return rig.rtsp("TEARDOWN").size() == 1; }));

    // Closed, the next start opens a session of its own.
    ASSERT_TRUE(source->start(first.proc()));
    // The rig has seen one DESCRIBE before, so the second one marks the new session.
    EXPECT_TRUE(waitFor([&] { return rig.rtsp("DESCRIBE").size() == 2; }));
    EXPECT_TRUE(source->stop(first.proc()));
}

TEST(OnvifLiveStream, ACallbackMayStopItself) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.43");
    ASSERT_TRUE(rig.login());
    TComPtr<IStreamSource> source = rig.live(0);
    // Calls stop() from inside its own callback, on the delivering thread. A stop() that waited
    // for running callbacks to end would wait for itself here and hang.
    struct SelfStopping {
        IStreamSource* source = nullptr;
        std::atomic<int> calls{0};
        std::atomic<bool> stopped{false};
        void onFrame(const CMediaFrame&) {
            // fetch_add returns the value before the addition, so 2 means the third frame. The
            // FrameProc is built afresh and must equal the one that was started.
            if (calls.fetch_add(1) == 2)
                stopped = source->stop(IStreamSource::FrameProc(&SelfStopping::onFrame, this));
        }
    } receiver;
    // Set before start(), since the first frame can arrive on another thread before start()
    // returns.
    receiver.source = source.get();
    ASSERT_TRUE(source->start(IStreamSource::FrameProc(&SelfStopping::onFrame, &receiver)));
    ASSERT_TRUE(waitFor([&] { return receiver.stopped.load(); }, 10s));
    EXPECT_TRUE(waitFor([&] { return rig.rtsp("TEARDOWN").size() == 1; }));
    // Checked after the TEARDOWN: exactly three calls means that no frame followed the one that
    // stopped the stream.
    EXPECT_EQ(receiver.calls.load(), 3);
}

TEST(OnvifLiveStream, AFailedOpenLeavesNothingAttachedAndALostSessionGivesAnEmptyFrame) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.44", 2);
    ASSERT_TRUE(rig.login());
    TComPtr<IStreamSource> source = rig.live(1);
    Frames frames;
    // The fault is used up by one request, so the second start below meets a camera that behaves
    // and shows that the same source can be used again after a failure.
    rig.device().misbehave("GetStreamUri", {.fault = xlsim::SoapFaultSpec{}, .times = 1});
    EXPECT_FALSE(source->start(frames.proc()));
    EXPECT_FALSE(source->stop(frames.proc())) << "the callback stayed attached";
    // The URI is asked for before any RTSP is spoken, so a refused GetStreamUri must leave the
    // media server without a DESCRIBE.
    EXPECT_TRUE(rig.rtsp("DESCRIBE").empty());

    ASSERT_TRUE(source->start(frames.proc()));
    ASSERT_TRUE(waitFor([&] { return frames.valid() >= 3; }, 10s));
    rig.media().hangUp();
    ASSERT_TRUE(waitFor([&] { return frames.invalid() >= 1; }, 10s));
    // The empty frame keeps the channel and type of the stream, so a host can tell which stream
    // was lost. The callback also stays attached after the loss, which is why stop() below still
    // returns true.
    EXPECT_EQ(frames.stamps(), std::vector<std::string>{"1/0"});
    EXPECT_TRUE(source->stop(frames.proc()));
}

TEST(OnvifLiveStream, ReadsTheDescriptionIntoTheBufferItIsGiven) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.45");
    ASSERT_TRUE(rig.login());
    TComPtr<IStreamSource> source = rig.live(0);
    char buffer[4096];
    // Goes in as the room in the buffer and comes out as the length of the description.
    unsigned int length = sizeof buffer;
    EXPECT_FALSE(source->read(buffer, length));  // no session yet

    Frames frames;
    ASSERT_TRUE(source->start(frames.proc()));
    ASSERT_TRUE(waitFor([&] {
        // Reset on each try, because a read may have changed it.
        length = sizeof buffer;
        return source->read(buffer, length);
    }));
    const std::string sdp(buffer, length);
    EXPECT_EQ(sdp.substr(0, 4), "v=0\r") << sdp;
    EXPECT_TRUE(contains(sdp, "H264")) << sdp;

    // Too small a buffer is left alone and told the size needed.
    char small[16] = "untouched";
    // With 16 bytes of room the call fails, writes nothing and replaces the 16 with the size
    // needed, so a host can allocate and ask again.
    unsigned int room = sizeof small;
    EXPECT_FALSE(source->read(small, room));
    EXPECT_EQ(room, sdp.size());
    EXPECT_STREQ(small, "untouched");
    room = static_cast<unsigned int>(sdp.size());
    // Room for exactly the description is enough: no terminator is written, so the text must be
    // built from the length.
    std::vector<char> exact(sdp.size());
    EXPECT_TRUE(source->read(exact.data(), room));
    EXPECT_EQ(std::string(exact.begin(), exact.end()), sdp);

    // A live stream plays at its own pace.
    EXPECT_FALSE(source->pause());
    EXPECT_FALSE(source->setSpeed(2));
    EXPECT_TRUE(source->stop(frames.proc()));
}

// The camera is slow to give the stream's URI: what the host asks the source meanwhile is answered at once,
// not once the camera has answered.
TEST(OnvifLiveStream, AnswersTheHostWhileASlowCameraIsAskedForTheStream) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.48");
    ASSERT_TRUE(rig.login());
    TComPtr<IStreamSource> source = rig.live(0);
    // Within the time the library gives a SOAP answer, so that the stream plays once it comes.
    rig.device().misbehave("GetStreamUri", {.delay = 3500ms, .times = 1});
    Frames frames;
    // The login may have asked for stream URIs already, so the wait is for one more request than
    // this count, which is the one start() makes.
    const size_t asks = rig.device().requests("GetStreamUri").size();
    // Both futures are declared after the source and the frames. A future from std::async waits in
    // its destructor, so even when an assertion leaves the test early, the thread ends before the
    // objects it uses are destroyed.
    auto started = std::async(std::launch::async, [&] { return source->start(frames.proc()); });
    ASSERT_TRUE(rig.device().waitForRequests("GetStreamUri", asks + 1, 10s));

    auto asked = std::async(std::launch::async, [&] {
        char buffer[4096];
        unsigned int length = sizeof buffer;
        // True when all three calls were refused. They are refused for want of a session, but the
        // refusal has to come at once.
        return !source->read(buffer, length) && !source->pause() && !source->seekByTime(Quelto::Bascor::CTime());
    });
    // Two seconds are shorter than the camera's 3.5 second delay, so calls that waited behind
    // start() would run out of time here.
    ASSERT_EQ(asked.wait_for(2s), std::future_status::ready) << "the source waited for the camera";
    EXPECT_TRUE(asked.get()) << "no session yet";
    // start() must still be pending at this point; otherwise the answers above could have come
    // after the camera's and would prove nothing.
    EXPECT_EQ(started.wait_for(0s), std::future_status::timeout);
    ASSERT_TRUE(started.get());
    ASSERT_TRUE(waitFor([&] { return frames.valid() >= 3; }, 10s));
    EXPECT_TRUE(source->stop(frames.proc()));
}

// The maker's own cameras number their video sources in hundreds: this one's source "3100" is channel 31.
void makeChannel31(xlsim::DeviceState& s) {
    s.info.manufacturer = "Quelto";
    s.media.videoSources[0].token = "3100";
    s.media.videoSourceConfigurations[0].sourceToken = "3100";
}

// Returns a reference into the state that an edit hands over; use it inside that edit and do not
// keep it.
xlsim::VideoEncoderConfiguration& mainEncoder(xlsim::DeviceState& s) { return s.media.videoEncoders[0]; }

// Channel 31 with multicast chosen is received from the group that the camera is told to send to.
TEST(OnvifLiveStream, MulticastChannelJoinsTheGroupItGivesTheCamera) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.46", 1, 2);
    // The profiles that the login caches say JPEG; the encoder has been set to H.264 since.
    rig.device().edit([](xlsim::DeviceState& s) {
        makeChannel31(s);
        mainEncoder(s).encoding = "JPEG";
    });
    ASSERT_TRUE(rig.login());
    // Changed after the login, so the cached JPEG is out of date. Frames arrive as expected only
    // if the stale encoding does not decide how the stream is received.
    rig.device().edit([](xlsim::DeviceState& s) { mainEncoder(s).encoding = "H264"; });
    TComPtr<IStreamSource> source = rig.live(31);
    Frames frames;
    ASSERT_TRUE(source->start(frames.proc()));
    ASSERT_TRUE(waitFor([&] { return frames.valid() >= 10; }, 10s));
    EXPECT_EQ(frames.stamps(), std::vector<std::string>{"31/0"});
    // No RTSP session is opened for this channel; the frames come straight from the multicast
    // group.
    EXPECT_TRUE(rig.rtsp("DESCRIBE").empty());

    // The settings went to this channel's encoder, with an even port from 1024 up.
    EXPECT_TRUE(contains(rig.soapBody("SetVideoEncoderConfiguration"), "VideoEncoder_1_1"));
    EXPECT_TRUE(contains(rig.soapBody("StartMulticastStreaming"), "Profile_1_1"));
    // The port is drawn at random, so the test reads back what the camera was given and checks its
    // range and evenness instead of a fixed number.
    const xlsim::MulticastSettings settings = rig.device().state().media.videoEncoders[0].multicast;
    EXPECT_EQ(settings.ipv4, "239.0.0.0");
    EXPECT_GE(settings.port, 1024);
    EXPECT_EQ(settings.port % 2, 0);
    EXPECT_EQ(rig.media().multicastGroups(), std::vector<std::string>{"239.0.0.0:" + std::to_string(settings.port)});

    EXPECT_TRUE(source->stop(frames.proc()));
    // There is no TEARDOWN to wait for here, so the count is taken as soon as stop() returns, and
    // no later frame is accepted.
    const int received = frames.valid();
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_EQ(frames.valid(), received);
}

TEST(OnvifLiveStream, MulticastFailsWhenTheCameraRefusesItsSettings) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.47", 1, 2);
    rig.device().edit(makeChannel31);
    ASSERT_TRUE(rig.login());
    rig.device().misbehave("SetVideoEncoderConfiguration", {.fault = xlsim::SoapFaultSpec{}});
    TComPtr<IStreamSource> source = rig.live(31);
    Frames frames;
    EXPECT_FALSE(source->start(frames.proc()));
    EXPECT_FALSE(rig.device().requests("SetVideoEncoderConfiguration").empty());
    // Once its settings are refused the camera must not be told to send, and the failed start
    // leaves no callback attached.
    EXPECT_TRUE(rig.device().requests("StartMulticastStreaming").empty());
    EXPECT_FALSE(source->stop(frames.proc()));
}

// ---- the recording search and playback

// The search learns a channel's profiles from the configuration manager's channel table, which the login fills:
// channel c holds the profiles of video source c + 1.

// The host's form of a time, and the search's.
std::string hostText(xlsim::Clock::time_point at, char separator) {
    const std::time_t t = xlsim::Clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, separator == 'T' ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

struct Span {
    std::string from, to;  // with the "T"
};

Json::Value condition(int channel, const Span& span) {
    Json::Value c(Json::objectValue);
    c["Channel"] = channel;
    c["StartTime"] = span.from;
    c["EndTime"] = span.to;
    return c;
}

// Pages until an empty page comes. Three periods with a page size of 2 arrive as pages of 2, 1 and
// 0. The limit of 100 pages ends the loop if the finder never runs dry.
std::vector<Json::Value> allPeriods(IMediaFileFind& finder, unsigned int pageSize) {
    std::vector<Json::Value> periods;
    for (int page = 0; page < 100; ++page) {
        // Starts at a value no page should report, so a finder that leaves it untouched fails the
        // checks below.
        unsigned int found = 99;
        Json::Value table;
        EXPECT_TRUE(finder.findNextFile(pageSize, found, table));
        EXPECT_EQ(table["params"]["found"].asUInt(), found);
        EXPECT_LE(found, pageSize);
        if (found == 0)
            break;
        for (const Json::Value& info : table["params"]["infos"])
            periods.push_back(info);
    }
    return periods;
}

// Seconds since 1970 of a host's time text.
int64_t secondsOf(const std::string& text) {
    std::tm tm{};
    if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr)
        return -1;
    return static_cast<int64_t>(timegm(&tm));
}

TEST(OnvifRecordingSearch, FindsThePeriodsOfASpanAndPagesThem) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.51", 2);
    ASSERT_TRUE(rig.login());
    // The camera's time, an hour ahead of the host's. It is taken once, so that the periods, the
    // spans and the expected texts all rest on the same moment.
    const auto now = rig.device().state().now();
    rig.device().edit([&](xlsim::DeviceState& s) {
        // Channel 1's recording runs across the span's start, has one period inside it, and is still going.
        auto& recording = s.recordings.recordings[1];
        // Against the first span, from 4 h to 1 h ago, the first period is cut at its start to 4 h
        // ago, the second lies wholly inside, and the third is cut at its end to 1 h ago.
        recording.periods = {{now - 5h, now - 3h}, {now - 150min, now - 2h}, {now - 90min, now + 5h}};
        // A second job records it from the channel's other profile too.
        s.recordings.jobs.push_back({"RecordingJob_9", recording.token, "Active", 1, {{"Profile_2_2", "", {}, {}}}});
    });
    TComPtr<IMediaFileFind> finder = rig.finder();
    ASSERT_FALSE(finder.empty());

    struct Case {
        const char* what;
        Span span;
        std::vector<std::pair<std::string, std::string>> periods;
    };
    const Case cases[] = {
        {"a span in the past",
         {hostText(now - 4h, 'T'), hostText(now - 1h, 'T')},
         {{hostText(now - 4h, ' '), hostText(now - 3h, ' ')},
          {hostText(now - 150min, ' '), hostText(now - 2h, ' ')},
          {hostText(now - 90min, ' '), hostText(now - 1h, ' ')}}},
        {"a span that reaches into the future ends at the camera's present",
         {hostText(now - 100min, 'T'), hostText(now + 3h, 'T')},
         {{hostText(now - 90min, ' '), hostText(now, ' ')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(finder->findFile(condition(1, c.span)));
        // The start state tells the search that a recording was already running when the span
        // began. Without it the period that began 5 h ago would have no start within a span
        // beginning 4 h ago.
        EXPECT_TRUE(contains(rig.soapBody("FindEvents"), "IncludeStartState>true<"));
        uint64_t count = 0;
        EXPECT_TRUE(finder->getCount(count));
        EXPECT_EQ(count, c.periods.size());
        // A page size of 2 splits the first case's three periods over two pages, so the paging is
        // tested along with the clipping.
        const std::vector<Json::Value> periods = allPeriods(*finder, 2);
        ASSERT_EQ(periods.size(), c.periods.size());
        for (size_t i = 0; i < periods.size(); ++i) {
            EXPECT_EQ(periods[i]["StartTime"].asString(), c.periods[i].first) << i;
            // The present is read from the camera's clock as the framework measured it.
            if (c.periods[i].second == hostText(now, ' '))
                EXPECT_NEAR(secondsOf(periods[i]["EndTime"].asString()), secondsOf(c.periods[i].second), 30) << i;
            else
                EXPECT_EQ(periods[i]["EndTime"].asString(), c.periods[i].second) << i;
            EXPECT_TRUE(contains(periods[i]["Url"].asString(), "/recording/Recording_2")) << periods[i];
        }
    }
    EXPECT_EQ(rig.device().requests("GetReplayUri").size(), 2u) << "one recording, listed once per search";
}

TEST(OnvifRecordingSearch, FetchesEveryPartWhileTheCameraIsStillSearching) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.52", 1);
    ASSERT_TRUE(rig.login());
    const auto now = rig.device().state().now();
    rig.device().edit([&](xlsim::DeviceState& s) {
        // Three periods have six starts and ends, and the camera hands out two results a part, so
        // a finder that stopped after the first part would lose periods.
        s.recordings.recordings[0].periods = {{now - 5h, now - 4h}, {now - 3h, now - 2h}, {now - 90min, now - 1h}};
        s.recordings.resultsPerPart = 2;
        s.recordings.searchDuration = 300ms;
    });
    TComPtr<IMediaFileFind> finder = rig.finder();
    ASSERT_TRUE(finder->findFile(condition(0, {hostText(now - 6h, 'T'), hostText(now, 'T')})));
    EXPECT_GE(rig.device().requests("GetEventSearchResults").size(), 4u);
    EXPECT_EQ(allPeriods(*finder, 10).size(), 3u);
    // However many parts were fetched, the search is closed once on the camera.
    EXPECT_EQ(rig.device().requests("EndSearch").size(), 1u);
}

TEST(OnvifRecordingSearch, AFailedOrUnfinishedSearchIsAFailure) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.53", 1);
    ASSERT_TRUE(rig.login());
    const auto now = rig.device().state().now();
    TComPtr<IMediaFileFind> finder = rig.finder();
    const Json::Value span = condition(0, {hostText(now - 6h, 'T'), hostText(now, 'T')});

    rig.device().misbehave("FindEvents", {.fault = xlsim::SoapFaultSpec{}, .times = 1});
    EXPECT_FALSE(finder->findFile(span));
    rig.device().misbehave("GetEventSearchResults", {.fault = xlsim::SoapFaultSpec{}, .times = 1});
    EXPECT_FALSE(finder->findFile(span));
    // A failed search leaves no periods behind. getCount() still succeeds, so the 99 must be
    // overwritten with 0.
    uint64_t count = 99;
    EXPECT_TRUE(finder->getCount(count));
    EXPECT_EQ(count, 0u);

    // A camera that never finishes: the search gives up once its time is spent, on the clock that tests move.
    rig.device().edit([](xlsim::DeviceState& s) { s.recordings.searchDuration = 1h; });
    // The failed searches above sent requests too; clearing them lets the counts below speak for
    // this search alone.
    rig.device().clearRequests();
    // findFile() blocks the test's own thread until it gives up, so another thread has to move the
    // clock.
    std::thread clock([&] {
        // Once the first part has come back empty and the second is asked for.
        if (rig.device().waitForRequests("GetEventSearchResults", 2, 10s))
            Quelto::Bascor::Testing::advanceClock(60'000);
    });
    EXPECT_FALSE(finder->findFile(span));
    // The thread uses the rig by reference and must be joined before the test ends. The check
    // above is an EXPECT, not an ASSERT, so that a failure still gets here.
    clock.join();
    // After the clock jump no third part is asked for, yet the search is still ended on the
    // camera.
    EXPECT_EQ(rig.device().requests("GetEventSearchResults").size(), 2u);
    EXPECT_EQ(rig.device().requests("EndSearch").size(), 1u);
}

TEST(OnvifRecordingSearch, WithoutASpanOrRecordingsFindsNoPeriods) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.54", 2);
    ASSERT_TRUE(rig.login());
    TComPtr<IMediaFileFind> finder = rig.finder();
    EXPECT_EQ(finder->getVersion().name, "OnvifClientMediaFileFind");
    EXPECT_STREQ(finder->getVersion().revisionText, "Onvif_VERSION_SVN_REVISION");

    Json::Value channelOnly(Json::objectValue);
    channelOnly["Channel"] = 0;
    // A channel without a span is a valid condition: its recording is looked up, hence the one
    // GetReplayUri, but no events are searched and no periods result.
    ASSERT_TRUE(finder->findFile(channelOnly));
    EXPECT_TRUE(rig.device().requests("FindEvents").empty());
    EXPECT_EQ(rig.device().requests("GetReplayUri").size(), 1u);
    EXPECT_TRUE(allPeriods(*finder, 5).empty());
    // Whatever the host's table held under "params", the page replaces it.
    unsigned int found = 9;
    Json::Value page(Json::objectValue);
    // A string on purpose: JsonCpp throws when a string value is indexed by a member name, so
    // writing "found" into the old value instead of replacing it would fail here.
    page["params"] = "kept?";
    EXPECT_NO_THROW(EXPECT_TRUE(finder->findNextFile(5, found, page)));
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(page["params"]["found"].asUInt(), 0u);

    // No job records channel 1's profiles.
    rig.device().edit([](xlsim::DeviceState& s) { s.recordings.jobs.pop_back(); });
    const auto now = rig.device().state().now();
    ASSERT_TRUE(finder->findFile(condition(1, {hostText(now - 6h, 'T'), hostText(now, 'T')})));
    uint64_t count = 99;
    EXPECT_TRUE(finder->getCount(count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(finder->findFile(Json::Value(Json::objectValue)));
}

TEST(OnvifPlayback, PlaysAPeriodThatTheSearchFound) {
    XL_REQUIRE_OWN_NETWORK();
    Rig rig("127.0.0.55", 1);
    ASSERT_TRUE(rig.login());
    const auto now = rig.device().state().now();
    TComPtr<IMediaFileFind> finder = rig.finder();
    ASSERT_TRUE(finder->findFile(condition(0, {hostText(now - 100min, 'T'), hostText(now - 40min, 'T')})));
    const std::vector<Json::Value> periods = allPeriods(*finder, 10);
    ASSERT_EQ(periods.size(), 1u);
    const std::string from = periods[0]["StartTime"].asString(), to = periods[0]["EndTime"].asString();
    // The path is start, end and channel, separated by semicolons. The channel goes last because
    // it is read after the last colon, and the times contain colons as well.
    const std::string path = from + ";" + to + ";RemoteChan:0";

    TComPtr<IStreamSource> source = rig.recorded(path);
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(rig.recorded(path).get(), source.get());
    EXPECT_EQ(source->getVersion().name, "COnvifRecordingStreamSource");
    Frames frames;
    // The path gives the times and the channel but not where to play from; start() fails until
    // setOptions() has supplied the "Url" that the search returned.
    EXPECT_FALSE(source->start(frames.proc())) << "no replay URL yet";
    EXPECT_FALSE(source->setSpeed(2));

    Json::Value options(Json::objectValue);
    options["Url"] = periods[0]["Url"];
    EXPECT_TRUE(source->setOptions(options));
    ASSERT_TRUE(source->start(frames.proc()));
    ASSERT_TRUE(waitFor([&] { return frames.valid() >= 5; }, 10s));
    EXPECT_EQ(frames.stamps(), std::vector<std::string>{"0/0"});

    auto compact = [](const std::string& text) {
        // "2024-01-02 03:04:05" as "20240102T030405", the replay clock's form.
        std::string out;
        for (char c : text)
            if (c != '-' && c != ':')
                out += c == ' ' ? 'T' : c;
        return out;
    };
    auto plays = rig.rtsp("PLAY");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].header("Require"), "onvif-replay");
    // The first PLAY gives the times in whole seconds, while the one sent for a speed change
    // writes milliseconds, as in "20240102T030405.000Z". The two forms are checked separately for
    // that reason.
    EXPECT_EQ(plays[0].header("Range"), "clock=" + compact(from) + "Z-" + compact(to) + "Z");

    float speed = 0;
    ASSERT_TRUE(source->setSpeed(2));
    ASSERT_TRUE(waitFor([&] { return rig.rtsp("PLAY").size() == 2; }));
    plays = rig.rtsp("PLAY");
    // Changing the speed sends PLAY again with the period's full range, not with the range that
    // remains.
    EXPECT_EQ(plays[1].header("Range"), "clock=" + compact(from) + ".000Z-" + compact(to) + ".000Z");
    EXPECT_EQ(plays[1].header("Scale"), "2.000000");
    EXPECT_EQ(plays[1].header("Rate-Control"), "yes");
    EXPECT_EQ(plays[1].header("Require"), "onvif-replay");
    EXPECT_TRUE(source->getSpeed(speed));
    EXPECT_EQ(speed, 2.0f);

    EXPECT_TRUE(source->pause());
    EXPECT_TRUE(waitFor([&] { return rig.rtsp("PAUSE").size() == 1; }));
    EXPECT_TRUE(source->resume());
    // Resuming sends a PLAY of its own, the third after the start and the speed change.
    EXPECT_TRUE(waitFor([&] { return rig.rtsp("PLAY").size() == 3; }));
    // Both seeks are refused although a session is open, unlike pause and speed, which a recorded
    // stream accepts.
    EXPECT_FALSE(source->seekBySeconds(10));
    EXPECT_FALSE(source->seekByTime(Quelto::Bascor::CTime()));

    EXPECT_TRUE(source->stop(frames.proc()));
    EXPECT_TRUE(waitFor([&] { return rig.rtsp("TEARDOWN").size() == 1; }));
    // With its last callback gone the session is closed, so there is nothing left to pause.
    EXPECT_FALSE(source->pause());
}

}  // namespace
