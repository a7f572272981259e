// The HIKVISION client as a host reaches it: the entry point, createClient by class ID and the objects by
// getComponentInstance, against the simulated device on a 127.x address of its own. The live and recorded
// streams are program streams made by FFmpeg, and what reaches the host must decode to the source's pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RtspCamera.h"
#include "SimHikvisionDevice.h"
#include "TestContent.h"
#include "support/CapturedOutput.h"
#include "support/FailedEntry.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IMediaFileFind.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/LastError.h"
#include "xenolink/Time.h"
#include "xenolink/Xenolink.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Quelto::Bascor::getLastError;
using Quelto::Bascor::kErrorNotSupported;
using Quelto::Bascor::setLastError;
using Quelto::Comm::IPtz;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Stream::CMediaFrame;
using Quelto::Stream::IStreamSource;
using Quelto::Stream::StreamType;
using xlsim::SimHikvisionDevice;
using xltest::waitFor;

const ClassID kClient("HIKVISION");
const ClassID kLive("HIKVISION.MediaRealStream");
const ClassID kFile("HIKVISION.MediaFileStream");

// The login keys as a site sets them; the library reads them from its environment once, on first use.
xlsim::HikLoginKeys keys(bool withDesKey = true) {
    return {"CONSTANT01",
            "CONSTANT02",
            "CONSTANT03",
            withDesKey
                ? Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}
                : Bytes{},
            "11111",
            "222222"};
}

// The checksums of the pictures that FFmpeg decodes from a file, in order.
std::vector<std::string> decodedPictures(const std::filesystem::path& file) {
    const auto sums = std::filesystem::path(file).replace_extension(".framemd5");
    xlsim::runFfmpeg({"-i", file.string(), "-map", "0:v", "-f", "framemd5", sums.string()});
    std::ifstream in(sums);
    std::vector<std::string> pictures;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            pictures.push_back(line.substr(line.rfind(',') + 1));
    return pictures;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Two seconds of H.264 in an MPEG program stream, as the device sends it, ended by the end code.
struct Content {
    Content() {
        const auto file = folder.path() / "source.mpg";
        xlsim::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-preset",
                          "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "25", "-f", "vob", file.string()});
        stream = xlsim::readFile(file);
        stream.insert(stream.end(), {0x00, 0x00, 0x01, 0xB9});
        pictures = decodedPictures(file);
    }
    xlsim::TemporaryFolder folder;
    Bytes stream;
    std::vector<std::string> pictures;
};

const Content& content() {
    static const Content c;
    return c;
}

// What a host keeps of a stream.
class Host {
public:
    IStreamSource::FrameProc proc() { return IStreamSource::FrameProc(&Host::onFrame, this); }
    std::vector<CMediaFrame> frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    size_t valid() const {
        std::lock_guard lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_frames.begin(), m_frames.end(), [](auto& f) { return f.valid(); }));
    }
    size_t empty() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size() -
               static_cast<size_t>(std::count_if(m_frames.begin(), m_frames.end(), [](auto& f) { return f.valid(); }));
    }

private:
    void onFrame(const CMediaFrame& frame) {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(frame);
    }
    mutable std::mutex m_mutex;
    std::vector<CMediaFrame> m_frames;
};

xlsim::HikDeviceOptions deviceOptions(std::string address, std::string password = "secret") {
    xlsim::HikDeviceOptions o;
    o.address = std::move(address);
    o.user = "admin";
    o.password = std::move(password);
    o.keys = keys();
    return o;
}

ServerInfo serverOf(const SimHikvisionDevice& device, std::string password, int port = 0) {
    ServerInfo info;
    info.address = device.options().address;
    info.port = port != 0 ? port : device.port();
    info.userName = "admin";
    info.password = std::move(password);
    return info;
}

// The live source of a channel's stream, as the host asks for it.
TComPtr<IStreamSource> liveSource(int channel = 0, int type = Quelto::Media::kStreamMain) {
    return getComponentInstance<IStreamSource>(kLive, ServerInfo::none, channel, static_cast<StreamType>(type),
                                               std::string());
}

// The playback of the recording that the simulated device holds as "ch01-0001" on channel 1.
TComPtr<IStreamSource> recordedSource() {
    return getComponentInstance<IStreamSource>(
        kFile, ServerInfo::none, std::string("ch01-0001;2014-05-01 00:00:00;2014-05-01 01:00:00;RemoteChan:1"), 0);
}

// A search of one channel's recordings over the first of May 2014.
Json::Value firstOfMay(int channel) {
    Json::Value condition;
    condition["Channel"] = channel;
    condition["StartTime"] = "2014-05-01T00:00:00";
    condition["EndTime"] = "2014-05-02T00:00:00";
    return condition;
}

// A call that the device does not offer: false, and the last error says so.
void expectNotSupported(const std::function<bool()>& call) {
    setLastError(0);
    EXPECT_FALSE(call());
    EXPECT_EQ(getLastError(), kErrorNotSupported);
}

// The host's order: the HIKVISION components before any other protocol that also answers "HIKVISION".
class HikvisionTest : public testing::Test {
protected:
    void SetUp() override {
        xlsim::setLoginKeysInEnvironment(keys());
        initHikvisionComponentLibrary();
    }
};

// ---- logins

struct LoginCase {
    const char* name;
    const char* devicePassword;
    bool challenges;
    std::vector<uint32_t> requests;  // the login commands a right password sends
    bool oneConnection;              // all of them on one connection
};

std::ostream& operator<<(std::ostream& out, const LoginCase& c) { return out << c.name; }

class HikvisionLogin : public HikvisionTest, public testing::WithParamInterface<LoginCase> {};

