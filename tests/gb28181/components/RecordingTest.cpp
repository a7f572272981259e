// Playback, download and record search of a simulated GB/T 28181 device's recordings.
#include <thread>

#include "ComponentTestSupport.h"
#include "base/MediaPortPool.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IMediaFileFind.h"
#include "xenolink/IMediaFileReader.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/Time.h"

namespace gbcomp {
namespace {

using Quelto::Bascor::CTime;
using Quelto::Stream::IStreamSource;

// The name carries the whole request: start, end and channel. The range is one hour, which the
// tests meet again as 3600 seconds, and channel 1 is the device's second, kChannel2Id.
constexpr const char* kRecording = "2014-05-20 10:00:00;2014-05-20 11:00:00 RemoteChan:1";

class RecordingTest : public ComponentTest {
protected:
    // The client is left without a login: playback, download and search are tested that way, and
    // only the test that also opens a live stream logs in.
    void SetUp() override {
        ComponentTest::SetUp();
        // The tests answer the record searches themselves.
        xlsim::SimGbConfig config = deviceConfig();
        config.unanswered = {"RecordInfo"};
        registerDevice(config);
        makeClient();
    }
    // The one INVITE the device got, with where it asks for media.
    std::pair<xlsim::SipText, xlsim::MediaTarget> onlyInvite() {
        // This helper returns a value, so it cannot use the ASSERT macros, which return void. It
        // records the failure and goes on, and the checks below keep it from indexing an empty
        // list or reading a missing target.
        EXPECT_TRUE(xltest::waitFor([&] { return requests("INVITE").size() == 1; }));
        auto invites = requests("INVITE");
        if (invites.empty())
            return {};
        auto target = xlsim::sdpTarget(invites[0].body);
        EXPECT_TRUE(target);
        return {invites[0], target.value_or(xlsim::MediaTarget{})};
    }
    // The device's answer must have come before it speaks inside the dialog.
    void waitForAck() { ASSERT_TRUE(sim->waitForRequests("ACK", 1)); }
    // The bodies keep the order in which the requests are listed, so a test can tell by index
    // which call caused which INFO.
    std::vector<std::string> infoBodies() {
        std::vector<std::string> bodies;
        for (const auto& info : requests("INFO"))
            bodies.push_back(info.body);
        return bodies;
    }
};

// Follows one playback through its whole life: the INVITE, pictures, control by INFO inside the
// dialog, the device's end notice and the host's stop. Later checks count on earlier ones, as with
// the number of frames and of INFO requests.
TEST_F(RecordingTest, APlaybackPlaysPausesSeeksAndEndsWithTheLastPicture) {
    auto playback = object<IStreamSource>("GB28181.MediaFileStream", std::string(kRecording), 0);
    ASSERT_TRUE(playback);
    FrameSink sink;
    ASSERT_TRUE(playback->start(sink.proc()));
    // The same callback is refused while it is attached, and the refusal must not open a second
    // call, which onlyInvite checks next.
    EXPECT_FALSE(playback->start(sink.proc())) << "a callback attached already";
    const auto [invite, target] = onlyInvite();
    EXPECT_NE(invite.firstLine.find(kChannel2Id), std::string::npos);
    EXPECT_NE(invite.body.find("s=Playback\r\n"), std::string::npos);
    // The offer gives the range in seconds since the epoch, so the expected line is the start and
    // the start plus 3600.
    const int64_t start = CTime(2014, 5, 20, 10, 0, 0).makeTime();
    EXPECT_NE(invite.body.find("t=" + std::to_string(start) + " " + std::to_string(start + 3600) + "\r\n"),
              std::string::npos);
    EXPECT_NE(invite.body.find("RTP/AVP 96"), std::string::npos);
    EXPECT_EQ(target.ip, kServerIp);
    waitForAck();
    uint32_t state = 0;
    EXPECT_TRUE(playback->getState(state));
    // The value of a stream that is open. It is met again after the final stop, so on its own it
    // does not tell a playing stream from a stopped one.
    EXPECT_EQ(state, 0x110a0002u);

    xlsim::SimGbMedia camera("127.0.0.1");
    for (uint32_t t = 3600; t <= 3 * 3600; t += 3600)
        camera.sendUnit(target, pictureUnit(t));
    // The third picture must arrive although no fourth follows to push it out.
    ASSERT_TRUE(xltest::waitFor([&] { return sink.count() == 3; }));

    // Sends no INFO of its own: the speed is kept and travels with the resume below. That is why
    // six calls from here on give only four requests, the other silent one being setTimeRange.
    EXPECT_TRUE(playback->setSpeed(2.0f));
    EXPECT_TRUE(playback->pause());
    EXPECT_TRUE(playback->resume());
    EXPECT_TRUE(playback->seekBySeconds(600));
    // A new range holds for later seeks too.
    EXPECT_TRUE(playback->setTimeRange(CTime(2014, 5, 20, 10, 0, 0), CTime(2014, 5, 20, 10, 30, 0)));
    EXPECT_TRUE(playback->seekBySeconds(60));
    // Waiting for exactly four requests comes before any indexing, since the bodies are read by
    // position.
    ASSERT_TRUE(xltest::waitFor([&] { return infoBodies().size() == 4; }));
    const auto bodies = infoBodies();
    EXPECT_NE(bodies[0].find("PAUSE RTSP/1.0\r\n"), std::string::npos);
    EXPECT_NE(bodies[0].find("PauseTime: npt=0-\r\n"), std::string::npos);
    // The resume carries the speed set before the pause, 2.0f written out with six decimals.
    EXPECT_NE(bodies[1].find("Scale: 2.000000\r\nRange: npt=0-0\r\n"), std::string::npos) << bodies[1];
    // The end of a seek is the length of the range in seconds: 10:00 to 11:00 gives 3600, so
    // seeking to 600 asks for 600-3600.
    EXPECT_NE(bodies[2].find("Range: npt=600-3600\r\n"), std::string::npos) << bodies[2];
    // With the range cut to 10:00 to 10:30 its length is 1800, and a seek to 60 asks for 60-1800.
    EXPECT_NE(bodies[3].find("Range: npt=60-1800\r\n"), std::string::npos) << bodies[3];
    std::string path;
    // Control has to run inside the dialog that the INVITE opened, which the shared Call-ID shows.
    EXPECT_EQ(requests("INFO")[0].header("Call-ID"), invite.header("Call-ID"));

    // The device's end notice: the picture it sent last arrives, then the empty frame.
    ASSERT_EQ(sim->messageInDialog(invite.header("Call-ID")), 200);
    // The empty frame counts as well, so three pictures and the end make four, at indexes 2 and 3
    // for the last two.
    ASSERT_TRUE(xltest::waitFor([&] { return sink.count() == 4; }));
    EXPECT_TRUE(sink.frames()[2].valid()) << "the last picture";
    EXPECT_FALSE(sink.frames()[3].valid());
    EXPECT_TRUE(playback->getState(state));
    // An ended playback reports 8192 until the host stops it.
    EXPECT_EQ(state, 2u << 12);
    // The notice alone brings our BYE, before the host has called stop.
    ASSERT_TRUE(sim->waitForRequests("BYE", 1));

    // The callback stays attached after the end, so the first stop succeeds and the second finds
    // nothing to detach.
    EXPECT_TRUE(playback->stop(sink.proc()));
    EXPECT_FALSE(playback->stop(sink.proc()));
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(target.port));
    EXPECT_EQ(requests("BYE").size(), 1u) << "the dialog had ended already";
    EXPECT_TRUE(playback->getState(state));
    EXPECT_EQ(state, 0x110a0002u);
}

// Two playbacks of the same device run side by side, and the end notice in the dialog of one must
// leave the other untouched, with no frame and no change of state.
TEST_F(RecordingTest, OnlyTheEndedDialogsStreamEnds) {
    auto first = object<IStreamSource>("GB28181.MediaFileStream", std::string(kRecording), 0);
    auto second = object<IStreamSource>("GB28181.MediaFileStream",
                                        std::string("2014-05-20 12:00:00;2014-05-20 13:00:00 RemoteChan:0"), 0);
    FrameSink a, b;
    ASSERT_TRUE(first->start(a.proc()));
    ASSERT_TRUE(second->start(b.proc()));
    ASSERT_TRUE(
        xltest::waitFor([&] { return requests("INVITE").size() == 2 && sim->receivedRequests("ACK").size() >= 2; }));
    // The two starts ran one after the other, so the first INVITE listed is the one of the first
    // playback.
    const std::string firstCall = requests("INVITE")[0].header("Call-ID");
    ASSERT_EQ(sim->messageInDialog(firstCall), 200);
    ASSERT_TRUE(xltest::waitFor([&] { return a.emptyCount() == 1; }));
    // The count takes in empty frames too, so zero means that the second host heard neither a
    // picture nor an end.
    EXPECT_EQ(b.count(), 0u);
    uint32_t state = 0;
    second->getState(state);
    EXPECT_EQ(state, 0x110a0002u);
    EXPECT_TRUE(first->stop(a.proc()));
    EXPECT_TRUE(second->stop(b.proc()));
}

// A host that goes back to live view when a playback ends, from inside the callback that tells it: both the
// live start and the table it reads wait for the same device's answers over SIP.
struct BackToLive {
    using Proc = Quelto::Bascor::TFunction1<void, const Quelto::Stream::CMediaFrame&>;
    // Each call builds a callback from the same object and method, which is what lets stop find
    // the one that start attached.
    Proc proc() { return Proc(&BackToLive::onFrame, this); }
    // Pictures are ignored; only the empty frame that marks the end triggers the work. The lock is
    // taken after both blocking calls, so the test can go on polling taken() while they wait for
    // the device.
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (frame.valid())
            return;
        Json::Value info;
        const bool read = config->getConfig("DeviceInfo", info);
        const bool started = live->start(liveSink.proc());
        std::lock_guard lock(mutex);
        results.emplace_back(read, started);
    }
    // Returns a copy made under the lock, as the callback may add to the list meanwhile.
    std::vector<std::pair<bool, bool>> taken() {
        std::lock_guard lock(mutex);
        return results;
    }
    // This and the live stream are used in the callback without a check, so both must be set
    // before the playback starts.
    Quelto::Component::TComPtr<Quelto::Manager::IConfigManager> config;
    Quelto::Component::TComPtr<IStreamSource> live;
    // Receives the live stream's frames and is registered by address, so the live stream has to be
    // stopped before this object goes.
    FrameSink liveSink;
    std::mutex mutex;
    std::vector<std::pair<bool, bool>> results;
};

// If the callback held up the thread that reads SIP, neither the table nor the live start could
// get its answer and both would fail. The test therefore looks at both results and at a keepalive
// of the device.
TEST_F(RecordingTest, TheEndOfAPlaybackMayStartALiveStreamFromItsCallback) {
    ASSERT_TRUE(client->login());
    auto playback = object<IStreamSource>("GB28181.MediaFileStream", std::string(kRecording), 0);
    BackToLive host;
    host.config = object<Quelto::Manager::IConfigManager>("GB28181");
    host.live = object<IStreamSource>("GB28181.MediaRealStream", 1, Quelto::Media::kStreamMain, std::string());
    ASSERT_TRUE(playback && host.config && host.live);
    ASSERT_TRUE(playback->start(host.proc()));
    const auto [invite, target] = onlyInvite();
    waitForAck();

    ASSERT_EQ(sim->messageInDialog(invite.header("Call-ID")), 200);
    EXPECT_TRUE(xltest::waitFor([&] { return !host.taken().empty(); }, 10s));
    EXPECT_EQ(sim->keepalive(), 200) << "the device is heard meanwhile";
    EXPECT_TRUE(playback->stop(host.proc()));
    // One entry means that the end was told once, even though the callback itself opened another
    // stream.
    ASSERT_EQ(host.taken().size(), 1u);
    EXPECT_TRUE(host.taken()[0].first) << "the device's information was read";
    EXPECT_TRUE(host.taken()[0].second) << "the live stream was answered";
    EXPECT_TRUE(xltest::waitFor([&] { return sim->receivedRequests("BYE").size() >= 1; }));
    // The live stream is still open at this point, so the first BYE listed has to be the
    // playback's.
    EXPECT_EQ(requests("BYE")[0].header("Call-ID"), invite.header("Call-ID")) << "the playback's dialog ends";
    EXPECT_TRUE(host.live->stop(host.liveSink.proc()));
}