TEST_P(HikvisionLogin, SucceedsWithTheRightPasswordAndFailsWithAWrongOne) {
    const LoginCase& c = GetParam();
    auto options = deviceOptions("127.0.0.21", c.devicePassword);
    options.challenges = c.challenges;
    SimHikvisionDevice device(options);
    device.start();

    TComPtr<IClient> client = createClient(kClient, serverOf(device, c.devicePassword));
    ASSERT_FALSE(client.empty());
    ASSERT_TRUE(client->login());
    std::vector<xlsim::HikRequest> logins;
    for (const auto& r : device.requests())
        if (r.command == SimHikvisionDevice::kLogin || r.command == SimHikvisionDevice::kLoginEncrypted)
            logins.push_back(r);
    ASSERT_EQ(logins.size(), c.requests.size());
    for (size_t i = 0; i < logins.size(); ++i) {
        EXPECT_EQ(logins[i].command, c.requests[i]);
        // The client names itself by the local end of its route to the device.
        EXPECT_EQ(logins[i].clientIp, logins[i].peerIp);
        EXPECT_EQ(logins[i].connection == logins[0].connection, i == 0 || c.oneConnection);
    }
    // The login's user ID goes into the heartbeat that starts at once.
    ASSERT_TRUE(waitFor([&] { return device.count(SimHikvisionDevice::kLoginHeartbeat) >= 1; }));
    const auto heartbeat = device.requests(SimHikvisionDevice::kLoginHeartbeat)[0];
    EXPECT_EQ(heartbeat.userId, options.firstUserId);
    EXPECT_EQ(heartbeat.clientIp, heartbeat.peerIp);
    EXPECT_FALSE(client->isBroken());
    // A second login sends nothing.
    const size_t before = device.requests().size();
    EXPECT_TRUE(client->login());
    EXPECT_EQ(device.count(SimHikvisionDevice::kLogin) + device.count(SimHikvisionDevice::kLoginEncrypted),
              logins.size());
    EXPECT_GE(device.requests().size(), before);

    const size_t encrypted = device.count(SimHikvisionDevice::kLoginEncrypted);
    TComPtr<IClient> wrong = createClient(kClient, serverOf(device, std::string(c.devicePassword) + "x"));
    EXPECT_FALSE(wrong->login());
    EXPECT_EQ(device.count(SimHikvisionDevice::kLoginEncrypted), encrypted + 1) << "the encrypted form is the last";
    EXPECT_FALSE(wrong->isBroken());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HikvisionLogin,
    testing::Values(
        LoginCase{"Constants", "11111", false, {SimHikvisionDevice::kLogin}, true},
        LoginCase{"SecondConstant", "222222", false, {SimHikvisionDevice::kLogin}, true},
        LoginCase{"Challenge", "secret", true, {SimHikvisionDevice::kLogin, SimHikvisionDevice::kLogin}, true},
        LoginCase{
            "Encrypted", "secret", false, {SimHikvisionDevice::kLogin, SimHikvisionDevice::kLoginEncrypted}, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HikvisionLoginWithoutKeys, SendsTheFirstRequestWithZeroFieldsAndSkipsTheEncryptedForm) {
    xlsim::setLoginKeysInEnvironment({});
    initHikvisionComponentLibrary();
    SimHikvisionDevice device(deviceOptions("127.0.0.22"));
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    EXPECT_FALSE(client->login());
    ASSERT_EQ(device.requests().size(), 1u);
    const auto request = device.requests()[0];
    EXPECT_EQ(request.command, SimHikvisionDevice::kLogin);
    EXPECT_EQ(Bytes(request.bytes.begin() + 36, request.bytes.end()), Bytes(48, 0));
}

// A reply that arrives late, in pieces, or without its length word is read whole.
struct ReplyCase {
    const char* name;
    std::chrono::milliseconds delay;
    size_t piece;
    std::chrono::milliseconds pause;
    bool lengthWord;
};

std::ostream& operator<<(std::ostream& out, const ReplyCase& c) { return out << c.name; }

class HikvisionReplies : public HikvisionTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(HikvisionReplies, AreReadWholeForLoginStreamAndSearch) {
    const ReplyCase& c = GetParam();
    auto options = deviceOptions("127.0.0.23");
    options.challenges = true;
    options.replyDelay = c.delay;
    options.replyPiece = c.piece;
    options.piecePause = c.pause;
    options.fillLengthWord = c.lengthWord;
    options.liveStream = content().stream;
    options.recordings = {{"rec-a", 0, 1400000000, 1400000600, {}}};
    SimHikvisionDevice device(options);
    device.start();

    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    ASSERT_TRUE(client->login());
    EXPECT_EQ(device.count(SimHikvisionDevice::kLoginEncrypted), 0u) << "the challenge's answer was taken";

    Host host;
    TComPtr<IStreamSource> live = liveSource();
    ASSERT_FALSE(live.empty());
    ASSERT_TRUE(live->start(host.proc()));
    EXPECT_TRUE(waitFor([&] { return host.valid() >= content().pictures.size(); }, 20s));

    auto finder = getComponentInstance<Quelto::Storage::IMediaFileFind>(kClient, ServerInfo::none);
    ASSERT_FALSE(finder.empty());
    const Json::Value condition = firstOfMay(0);
    Json::Value table;
    ASSERT_TRUE(finder->findFile(condition));
    unsigned found = 0;
    ASSERT_TRUE(finder->findNextFile(10, found, table));
    EXPECT_EQ(table["params"]["found"].asInt(), 1);
    EXPECT_TRUE(live->stop(host.proc()));
}

// Each public entry that cannot get its memory answers false once, and the same call made again works.
TEST_F(HikvisionTest, EachEntryThatCannotGetItsMemoryAnswersFalseAndTheNextCallWorks) {
    auto options = deviceOptions("127.0.0.27");
    options.liveStream = content().stream;
    options.recordings = {{"rec-a", 0, 1400000000, 1400000600, {}}};
    SimHikvisionDevice device(options);
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    ASSERT_FALSE(client.empty());
    xltest::expectFailsOnceWithoutMemory("CHikvisionClient::login", [&] { return client->login(); });

    auto finder = getComponentInstance<Quelto::Storage::IMediaFileFind>(kClient, ServerInfo::none);
    ASSERT_FALSE(finder.empty());
    xltest::expectFailsOnceWithoutMemory("CHikvisionIMediaFileFind::findFile",
                                         [&] { return finder->findFile(firstOfMay(0)); });
    xltest::expectFailsOnceWithoutMemory("CHikvisionIMediaFileFind::findNextFile", [&] {
        unsigned found = 0;
        Json::Value table;
        return finder->findNextFile(10, found, table) && table["params"]["found"].asInt() == 1;
    });

    Host host;
    TComPtr<IStreamSource> live = liveSource();
    ASSERT_FALSE(live.empty());
    xltest::expectFailsOnceWithoutMemory("CHikvisionStreamSourceManager::start",
                                         [&] { return live->start(host.proc()); });
    EXPECT_TRUE(waitFor([&] { return host.valid() > 0; }, 20s));
    EXPECT_TRUE(live->stop(host.proc()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, HikvisionReplies,
                         testing::Values(ReplyCase{"Late", 700ms, 0, 0ms, true},
                                         ReplyCase{"InPieces", 0ms, 5, 40ms, true},
                                         ReplyCase{"WithoutLengthWord", 0ms, 7, 20ms, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- live streams

struct LiveCase {
    const char* name;
    int devicePort;  // 0: any free port
    int clientPort;  // what the host configures; 0: the device's
    bool rewrapped;
    int streamType;
};

std::ostream& operator<<(std::ostream& out, const LiveCase& c) { return out << c.name; }

class HikvisionLive : public HikvisionTest, public testing::WithParamInterface<LiveCase> {};

TEST_P(HikvisionLive, DecodesToTheSourcesPictures) {
    const LiveCase& c = GetParam();
    if (c.devicePort != 0)
        XL_REQUIRE_OWN_NETWORK();
    auto options = deviceOptions("127.0.0.24");
    options.port = static_cast<uint16_t>(c.devicePort);
    options.liveStream = content().stream;
    options.streamWithReply = true;  // stream data right behind its reply
    SimHikvisionDevice device(options);
    device.start();

    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret", c.clientPort));
    Host host;
    // The factory logs the client in.
    TComPtr<IStreamSource> live = liveSource(1, c.streamType);
    ASSERT_FALSE(live.empty());
    ASSERT_TRUE(live->start(host.proc()));
    const auto request = device.requests(SimHikvisionDevice::kRealStream);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].word(32), 2) << "StartChan 1 + channel 1";
    EXPECT_EQ(request[0].word(36), c.streamType);

    const std::vector<std::string>& source = content().pictures;
    Bytes received;
    if (c.rewrapped) {
        ASSERT_TRUE(waitFor(
            [&] {
                size_t bytes = 0;
                for (const auto& f : host.frames())
                    bytes += f.size() - 80;
                return bytes >= content().stream.size();
            },
            20s));
        const auto frames = host.frames();
        for (size_t i = 0; i < frames.size(); ++i) {
            const CMediaFrame& f = frames[i];
            const auto b = f.bytes();
            ASSERT_GE(b.size(), 80u);
            EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "QLAV");
            EXPECT_EQ(b[4], i % 50 == 0 ? 0xFD : 0xFC);
            EXPECT_EQ(f.getType(), i % 50 == 0 ? 'I' : 'P');
            EXPECT_EQ(uint32_t{b[8]} | uint32_t{b[9]} << 8, i);
            EXPECT_EQ(uint32_t{b[12]} | uint32_t{b[13]} << 8 | uint32_t{b[14]} << 16, b.size());
            EXPECT_TRUE(std::equal(options.streamHeader.begin(), options.streamHeader.end(), b.begin() + 32));
            EXPECT_EQ(std::string(b.end() - 8, b.end() - 4), "qlav");
            EXPECT_EQ(f.getStreamType(), c.streamType);
            received.insert(received.end(), b.begin() + 72, b.end() - 8);
        }
        EXPECT_EQ(received, content().stream);
        writeFile(content().folder.path() / "received.mpg", received);
        EXPECT_EQ(decodedPictures(content().folder.path() / "received.mpg"), source);
    } else {
        ASSERT_TRUE(waitFor([&] { return host.valid() >= source.size(); }, 20s)) << host.valid();
        for (const CMediaFrame& f : host.frames()) {
            ASSERT_TRUE(f.valid());
            EXPECT_EQ(f.getChannel(), 1);
            EXPECT_EQ(f.getStreamType(), c.streamType);
            EXPECT_TRUE(f.getType() == 'I' || f.getType() == 'P') << f.getType();
            received.insert(received.end(), f.bytes().begin(), f.bytes().end());
        }
        writeFile(content().folder.path() / "received.h264", received);
        EXPECT_EQ(decodedPictures(content().folder.path() / "received.h264"), source);
    }
    EXPECT_TRUE(live->stop(host.proc()));
    EXPECT_TRUE(waitFor([&] { return device.liveStreams() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Ports, HikvisionLive,
                         testing::Values(LiveCase{"DemultiplexedOnAnyPort", 0, 0, false, 1},
                                         LiveCase{"DemultiplexedOn8000", 8000, 0, false, 0},
                                         LiveCase{"RewrappedThrough8001", 8000, 8001, true, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(HikvisionTest, LiveStreamGoesOnForTheOtherCallbackAndEndsWithTheLast) {
    auto options = deviceOptions("127.0.0.25");
    options.liveStream = content().stream;
    SimHikvisionDevice device(options);
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    auto live = liveSource();
    ASSERT_FALSE(live.empty());
    // The same channel and stream type give the same source; another stream type another one.
    EXPECT_EQ(live.get(), liveSource().get());
    EXPECT_NE(live.get(), liveSource(0, Quelto::Media::kStreamExtra).get());
    Host first, second;
    ASSERT_TRUE(live->start(first.proc()));
    ASSERT_TRUE(live->start(second.proc()));
    ASSERT_TRUE(live->start(second.proc())) << "attached already";
    EXPECT_EQ(device.count(SimHikvisionDevice::kRealStream), 1u);
    ASSERT_TRUE(waitFor([&] { return first.valid() >= content().pictures.size(); }, 20s));
    EXPECT_FALSE(live->stop(first.proc())) << "the stream goes on for the other";
    EXPECT_FALSE(live->stop(first.proc())) << "not attached any more";
    const size_t firstCount = first.frames().size();
    const size_t secondCount = second.valid();
    device.sendLiveAgain();
    ASSERT_TRUE(waitFor([&] { return second.valid() >= secondCount + content().pictures.size() - 1; }, 20s));
    EXPECT_EQ(first.frames().size(), firstCount);
    EXPECT_EQ(device.liveStreams(), 1u);
    EXPECT_TRUE(live->stop(second.proc()));
    EXPECT_TRUE(waitFor([&] { return device.liveStreams() == 0; }));
    // The media heartbeat ran on the stream's own connection.
    for (const auto& beat : device.requests(SimHikvisionDevice::kMediaHeartbeat))
        EXPECT_EQ(beat.connection, device.requests(SimHikvisionDevice::kRealStream)[0].connection);
}

TEST_F(HikvisionTest, SilentStreamGivesOneEmptyFrameAndDeliversWhatComesLater) {
    auto options = deviceOptions("127.0.0.26");
    options.liveStream = content().stream;
    SimHikvisionDevice device(options);
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    auto live = liveSource();
    ASSERT_FALSE(live.empty());
    Host host;
    ASSERT_TRUE(live->start(host.proc()));
    ASSERT_TRUE(waitFor([&] { return host.valid() >= content().pictures.size(); }, 20s));
    EXPECT_EQ(host.empty(), 0u);
    Quelto::Bascor::Testing::advanceClock(10500);
    ASSERT_TRUE(waitFor([&] { return host.empty() == 1; }));
    const size_t before = host.valid();
    device.sendLiveAgain();
    ASSERT_TRUE(waitFor([&] { return host.valid() >= before + content().pictures.size() - 1; }, 20s));
    Quelto::Bascor::Testing::advanceClock(10500);
    Quelto::Bascor::Testing::advanceClock(10500);
    device.sendLiveAgain();
    ASSERT_TRUE(waitFor([&] { return host.valid() >= before + 2 * content().pictures.size() - 2; }, 20s));
    EXPECT_EQ(host.empty(), 1u) << "a silence is told once per start";
    EXPECT_TRUE(live->stop(host.proc()));
}

TEST_F(HikvisionTest, FailedStreamRequestLeavesNothingAttached) {
    auto options = deviceOptions("127.0.0.27");
    options.channels = 1;  // channel 1 of the host is device channel 2, which it lacks
    SimHikvisionDevice device(options);
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    auto live = liveSource(1);
    ASSERT_FALSE(live.empty());
    Host host;
    EXPECT_FALSE(live->start(host.proc()));
    EXPECT_FALSE(live->stop(host.proc())) << "nothing stayed attached";
    EXPECT_EQ(device.liveStreams(), 0u);
}

TEST_F(HikvisionTest, DeviceOnPort80StreamsOverRtspWithItsOwnPath) {
    XL_REQUIRE_OWN_NETWORK();
    const std::string password = "p@ss:w/rd";
    auto options = deviceOptions("127.0.0.28", password);
    options.port = 8000;
    SimHikvisionDevice device(options);
    device.start();

    xlsim::TemporaryFolder folder;
    xlsim::CameraOptions cameraOptions;
    cameraOptions.address = "127.0.0.28";
    cameraOptions.port = 554;
    cameraOptions.credentials = {xlsim::Auth::digest, "admin", password};
    xlsim::RtspCamera camera(cameraOptions);
    camera.addStream(
        {"/h264/ch01/main/av_stream", {xlsim::h264Track(xlsim::readFile(xlsim::makeH264(folder.path())))}});
    camera.start();

    TComPtr<IClient> client = createClient(kClient, serverOf(device, password, 80));
    auto live = liveSource();
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(device.requests(SimHikvisionDevice::kLogin).size() +
                  device.requests(SimHikvisionDevice::kLoginEncrypted).size(),
              2u)
        << "port 80 logs in on 8000";
    Host host;
    ASSERT_TRUE(live->start(host.proc()));
    EXPECT_TRUE(waitFor([&] { return host.valid() >= 25; }, 20s));
    EXPECT_EQ(device.count(SimHikvisionDevice::kRealStream), 0u);
    bool described = false;
    for (const auto& r : camera.requests())
        if (r.method == "DESCRIBE" && r.status == 200) {
            described = true;
            // The credentials in the URL serve the login; they never go out in the request line.
            EXPECT_EQ(r.uri, "rtsp://127.0.0.28:554/h264/ch01/main/av_stream");
        }
    EXPECT_TRUE(described);
    EXPECT_TRUE(live->stop(host.proc()));
}

// ---- file search and playback

xlsim::HikDeviceOptions recordingDevice(const std::string& address) {
    auto options = deviceOptions(address);
    options.recordings = {{"ch02-0001", 2, 1398902709 + 28800, 1398906309 + 28800, content().stream},
                          {"ch02-0002", 2, 1398906309 + 28800, 1398909909 + 28800, content().stream},
                          {"ch02-0003", 2, 1398909909 + 28800, 1398913509 + 28800, content().stream},
                          {"ch02-0004", 2, 1398913509 + 28800, 1398917109 + 28800, content().stream},
                          {"ch02-0005", 2, 1398917109 + 28800, 1398920709 + 28800, content().stream},
                          {"ch01-0001", 1, 1398902709 + 28800, 1398906309 + 28800, content().stream}};
    options.filesPerGroup = 2;
    return options;
}

TEST_F(HikvisionTest, FileSearchFillsTheHostsTable) {
    SimHikvisionDevice device(recordingDevice("127.0.0.29"));
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    ASSERT_TRUE(client->login());
    auto finder = getComponentInstance<Quelto::Storage::IMediaFileFind>(kClient, ServerInfo::none);
    ASSERT_FALSE(finder.empty());

    Json::Value condition;
    condition["StartTime"] = "2014-05-01T00:00:00";
    condition["EndTime"] = "2014-05-01T23:59:59";
    EXPECT_FALSE(finder->findFile(condition)) << "no Channel";
    condition["Channel"] = 2;
    ASSERT_TRUE(finder->findFile(condition));

    Json::Value table;
    unsigned found = 0;
    ASSERT_TRUE(finder->findNextFile(3, found, table));
    const auto search = device.requests(SimHikvisionDevice::kFileSearch);
    ASSERT_EQ(search.size(), 1u);
    EXPECT_EQ(search[0].word(32), 2);
    EXPECT_EQ(search[0].word(36), 255);
    const std::vector<int> start = {2014, 5, 1, 0, 0, 0}, end = {2014, 5, 1, 23, 59, 59};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(search[0].word(64 + 4 * i), start[i]);
        EXPECT_EQ(search[0].word(88 + 4 * i), end[i]);
    }
    EXPECT_EQ(table["result"].asBool(), true);
    EXPECT_EQ(table["params"]["found"].asInt(), 3);
    ASSERT_EQ(table["params"]["infos"].size(), 3u);
    const Json::Value& first = table["params"]["infos"][0];
    EXPECT_EQ(first["Title"].asString(), "ch02-0001");
    EXPECT_EQ(first["Channel"].asInt(), 2);
    EXPECT_EQ(first["Type"].asString(), "qav");
    const auto text = [](int64_t seconds) {
        const auto t = Quelto::Bascor::CTime::breakTime(seconds);
        return t.format("yyyy-MM-ddTHH:mm:ss");
    };
    EXPECT_EQ(first["StartTime"].asString(), text(1398902709));
    EXPECT_EQ(first["EndTime"].asString(), text(1398906309));
    EXPECT_EQ(table["params"]["infos"][2]["Title"].asString(), "ch02-0003");

    // Every call searches anew; all five come when the host takes more.
    Json::Value all;
    ASSERT_TRUE(finder->findNextFile(10, found, all));
    EXPECT_EQ(all["params"]["found"].asInt(), 5);

    // A channel without recordings: true, the table untouched.
    condition["Channel"] = 3;
    ASSERT_TRUE(finder->findFile(condition));
    Json::Value none = "kept";
    EXPECT_TRUE(finder->findNextFile(10, found, none));
    EXPECT_EQ(none, Json::Value("kept"));

    // A device that is gone: false, the table untouched.
    device.hangUp();
    Json::Value untouched;
    EXPECT_FALSE(finder->findNextFile(10, found, untouched));
    EXPECT_TRUE(untouched.isNull());
    EXPECT_TRUE(finder->close());
    uint64_t count = 0;
    EXPECT_FALSE(finder->getCount(count));
}

TEST_F(HikvisionTest, PlaybackOfASearchedFileDecodesToTheSourcesPictures) {
    SimHikvisionDevice device(recordingDevice("127.0.0.30"));
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    ASSERT_TRUE(client->login());
    auto finder = getComponentInstance<Quelto::Storage::IMediaFileFind>(kClient, ServerInfo::none);
    const Json::Value condition = firstOfMay(1);
    ASSERT_FALSE(finder.empty());
    Json::Value table;
    unsigned found = 0;
    ASSERT_TRUE(finder->findFile(condition));
    ASSERT_TRUE(finder->findNextFile(10, found, table));
    const std::string title = table["params"]["infos"][0]["Title"].asString();
    ASSERT_EQ(title, "ch01-0001");

    const std::string path = title + ";2014-05-01 00:00:00;2014-05-01 01:00:00;RemoteChan:1";
    auto playback = getComponentInstance<IStreamSource>(kFile, ServerInfo::none, path, 0);
    ASSERT_FALSE(playback.empty());
    EXPECT_EQ(playback.get(), getComponentInstance<IStreamSource>(kFile, ServerInfo::none, path, 0).get());
    EXPECT_TRUE(
        getComponentInstance<IStreamSource>(kFile, ServerInfo::none, 0, Quelto::Media::kStreamMain, std::string())
            .empty())
        << "recordings are named by their path";

    Host host;
    ASSERT_TRUE(playback->start(host.proc()));
    {
        // The start's line names the start, as it always has, though its body runs inside a guard.
        xltest::CapturedOutput out(STDOUT_FILENO);
        EXPECT_FALSE(playback->start(host.proc())) << "attached already";
        EXPECT_NE(out.text().find("HikvisionFileStreamSource.cpp :start\n"), std::string::npos);
    }
    const auto request = device.requests(SimHikvisionDevice::kPlaybackByFile);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(std::string(request[0].bytes.begin() + 32, request[0].bytes.begin() + 32 + title.size()), title);
    EXPECT_EQ(request[0].bytes.size(), 64u);
    EXPECT_TRUE(waitFor([&] { return device.count(SimHikvisionDevice::kPlaybackStart) == 1; }));

    const auto& source = content().pictures;
    ASSERT_TRUE(waitFor([&] { return host.valid() >= source.size(); }, 20s)) << host.valid();
    Bytes received;
    for (const CMediaFrame& f : host.frames()) {
        EXPECT_EQ(f.getChannel(), 1);
        received.insert(received.end(), f.bytes().begin(), f.bytes().end());
    }
    writeFile(content().folder.path() / "played.h264", received);
    EXPECT_EQ(decodedPictures(content().folder.path() / "played.h264"), source);

    // The device plays at its own pace only.
    expectNotSupported([&] { return playback->pause(); });
    expectNotSupported([&] { return playback->seekBySeconds(10); });
    expectNotSupported([&] { return playback->setSpeed(2.0f); });
    EXPECT_TRUE(playback->setSpeed(1.0f));
    EXPECT_TRUE(playback->resume());
    float speed = 0;
    EXPECT_TRUE(playback->getSpeed(speed));
    EXPECT_EQ(speed, 1.0f);
    uint32_t state = 0;
    EXPECT_TRUE(playback->getState(state));
    EXPECT_EQ(state, 0x110a0002u);

    const size_t closed = device.closedByClient();
    EXPECT_TRUE(playback->stop(host.proc()));
    EXPECT_TRUE(waitFor([&] { return device.closedByClient() > closed; })) << "the media connection is closed";
    EXPECT_FALSE(playback->stop(host.proc()));
    // A later start asks for the file again.
    Host again;
    ASSERT_TRUE(playback->start(again.proc()));
    EXPECT_EQ(device.count(SimHikvisionDevice::kPlaybackByFile), 2u);
    EXPECT_TRUE(waitFor([&] { return again.valid() >= source.size(); }, 20s));
    EXPECT_TRUE(playback->stop(again.proc()));
}

TEST_F(HikvisionTest, PlaybackOfAnUnknownFileFailsAndLeavesNothingAttached) {
    SimHikvisionDevice device(recordingDevice("127.0.0.31"));
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    ASSERT_TRUE(client->login());
    auto playback = getComponentInstance<IStreamSource>(kFile, ServerInfo::none, std::string("nothing;a;b"), 0);
    ASSERT_FALSE(playback.empty());
    Host host;
    EXPECT_FALSE(playback->start(host.proc()));
    EXPECT_FALSE(playback->stop(host.proc()));
}

// A host callback that stops its own source at its first frame, and counts what reaches it.
class SelfStopping {
public:
    explicit SelfStopping(IStreamSource* source) : m_source(source) {}
    IStreamSource::FrameProc proc() { return IStreamSource::FrameProc(&SelfStopping::onFrame, this); }
    int frames() const { return m_frames.load(); }
    bool stopped() const { return m_stopped.load(); }

private:
    void onFrame(const CMediaFrame&) {
        ++m_frames;
        if (m_frames.load() == 1)
            m_stopped = m_source->stop(proc());
    }
    IStreamSource* m_source;
    std::atomic<int> m_frames{0};
    std::atomic<bool> m_stopped{false};
};

TEST_F(HikvisionTest, CallbacksStopFromInsideThemselvesAndTheClientsEndClosesWhatIsOpen) {
    auto options = recordingDevice("127.0.0.39");
    options.liveStream = content().stream;
    SimHikvisionDevice device(options);
    device.start();
    Host watching, playing;  // they outlive the client, whose end stops what reaches them
    {
        TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
        auto live = liveSource();
        auto playback = recordedSource();
        ASSERT_FALSE(live.empty());
        ASSERT_FALSE(playback.empty());
        for (IStreamSource* source : {live.get(), playback.get()}) {
            SelfStopping host(source);
            const size_t closed = device.closedByClient();
            ASSERT_TRUE(source->start(host.proc()));
            ASSERT_TRUE(waitFor([&] { return host.stopped(); }, 20s));
            EXPECT_TRUE(waitFor([&] { return device.closedByClient() > closed; })) << "the stream's connection closes";
            device.sendLiveAgain();
            EXPECT_FALSE(waitFor([&] { return host.frames() > 1; }, 300ms));
        }

        // Streams that run when the host lets go of the client: its end closes them.
        ASSERT_TRUE(live->start(watching.proc()));
        ASSERT_TRUE(playback->start(playing.proc()));
        ASSERT_TRUE(waitFor([&] { return watching.valid() > 0 && playing.valid() > 0; }, 20s));
        EXPECT_EQ(device.liveStreams(), 1u);
    }
    EXPECT_TRUE(waitFor([&] { return device.liveStreams() == 0; })) << "the live stream's connection is closed";
    // Nor does its heartbeat go on.
    const size_t beats = device.count(SimHikvisionDevice::kLoginHeartbeat);
    Quelto::Bascor::Testing::advanceClock(30000);
    EXPECT_FALSE(waitFor([&] { return device.count(SimHikvisionDevice::kLoginHeartbeat) > beats; }, 300ms));
}

// A callback that, at its first frame, lets the host begin to stop it from another thread and then stops
// itself: neither stop may wait for the other.
class RacingStop {
public:
    explicit RacingStop(IStreamSource* source) : m_source(source) {}
    IStreamSource::FrameProc proc() { return IStreamSource::FrameProc(&RacingStop::onFrame, this); }
    bool inside() const { return m_inside.load(); }
    bool returned() const { return m_returned.load(); }

private:
    void onFrame(const CMediaFrame&) {
        if (m_inside.exchange(true))
            return;
        // Time for the host's stop to reach its wait for this call; nothing tells when it has.
        std::this_thread::sleep_for(200ms);
        m_source->stop(proc());
        m_returned = true;
    }
    IStreamSource* m_source;
    std::atomic<bool> m_inside{false}, m_returned{false};
};

TEST_F(HikvisionTest, CallbackStoppingItselfWhileTheHostStopsItDoesNotWaitForTheHost) {
    auto options = recordingDevice("127.0.0.40");
    options.liveStream = content().stream;
    SimHikvisionDevice device(options);
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    auto live = liveSource();
    auto playback = recordedSource();
    ASSERT_FALSE(live.empty());
    ASSERT_FALSE(playback.empty());
    for (IStreamSource* source : {live.get(), playback.get()}) {
        RacingStop host(source);
        ASSERT_TRUE(source->start(host.proc()));
        ASSERT_TRUE(waitFor([&] { return host.inside(); }, 20s));
        std::promise<bool> stopped;
        std::thread([&] { stopped.set_value(source->stop(host.proc())); }).detach();
        auto result = stopped.get_future();
        if (result.wait_for(5s) != std::future_status::ready) {
            std::fprintf(stderr, "the two stops wait for each other\n");
            std::_Exit(1);  // nothing could end the test's threads
        }
        EXPECT_TRUE(host.returned()) << "the host's stop returns once the callback has";
        EXPECT_TRUE(waitFor([&] { return device.liveStreams() == 0; }));
    }
}

// ---- PTZ

TEST_F(HikvisionTest, PtzSendsNumberedCommandsAndTheirStops) {
    SimHikvisionDevice device(deviceOptions("127.0.0.32"));
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    ASSERT_TRUE(client->login());
    auto ptz = getComponentInstance<IPtz>(kClient, ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());

    EXPECT_FALSE(ptz->stopMove()) << "no move to stop";
    EXPECT_EQ(device.count(SimHikvisionDevice::kPtz), 0u);

    struct Step {
        std::function<bool()> call;
        std::vector<std::pair<int, int>> sent;  // command and parameter
    };
    const std::vector<Step> steps = {
        {[&] { return ptz->moveContinuously(IPtz::Space(0.5f, 0, 0), 0); }, {{24, 4}}},
        {[&] { return ptz->moveContinuously(IPtz::Space(-0.3f, 0, 0), 0); }, {{23, 2}}},
        {[&] { return ptz->moveContinuously(IPtz::Space(0.5f, -0.75f, 0), 0); }, {{28, 6}}},
        {[&] { return ptz->moveContinuously(IPtz::Space(0, 0, 0), 0); }, {{0, 0}}},
        {[&] { return ptz->stopMove(); }, {{-29, 0}}},  // a zero velocity does not forget the move
        {[&] { return ptz->moveContinuously(IPtz::Space(0, 0, 1), 0); }, {{11, 0}}},
        {[&] { return ptz->moveContinuously(IPtz::Space(-1, 1, 0), 0); }, {{25, 8}}},
        {[&] { return ptz->gotoPreset(3); }, {{39, 3}}},
        {[&] { return ptz->setPreset(4, "door"); }, {{8, 4}}},
        {[&] { return ptz->removePreset(5); }, {{9, 5}}},
        {[&] { return ptz->focusManually(1.0f); }, {{14, 0}, {-15, 0}}},
        {[&] { return ptz->adjustIris(-1.0f); }, {{16, 0}, {-17, 0}}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const size_t before = device.count(SimHikvisionDevice::kPtz);
        EXPECT_TRUE(steps[i].call()) << "step " << i;
        EXPECT_TRUE(waitFor([&] { return device.count(SimHikvisionDevice::kPtz) >= before + steps[i].sent.size(); }));
        auto sent = device.requests(SimHikvisionDevice::kPtz);
        // Each command has a connection of its own, taken in the order sent.
        std::sort(sent.begin(), sent.end(), [](const auto& x, const auto& y) { return x.connection < y.connection; });
        ASSERT_EQ(sent.size(), before + steps[i].sent.size()) << "step " << i;
        for (size_t k = 0; k < steps[i].sent.size(); ++k) {
            const auto& r = sent[before + k];
            EXPECT_EQ(r.bytes.size(), 44u);
            EXPECT_EQ(r.word(32), 1) << "device channel";
            EXPECT_EQ(r.word(36), steps[i].sent[k].first) << "step " << i;
            EXPECT_EQ(r.word(40), steps[i].sent[k].second) << "step " << i;
            EXPECT_EQ(r.userId, device.options().firstUserId);
            EXPECT_NE(r.connection, i == 0 && k == 0 ? 0 : sent[before + k - 1].connection) << "a connection each";
        }
    }
    EXPECT_FALSE(ptz->focusManually(0));
    EXPECT_FALSE(ptz->adjustIris(0));
    EXPECT_FALSE(ptz->autoTour());

    // What the device does not do is not supported, and sends nothing.
    const size_t before = device.count(SimHikvisionDevice::kPtz);
    Json::Value out = "kept";
    const std::vector<std::function<bool()>> unsupported = {[&] { return ptz->getPresets(out); },
                                                            [&] { return ptz->moveAbsolutely(IPtz::Space(0, 0, 0)); },
                                                            [&] { return ptz->getStatus(out); },
                                                            [&] { return ptz->gotoHomePosition(); },
                                                            [&] { return ptz->startTour(1); },
                                                            [&] { return ptz->menuControl("up"); },
                                                            [&] { return ptz->addTourPoint(1, 0, 2, 0, 0); },
                                                            [&] { return ptz->reset(); }};
    for (const auto& call : unsupported)
        expectNotSupported(call);
    EXPECT_EQ(out, Json::Value("kept"));
    EXPECT_EQ(device.count(SimHikvisionDevice::kPtz), before);
}

// ---- heartbeats and lost devices

// Moves the clock on by heartbeat periods until the condition holds; the device's own count of heartbeats
// tells how far each client got, whether or not a period passed while a heartbeat was still under way.
bool advanceUntil(const std::function<bool()>& condition, int periods = 40) {
    for (int i = 0; i < periods; ++i) {
        if (waitFor(condition, 100ms))
            return true;
        Quelto::Bascor::Testing::advanceClock(10000);
    }
    return waitFor(condition, 1s);
}

size_t heartbeats(const SimHikvisionDevice& device) { return device.count(SimHikvisionDevice::kLoginHeartbeat); }

TEST_F(HikvisionTest, ClientBreaksAfterThreeFailedHeartbeatsOfItsOwnInARow) {
    SimHikvisionDevice a(deviceOptions("127.0.0.33")), b(deviceOptions("127.0.0.34"));
    // The first heartbeat follows the login at once. Neither device fails three in a row until the sixth
    // heartbeat of the first, though five heartbeats fail before that.
    a.setHeartbeatScript({1, 0, 1, 0, 0, 0});
    b.setHeartbeatScript({1, 0, 0, 1, 0, 0, 1});
    a.start();
    b.start();
    TComPtr<IClient> clientA = createClient(kClient, serverOf(a, "secret"));
    ASSERT_TRUE(clientA->login());
    TComPtr<IClient> clientB = createClient(kClient, serverOf(b, "secret"));
    ASSERT_TRUE(clientB->login());

    ASSERT_TRUE(advanceUntil([&] { return heartbeats(a) == 6 && heartbeats(b) >= 8; }))
        << heartbeats(a) << " and " << heartbeats(b) << " heartbeats";
    EXPECT_TRUE(waitFor([&] { return clientA->isBroken(); }));
    EXPECT_FALSE(clientB->isBroken());
    // A broken client beats no more; the other goes on.
    const size_t later = heartbeats(b) + 2;
    ASSERT_TRUE(advanceUntil([&] { return heartbeats(b) >= later; }));
    EXPECT_EQ(heartbeats(a), 6u);
    EXPECT_FALSE(clientB->isBroken());
}

TEST_F(HikvisionTest, LostDeviceBreaksItsOwnClientAlone) {
    auto optionsA = deviceOptions("127.0.0.35"), optionsB = deviceOptions("127.0.0.36");
    optionsA.liveStream = optionsB.liveStream = content().stream;
    SimHikvisionDevice a(optionsA), b(optionsB);
    a.start();
    b.start();
    TComPtr<IClient> clientA = createClient(kClient, serverOf(a, "secret"));
    auto liveA = liveSource();
    TComPtr<IClient> clientB = createClient(kClient, serverOf(b, "secret"));
    auto liveB = liveSource();
    ASSERT_FALSE(liveA.empty());
    ASSERT_FALSE(liveB.empty());
    Host hostA, hostB;
    ASSERT_TRUE(liveA->start(hostA.proc()));
    ASSERT_TRUE(liveB->start(hostB.proc()));
    ASSERT_TRUE(waitFor([&] { return hostA.valid() >= content().pictures.size(); }, 20s));

    a.hangUp();
    // The lost stream is told to its host once it has been silent for 10 s.
    EXPECT_FALSE(waitFor([&] { return hostA.empty() > 0; }, 300ms)) << "told before the silence time";
    Quelto::Bascor::Testing::advanceClock(9000);
    EXPECT_FALSE(waitFor([&] { return hostA.empty() > 0; }, 300ms)) << "told before the silence time";
    Quelto::Bascor::Testing::advanceClock(1500);
    ASSERT_TRUE(waitFor([&] { return hostA.empty() == 1; }));
    ASSERT_TRUE(advanceUntil([&] { return clientA->isBroken(); }));
    EXPECT_EQ(hostA.empty(), 1u);
    const size_t later = heartbeats(b) + 2;
    ASSERT_TRUE(advanceUntil([&] { return heartbeats(b) >= later; }));
    EXPECT_FALSE(clientB->isBroken());
    // (Moving the clock on makes the other stream look silent too; it still delivers what comes.)
    const size_t before = hostB.valid();
    b.sendLiveAgain();
    EXPECT_TRUE(waitFor([&] { return hostB.valid() >= before + content().pictures.size() - 1; }, 20s));

    // Once the device is back, a new login works and clears the break.
    optionsA.port = a.port();
    SimHikvisionDevice back(optionsA);
    back.start();
    EXPECT_TRUE(clientA->login());
    EXPECT_FALSE(clientA->isBroken());
    EXPECT_TRUE(liveB->stop(hostB.proc()));
    EXPECT_TRUE(liveA->stop(hostA.proc()));
}

TEST_F(HikvisionTest, ObjectsStayAcrossANewLoginAndSpeakWithItsUserId) {
    auto options = deviceOptions("127.0.0.37");
    SimHikvisionDevice device(options);
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    ASSERT_TRUE(client->login());
    auto ptz = getComponentInstance<IPtz>(kClient, ServerInfo::none, 0);
    auto finder = getComponentInstance<Quelto::Storage::IMediaFileFind>(kClient, ServerInfo::none);
    ASSERT_FALSE(ptz.empty());
    ASSERT_FALSE(finder.empty());
    ASSERT_TRUE(ptz->gotoPreset(1));
    ASSERT_TRUE(waitFor([&] { return device.count(SimHikvisionDevice::kPtz) == 1; }));
    EXPECT_EQ(device.requests(SimHikvisionDevice::kPtz).back().userId, options.firstUserId);

    // The device stops answering heartbeats: broken, and the next login gets a new user ID.
    device.setHeartbeatStatus(0);
    ASSERT_TRUE(advanceUntil([&] { return client->isBroken(); }));
    device.setHeartbeatStatus(1);
    ASSERT_TRUE(client->login());

    EXPECT_EQ(getComponentInstance<IPtz>(kClient, ServerInfo::none, 0).get(), ptz.get()) << "the host's object stays";
    ASSERT_TRUE(ptz->gotoPreset(2));
    ASSERT_TRUE(waitFor([&] { return device.count(SimHikvisionDevice::kPtz) == 2; }));
    EXPECT_EQ(device.requests(SimHikvisionDevice::kPtz).back().userId, options.firstUserId + 1);
    const Json::Value condition = firstOfMay(0);
    Json::Value table;
    unsigned found = 0;
    ASSERT_TRUE(finder->findFile(condition));
    ASSERT_TRUE(finder->findNextFile(10, found, table));
    EXPECT_EQ(device.requests(SimHikvisionDevice::kFileSearch).back().userId, options.firstUserId + 1);
}

TEST_F(HikvisionTest, LogoutTellsTheDeviceAndDeviceControlIsNotOffered) {
    SimHikvisionDevice device(deviceOptions("127.0.0.38"));
    device.start();
    TComPtr<IClient> client = createClient(kClient, serverOf(device, "secret"));
    ASSERT_TRUE(client->login());
    EXPECT_TRUE(client->checkAuthority(""));
    EXPECT_TRUE(getComponentInstance<Quelto::Manager::IMurrel>(kClient, ServerInfo::none).empty());
    EXPECT_TRUE(client->logout());
    ASSERT_TRUE(waitFor([&] { return device.count(SimHikvisionDevice::kLogout) == 1; }));
    EXPECT_EQ(device.requests(SimHikvisionDevice::kLogout)[0].userId, device.options().firstUserId);
    EXPECT_FALSE(client->checkAuthority(""));
    EXPECT_EQ(client->getVersion().name, "CHikvisionStreamSourceManager");
}

}  // namespace