// No media is sent at all in this test. The clock is moved by hand past the thirty seconds of
// silence that count as loss: first during a pause, where nothing may happen, then after a seek,
// where the stream must end.
TEST_F(RecordingTest, APausedPlaybackIsNotLostButASeekOutOfThePauseWatchesAgain) {
    auto playback = object<IStreamSource>("GB28181.MediaFileStream", std::string(kRecording), 0);
    FrameSink sink;
    ASSERT_TRUE(playback->start(sink.proc()));
    waitForAck();
    ASSERT_TRUE(playback->pause());
    Quelto::Bascor::Testing::advanceClock(31'000);
    // Here the wait is meant to run out: it takes the full 300 ms and fails the test only if a
    // frame turns up.
    EXPECT_FALSE(xltest::waitFor([&] { return sink.count() > 0; }, 300ms)) << "paused on purpose";
    // There is no resume before this: the seek by itself ends the pause and with it the exemption
    // from the watch.
    ASSERT_TRUE(playback->seekBySeconds(120));
    Quelto::Bascor::Testing::advanceClock(31'000);
    ASSERT_TRUE(xltest::waitFor([&] { return sink.emptyCount() == 1; })) << "silence after the seek is loss";
    uint32_t state = 0;
    playback->getState(state);
    // A lost playback shows the same state as one that the device ended by notice.
    EXPECT_EQ(state, 2u << 12);
    EXPECT_TRUE(playback->stop(sink.proc()));
}

TEST_F(RecordingTest, PlaybacksAndDownloadsShareOneLimitAndTheNextStartFails) {
    constexpr size_t kLimit = 128;
    std::vector<Quelto::Component::TComPtr<IStreamSource>> playbacks;
    // The sinks are held by pointer because their callbacks are tied to an address: the vector may
    // move its elements as it grows, but not the sinks behind them.
    std::vector<std::unique_ptr<FrameSink>> sinks;
    for (size_t i = 0; i < kLimit; ++i) {
        // The number at the end makes the 128 names differ while range and channel stay the same,
        // and the name is still understood with it.
        const std::string name = "2014-05-20 10:00:00;2014-05-20 11:00:00 RemoteChan:0 #" + std::to_string(i);
        playbacks.push_back(object<IStreamSource>("GB28181.MediaFileStream", name, 0));
        sinks.push_back(std::make_unique<FrameSink>());
        ASSERT_TRUE(playbacks.back()->start(sinks.back()->proc())) << i;
    }
    auto reader = object<Quelto::Storage::IMediaFileReader>("GB28181");
    Json::Value options;
    options["RemoteChan"] = 0;
    // All 128 INVITE requests must be in before the next checks, or a late one could be taken for
    // a request past the limit.
    ASSERT_TRUE(xltest::waitFor([&] { return requests("INVITE").size() == kLimit; }));
    EXPECT_FALSE(reader->start(nullptr, options)) << "no silent stream past the limit";
    EXPECT_FALSE(xltest::waitFor([&] { return requests("INVITE").size() > kLimit; }, 300ms)) << "nor an INVITE";
    // One stopped playback frees one place, and a download can take it: the limit is shared and
    // not kept per kind.
    ASSERT_TRUE(playbacks.front()->stop(sinks.front()->proc()));
    EXPECT_TRUE(reader->start(nullptr, options));
    EXPECT_TRUE(reader->stop());
    // The first playback was stopped above, so the loop begins at 1.
    for (size_t i = 1; i < kLimit; ++i)
        EXPECT_TRUE(playbacks[i]->stop(sinks[i]->proc()));
}

// Keeps what a download delivers in order of arrival. An entry is made for each callback, with its
// state and whether the frame was valid, while the bytes are kept only for valid frames. After two
// pictures and an end there are thus three entries and two pictures.
struct ReaderLog {
    using Proc = Quelto::Storage::IMediaFileReader::FrameProc;
    Proc proc() { return Proc(&ReaderLog::onFrame, this); }
    void onFrame(const Json::Value& state, const Quelto::Stream::CMediaFrame& frame) {
        std::lock_guard lock(mutex);
        entries.push_back({state, frame.valid()});
        if (frame.valid())
            pictures.push_back(gbtest::bytesOf(frame));
    }
    std::vector<std::pair<Json::Value, bool>> all() const {
        std::lock_guard lock(mutex);
        return entries;
    }
    std::vector<xlsim::Bytes> frames() const {
        std::lock_guard lock(mutex);
        return pictures;
    }
    // Guards both lists between the delivering thread and the test; mutable, so that the const
    // readers can lock it.
    mutable std::mutex mutex;
    std::vector<std::pair<Json::Value, bool>> entries;
    std::vector<xlsim::Bytes> pictures;
};

// A reader has 32 places for callbacks, and they can be taken and freed without a download
// running.
TEST_F(RecordingTest, ADownloadRefusesACallbackBeyondItsPlaces) {
    auto reader = object<Quelto::Storage::IMediaFileReader>("GB28181");
    ASSERT_TRUE(reader);
    // The logs hold a mutex and cannot be moved, so the vector is made at its full size and never
    // grown.
    std::vector<ReaderLog> logs(33);
    for (size_t i = 0; i < 32; ++i)
        ASSERT_TRUE(reader->attach(logs[i].proc())) << i;
    EXPECT_FALSE(reader->attach(logs[32].proc())) << "no place left";
    EXPECT_TRUE(reader->detach(logs[0].proc(), 0));
    EXPECT_TRUE(reader->attach(logs[32].proc())) << "the freed place";
    // Index 0 was detached above and 32 took its place, so the loop from 1 to 32 removes exactly
    // the 32 that are attached.
    for (size_t i = 1; i < logs.size(); ++i)
        EXPECT_TRUE(reader->detach(logs[i].proc(), 0));
}

// A download over the transport that the host's record asks for (1: UDP, 0: TCP), delivered whole and ended by
// the device's notice.
class DownloadTest : public RecordingTest, public testing::WithParamInterface<int> {};

TEST_P(DownloadTest, DeliversFramesWithItsStateAndEndsWithType4) {
    const bool tcp = GetParam() == 0;
    // The client from SetUp has another record, so it is released and made anew with the transport
    // under test. The reader must be asked for after that, or it would belong to the old client.
    client.reset();
    auto record = deviceRecord();
    record.socketType = static_cast<uint8_t>(GetParam());
    client = Quelto::Component::createClient(Quelto::Component::ClassID("GB28181"), record);
    auto reader = object<Quelto::Storage::IMediaFileReader>("GB28181");
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->stop()) << "nothing started";
    ReaderLog log;
    ASSERT_TRUE(reader->attach(log.proc()));
    // Attaching twice is accepted but must not double the delivery, which the count of exactly
    // three entries shows further down.
    ASSERT_TRUE(reader->attach(log.proc()));
    ASSERT_TRUE(reader->setTimeRange(CTime(2014, 5, 20, 10, 0, 0), CTime(2014, 5, 20, 10, 10, 0)));
    ASSERT_TRUE(reader->setSpeed(4.0f));
    Json::Value options;
    options["RemoteChan"] = 1;
    ASSERT_TRUE(reader->start(nullptr, options));
    EXPECT_FALSE(reader->start(nullptr, options)) << "one download at a time";
    const auto [invite, target] = onlyInvite();
    EXPECT_NE(invite.firstLine.find(kChannel2Id), std::string::npos);
    EXPECT_NE(invite.body.find("s=Download\r\n"), std::string::npos);
    // The media line of the offer is where the transport shows: the TCP case asks for RTP/AVP/TCP,
    // the UDP case for plain RTP/AVP.
    EXPECT_NE(invite.body.find(tcp ? " RTP/AVP/TCP 96\r\n" : " RTP/AVP 96\r\n"), std::string::npos) << invite.body;
    waitForAck();

    xlsim::SimGbMedia camera("127.0.0.1");
    if (tcp) {
        // Over TCP the device is the one that connects, so this has to come before the first unit
        // is sent.
        ASSERT_TRUE(camera.connectTcp(target)) << "a TCP server listens on the offered port";
    }
    // The notice follows the last packets at once: what came before it is delivered first, over either transport.
    camera.sendUnit(target, pictureUnit(3600));
    camera.sendUnit(target, pictureUnit(7200));
    ASSERT_EQ(sim->messageInDialog(invite.header("Call-ID")), 200);
    // A sanitised build on a loaded machine may take its time; what never comes fails all the same.
    ASSERT_TRUE(xltest::waitFor([&] { return log.all().size() == 3; }, std::chrono::seconds(20)))
        << log.all().size() << " entries, " << log.frames().size() << " pictures";
    const auto entries = log.all();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(entries[i].second);
        // Type 3 comes with a picture and Type 4 with the empty frame at the end of the recording.
        EXPECT_EQ(entries[i].first["Type"].asInt(), 3);
        EXPECT_EQ(entries[i].first["RemoteChan"].asInt(), 1);
    }
    EXPECT_EQ(log.frames(), std::vector<xlsim::Bytes>(2, gbtest::keyPicture())) << "as the device sent them";
    EXPECT_FALSE(entries[2].second);
    EXPECT_EQ(entries[2].first["Type"].asInt(), 4);
    EXPECT_EQ(entries[2].first["RemoteChan"].asInt(), 1);
    // Stop succeeds once even after the device has ended the download, because the host still has
    // to close it; a second stop finds nothing started.
    EXPECT_TRUE(reader->stop());
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(target.port));
    EXPECT_FALSE(reader->stop());
    EXPECT_TRUE(reader->detach(log.proc(), 0));
    // Unlike stop, detach also reports success when there is nothing to remove.
    EXPECT_TRUE(reader->detach(log.proc(), 0)) << "not attached any more";
}

// A BYE from the device without an end notice counts as a break: the host gets Type 0 in place of
// Type 4, and we send no BYE back into a dialog that is already closed.
TEST_P(DownloadTest, TheDevicesByeEndsItAtOnceAsALostStreamEnds) {
    client.reset();
    auto record = deviceRecord();
    record.socketType = static_cast<uint8_t>(GetParam());
    client = Quelto::Component::createClient(Quelto::Component::ClassID("GB28181"), record);
    auto reader = object<Quelto::Storage::IMediaFileReader>("GB28181");
    ASSERT_TRUE(reader);
    ReaderLog log;
    ASSERT_TRUE(reader->attach(log.proc()));
    // Neither options nor a time range are given, and the start accepts that.
    ASSERT_TRUE(reader->start(nullptr, Json::Value()));
    const auto [invite, target] = onlyInvite();
    waitForAck();
    xlsim::SimGbMedia camera("127.0.0.1");
    if (GetParam() == 0) {
        ASSERT_TRUE(camera.connectTcp(target));
    }
    camera.sendUnit(target, pictureUnit(3600));
    camera.sendUnit(target, pictureUnit(7200));
    // Both pictures are awaited before the BYE, so the third entry can only be the end.
    ASSERT_TRUE(xltest::waitFor([&] { return log.all().size() == 2; }));

    ASSERT_EQ(sim->bye(invite.header("Call-ID")), 200);
    // Well before the thirty seconds of silence that would tell the same.
    ASSERT_TRUE(xltest::waitFor([&] { return log.all().size() == 3; }, std::chrono::seconds(5)));
    const auto ended = log.all().back();
    EXPECT_FALSE(ended.second);
    EXPECT_EQ(ended.first["Type"].asInt(), 0) << "a lost stream, not the end of the recording";
    EXPECT_TRUE(reader->stop());
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(target.port));
    EXPECT_EQ(requests("BYE").size(), 0u) << "the device ended the dialog itself";
    EXPECT_TRUE(reader->detach(log.proc(), 0));
}

INSTANTIATE_TEST_SUITE_P(Transports, DownloadTest, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& transport) {
                             // Gives the two runs readable names: parameter 0 is Tcp and 1 is Udp.
                             return transport.param == 0 ? "Tcp" : "Udp";
                         });

// A RecordInfo answer of the device for channel 0 with these records (start, end, type).
std::string recordAnswer(int sumNum, const std::vector<std::tuple<std::string, std::string, std::string>>& items) {
    // SumNum is the total for the whole query and Num the records in this message, so the caller
    // can spread an answer: a sum of 3 with two items here and one in the next message. Each
    // answer carries SN 9, whichever query it follows.
    std::string body = std::string(
                           "<?xml version=\"1.0\"?>\r\n<Response>\r\n<CmdType>RecordInfo</CmdType>\r\n<SN>9</SN>\r\n"
                           "<DeviceID>") +
                       kChannelId + "</DeviceID>\r\n<SumNum>" + std::to_string(sumNum) +
                       "</SumNum>\r\n<RecordList Num=\"" + std::to_string(items.size()) + "\">\r\n";
    for (const auto& [begin, end, type] : items)
        body += std::string("<Item>\r\n<DeviceID>") + kChannelId + "</DeviceID>\r\n<Name>cam</Name>\r\n<StartTime>" +
                begin + "</StartTime>\r\n<EndTime>" + end + "</EndTime>\r\n<Secrecy>0</Secrecy>\r\n<Type>" + type +
                "</Type>\r\n</Item>\r\n";
    return body + "</RecordList>\r\n</Response>\r\n";
}

TEST_F(RecordingTest, ASearchCollectsTheAnswersOfItsQuery) {
    auto find = object<Quelto::Storage::IMediaFileFind>("GB28181");
    ASSERT_TRUE(find);
    Json::Value condition;
    condition["StartTime"] = "2014-05-20T10:00:00";
    condition["EndTime"] = "2014-05-20T12:00:00";
    Json::Value noChannel = condition;
    // A search without a channel is refused, even though its times are complete.
    EXPECT_FALSE(find->findFile(noChannel));
    condition["Channel"] = 0;

    // The device answers each query in two messages.
    std::atomic<size_t> answered{0};
    // The outer index is the query, the inner one its messages. The first query gets 2 + 1 records
    // for a sum of 3, the second a single record.
    std::vector<std::vector<std::string>> answers = {
        {recordAnswer(3, {{"2014-05-20T10:00:00", "2014-05-20T10:30:00", "alarm"},
                          {"2014-05-20T10:30:00", "2014-05-20T11:00:00", "Manual"}}),
         recordAnswer(3, {{"2014-05-20T11:00:00", "2014-05-20T11:30:00", ""}})},
        {recordAnswer(1, {{"2014-05-20T11:30:00", "2014-05-20T12:00:00", "time"}})}};
    // findFile blocks until the answers are in, so the device has to answer from a thread of its
    // own.
    std::thread device([&] {
        for (size_t query = 0; query < answers.size(); ++query) {
            // Waits for the query with this number, so the second answer is not sent before the
            // second search has asked. On a timeout the thread returns and the join below still
            // ends.
            if (!xltest::waitFor([&] { return messagesWith("<CmdType>RecordInfo</CmdType>") == query + 1; }, 20s))
                return;
            for (const auto& body : answers[query])
                sim->message(body);
            ++answered;
        }
    });
    ASSERT_TRUE(find->findFile(condition));
    unsigned found = 0;
    Json::Value result;
    ASSERT_TRUE(find->findNextFile(0, found, result));
    ASSERT_EQ(result["params"]["found"].asUInt(), 3u);
    EXPECT_TRUE(result["result"].asBool());
    const Json::Value& infos = result["params"]["infos"];
    // The device writes the time with a T between date and clock; the host gets a blank there.
    EXPECT_EQ(infos[0]["StartTime"].asString(), "2014-05-20 10:00:00");
    EXPECT_EQ(infos[0]["Channel"].asInt(), 0);
    EXPECT_EQ(infos[0]["Type"].asString(), "qav");
    // The type "alarm" becomes Event. "Manual" and "time" both end up as Timing, and an empty type
    // leaves Flags out.
    EXPECT_EQ(infos[0]["Flags"][0].asString(), "Event");
    EXPECT_EQ(infos[1]["Flags"][0].asString(), "Timing") << "types are compared exactly";
    EXPECT_FALSE(infos[2].isMember("Flags"));
    uint64_t count = 0;
    EXPECT_TRUE(find->getCount(count));
    EXPECT_EQ(count, 3u);

    // A new search without close starts afresh.
    ASSERT_TRUE(find->findFile(condition));
    device.join();
    Json::Value again;
    ASSERT_TRUE(find->findNextFile(0, found, again));
    // One record and not four: the three of the first search are gone.
    EXPECT_EQ(again["params"]["found"].asUInt(), 1u);
    EXPECT_EQ(again["params"]["infos"][0]["Flags"][0].asString(), "Timing");
    EXPECT_TRUE(find->close());
    // After a close the results are no longer there to be read.
    EXPECT_FALSE(find->findNextFile(0, found, again));

    // Of a departed device nothing is known.
    ASSERT_EQ(sim->registerWith(0), 200);
    ASSERT_TRUE(xltest::waitFor([] { return !RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kDeviceId); }));
    // The 99 is a marker: a failing getCount must leave the caller's variable as it was.
    count = 99;
    EXPECT_FALSE(find->getCount(count));
    EXPECT_EQ(count, 99u);
    EXPECT_FALSE(find->findNextFile(0, found, again));
}

TEST_F(RecordingTest, ASearchThatRunsOutOfTimeNeedsTwoRecords) {
    auto find = object<Quelto::Storage::IMediaFileFind>("GB28181");
    Json::Value condition;
    condition["StartTime"] = "2014-05-20T10:00:00";
    condition["EndTime"] = "2014-05-20T12:00:00";
    condition["Channel"] = 0;
    // The device announces five records and delivers one, then two, before the time runs out. With
    // one the search fails, with two it succeeds on what it has.
    for (size_t records : {1u, 2u}) {
        // Counted before the search starts, so the thread waits for the query that this round is
        // about to send and not for one of the round before.
        const size_t query = messagesWith("<CmdType>RecordInfo</CmdType>") + 1;
        std::thread device([&] {
            ASSERT_TRUE(xltest::waitFor([&] { return messagesWith("<CmdType>RecordInfo</CmdType>") == query; }));
            // Makes one or two identical records; the library is expected to count both, so equal
            // ones are not merged.
            std::vector<std::tuple<std::string, std::string, std::string>> items(
                records, {"2014-05-20T10:00:00", "2014-05-20T10:30:00", "time"});
            sim->message(recordAnswer(5, items));
            // The rest never comes: let the limit pass, once the library holds what did come (the device's
            // 200 may leave before the answer is read).
            EXPECT_TRUE(xltest::waitFor([&] {
                const auto registered = RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kDeviceId);
                // The device may be missing from the registry, so the pointer is tested before the
                // record count of channel 0 is asked for.
                return registered &&
                       registered->GetAllRecordCount(registered->getChannleID(0)) == static_cast<int>(records);
            }));
            // Moves the clock by 11000 at once, so the limit passes without a real wait and
            // findFile in the other thread returns.
            Quelto::Bascor::Testing::advanceClock(11000);
        });
        EXPECT_EQ(find->findFile(condition), records == 2) << records;
        // The thread refers to variables of this round, so it has to finish before the loop goes
        // on.
        device.join();
    }
}

}  // namespace
}  // namespace gbcomp
