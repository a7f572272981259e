// The live receiver on real sockets: whose RTP it takes, which RTCP it answers and how, and what a stream
// that falls silent tells the host.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <algorithm>

#include "MediaTestSupport.h"
#include "gb28181/media/GB28181PortPool.h"
#include "gb28181/media/GB28181StreamReceiver.h"
#include "gb28181/media/GB28181StreamStatistics.h"
#include "gb28181/media/RtcpParser.h"
#include "platform/media/RtpReorderer.h"
#include "support/OwnLogFolder.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace {

using namespace gbtest;
using namespace std::chrono_literals;
using mediatest::cat;
using mediatest::hex;
using mediatest::rtp;
using RPC::GB28181::CGB28181StreamReceiver;
using xltest::waitFor;

const Bytes kSdes = hex("81CA0003 11223344 0103 414243 00 0000");

Bytes senderReport(uint32_t ssrc) {
    Bytes sr = hex("80C80006 00000000 AAAAAAAA BBBBBBBB 00001000 00000010 00000800");
    for (int i = 0; i < 4; ++i)
        sr[4 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    return sr;
}

uint32_t reportedSsrc(const Bytes& report) {
    return report.size() < 12 ? 0
                              : uint32_t{report[8]} << 24 | uint32_t{report[9]} << 16 | report[10] << 8 | report[11];
}

class Receiver : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RPC::GB28181::getFreePortPair(20000, 39999, rtpPort, rtcpPort));
        receiver = CGB28181StreamReceiver::create({.rtpPort = static_cast<uint16_t>(rtpPort),
                                                   .rtcpPort = static_cast<uint16_t>(rtcpPort),
                                                   .deviceIp = "127.0.0.1",
                                                   .channel = 3});
        ASSERT_NE(receiver, nullptr);
        ASSERT_EQ(receiver->attach(sink.proc()), 1);
    }
    void TearDown() override {
        if (receiver != nullptr)
            receiver->detach(sink.proc(), true);
        receiver.reset();
    }
    void sendUnit(const Device& from, uint16_t sequence, uint32_t timestamp, const Bytes& picture) {
        from.send(rtp(96, sequence, timestamp, true, accessUnit(picture, timestamp)), static_cast<uint16_t>(rtpPort));
    }

    int rtpPort = 0, rtcpPort = 0;
    RPC::THandlerPtr<CGB28181StreamReceiver> receiver;
    FrameSink sink;
};

TEST_F(Receiver, TakesRtpOnlyFromTheDeviceOrItsAnswersAddress) {
    Device device("127.0.0.1"), stranger("127.0.0.2"), mediaServer("127.0.0.3");
    // Before any answer: the device's first unit counts, a stranger's does not.
    sendUnit(stranger, 1, 3600, nextPicture());
    sendUnit(device, 1, 7200, keyPicture());
    sendUnit(stranger, 2, 10800, nextPicture());
    sendUnit(device, 2, 14400, nextPicture());
    ASSERT_TRUE(waitFor([&] { return sink.count() == 2; }));
    EXPECT_EQ(bytesOf(sink.frames()[0]), keyPicture());
    EXPECT_EQ(sink.frames()[0].getChannel(), 3);
    EXPECT_EQ(bytesOf(sink.frames()[1]), nextPicture());

    // The answer names another address for the media: it is taken too, from any port.
    receiver->setAnswer("127.0.0.3", 40000, 0);
    sendUnit(mediaServer, 3, 18000, keyPicture());
    ASSERT_TRUE(waitFor([&] { return sink.count() == 3; }));
    EXPECT_EQ(bytesOf(sink.frames()[2]), keyPicture());
    EXPECT_GT(RPC::GB28181::takeStreamCount(3), 0u);
    EXPECT_EQ(RPC::GB28181::takeStreamCount(3), 0u) << "taken means zeroed";
}

TEST_F(Receiver, AnswersTheDevicesSenderReportsFromItsRtcpPortOnly) {
    Device rtcp("127.0.0.1", 41001), wrongPort("127.0.0.1"), stranger("127.0.0.2", 41001);
    rtcp.send(cat({senderReport(0x5555), kSdes}), static_cast<uint16_t>(rtcpPort));
    EXPECT_TRUE(rtcp.receive(2).empty()) << "before the answer no RTCP port is known";

    receiver->setAnswer("", 41000, 0);
    rtcp.send(cat({senderReport(0x5555), kSdes}), static_cast<uint16_t>(rtcpPort));
    const Bytes report = rtcp.receive();
    ASSERT_EQ(report.size(), 52u);
    EXPECT_EQ(report[0], 0x81);
    EXPECT_EQ(report[1], 201) << "a receiver report";
    EXPECT_EQ(report[33], 202) << "then the CNAME";
    EXPECT_EQ(Bytes(report.begin() + 42, report.begin() + 49), (Bytes{'P', 'r', 'i', 'v', 'a', 't', 'e'}));

    wrongPort.send(senderReport(0x5555), static_cast<uint16_t>(rtcpPort));
    stranger.send(senderReport(0x5555), static_cast<uint16_t>(rtcpPort));
    EXPECT_TRUE(wrongPort.receive(2).empty());
    EXPECT_TRUE(stranger.receive(2).empty());

    // Each report is about the sender of the latest SR.
    rtcp.send(senderReport(0x5555), static_cast<uint16_t>(rtcpPort));
    EXPECT_EQ(reportedSsrc(rtcp.receive()), 0x5555u);
    rtcp.send(senderReport(0x7777), static_cast<uint16_t>(rtcpPort));
    EXPECT_EQ(reportedSsrc(rtcp.receive()), 0x7777u);

    // After a BYE, RTCP without an SR is not answered until the next SR.
    rtcp.send(hex("80C90001 00007777 81CB0001 00007777"), static_cast<uint16_t>(rtcpPort));
    EXPECT_TRUE(rtcp.receive(2).empty());
    rtcp.send(hex("80C90001 00007777"), static_cast<uint16_t>(rtcpPort));
    EXPECT_TRUE(rtcp.receive(2).empty());
    rtcp.send(senderReport(0x9999), static_cast<uint16_t>(rtcpPort));
    EXPECT_EQ(reportedSsrc(rtcp.receive()), 0x9999u);
}

// RTCP from strangers, from one address and from many, is dropped with a bounded number of lines.
TEST_F(Receiver, StrangersRtcpWritesABoundedNumberOfLines) {
    const xltest::OwnLogFolder log;
    receiver->setAnswer("", 43000, 0);
    Device rtcp("127.0.0.1", 43001);
    // In batches that the socket's buffer holds, each followed by the device's report: datagrams are read in
    // turn, so a batch has been read once that report is answered.
    const auto flood = [&](const std::string& address, int count) {
        Device stranger(address);
        for (int sent = 0; sent < count;) {
            for (int i = 0; i < 100 && sent < count; ++i, ++sent)
                stranger.send(senderReport(0x5555), static_cast<uint16_t>(rtcpPort));
            rtcp.send(senderReport(0x5555), static_cast<uint16_t>(rtcpPort));
            if (reportedSsrc(rtcp.receive()) != 0x5555u)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(flood("127.0.6.1", 10000));
    for (int a = 2; a <= 21; ++a)
        ASSERT_TRUE(flood("127.0.6." + std::to_string(a), 100));
    const std::string text = log.text();
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_LT(lines, 100u);
    EXPECT_NE(text.find("IP or port unmatched."), std::string::npos) << "the first of them are told";
}

TEST_F(Receiver, AKnownSourceIsAnsweredWithoutASenderReport) {
    Device rtcp("127.0.0.1", 42001);
    receiver->setAnswer("127.0.0.1", 42000, 0xABCD);
    rtcp.send(cat({hex("80C90001 00001234"), kSdes}), static_cast<uint16_t>(rtcpPort));
    EXPECT_EQ(reportedSsrc(rtcp.receive()), 0xABCDu);
}

// The unit held when the stream falls silent (the first key unit waits for the next time stamp) leaves before
// the empty frame.
TEST_F(Receiver, SilenceGivesOneEmptyFrameAndAStreamThatReturnsIsDelivered) {
    Device device("127.0.0.1");
    sendUnit(device, 1, 3600, keyPicture());
    ASSERT_TRUE(waitFor([&] { return RPC::GB28181::g_GB280181_StreamCount[3].load() > 0; }));
    Quelto::Bascor::Testing::advanceClock(61'000);
    ASSERT_TRUE(waitFor([&] { return sink.emptyCount() == 1; }));
    ASSERT_EQ(sink.count(), 2u);
    EXPECT_EQ(bytesOf(sink.frames()[0]), keyPicture());

    sendUnit(device, 2, 7200, nextPicture());
    ASSERT_TRUE(waitFor([&] { return sink.count() == 3; }));
    EXPECT_EQ(bytesOf(sink.frames()[2]), nextPicture());
}

// A device that answers, and reports from its RTCP port, but never sends its media is reported gone after the
// sixty seconds of silence, not sooner and not later: the time-outs that only let held packets go do not count.
TEST_F(Receiver, ADeviceThatNeverSendsIsReportedGoneAfterSixtySeconds) {
    Device rtcp("127.0.0.1", 42001);
    receiver->setAnswer("127.0.0.1", 42000, 0xABCD);
    rtcp.send(senderReport(0xABCD), static_cast<uint16_t>(rtcpPort));
    ASSERT_EQ(reportedSsrc(rtcp.receive()), 0xABCDu) << "the answer is taken up";
    Quelto::Bascor::Testing::advanceClock(59'000);
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_EQ(sink.emptyCount(), 0u);
    Quelto::Bascor::Testing::advanceClock(2'000);
    EXPECT_TRUE(waitFor([&] { return sink.emptyCount() == 1; }));
    EXPECT_EQ(sink.count(), 1u) << "the empty frame alone";
}

// A stream whose device falls silent while someone else goes on sending to its port, from another address, is
// still reported gone after the sixty seconds: any datagram restarts the socket's time-out, and a stranger's
// must not keep a silent stream alive.
TEST_F(Receiver, AStrangerSendingToTheStreamsPortDoesNotKeepASilentStreamAlive) {
    Device device("127.0.0.1"), stranger("127.0.0.2");
    sendUnit(device, 1, 3600, keyPicture());
    sendUnit(device, 2, 7200, nextPicture());
    ASSERT_TRUE(waitFor([&] { return sink.count() >= 1; }));
    std::atomic<bool> over{false};
    std::thread sending([&] {
        for (uint16_t sequence = 100; !over; ++sequence) {
            sendUnit(stranger, sequence, 3600u * sequence, nextPicture());
            std::this_thread::sleep_for(2ms);
        }
    });
    // A minute and more on the test clock, a second at a time, the stranger's datagrams coming between.
    for (int second = 0; second < 62 && sink.emptyCount() == 0; ++second) {
        Quelto::Bascor::Testing::advanceClock(1'000);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(waitFor([&] { return sink.emptyCount() == 1; }));
    over = true;
    sending.join();
}

// A device that marks the last packet of each unit and then keeps the stream open: every picture reaches the
// host, the last one too, without a next unit to end it.
TEST_F(Receiver, TheLastPictureLeavesAtItsMarker) {
    Device device("127.0.0.1");
    constexpr uint16_t kUnits = 30;
    for (uint16_t i = 0; i < kUnits; ++i) {
        const Bytes unit = accessUnit(i % 10 == 0 ? keyPicture() : nextPicture(), 3600u * (i + 1));
        // Each unit in three packets, the last marked.
        const size_t third = unit.size() / 3;
        for (size_t part = 0; part < 3; ++part) {
            const auto from = unit.begin() + static_cast<ptrdiff_t>(part * third);
            const auto to = part == 2 ? unit.end() : from + static_cast<ptrdiff_t>(third);
            device.send(rtp(96, static_cast<uint16_t>(3 * i + part), 3600u * (i + 1), part == 2, Bytes(from, to)),
                        static_cast<uint16_t>(rtpPort));
        }
    }
    ASSERT_TRUE(waitFor([&] { return sink.count() == kUnits; }));
    EXPECT_EQ(sink.emptyCount(), 0u);
    EXPECT_EQ(bytesOf(sink.frames().back()), nextPicture());
    EXPECT_EQ(sink.frames().back().getTimeStamp(), 3600u * kUnits / 90);
}

// A picture of four slices, each a NAL unit of its own; a key picture carries its parameter sets in front.
Bytes slicedPicture(bool key, uint8_t fill) {
    Bytes picture = key ? mediatest::hex("00000001 67 42 00 28 DA 01 E0 08 9F 95 00000001 68 CE 38 80") : Bytes{};
    for (int slice = 0; slice < 4; ++slice) {
        // first_mb_in_slice 0 for the first slice, 1 and on for the others
        picture.insert(picture.end(), {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41),
                                       static_cast<uint8_t>(slice == 0 ? (key ? 0x88 : 0x9A) : 0x40)});
        picture.insert(picture.end(), 700, static_cast<uint8_t>(fill + slice));
    }
    return picture;
}

std::vector<Bytes> nalUnitsOf(const Bytes& picture) {
    std::vector<Bytes> units;
    const Bytes code = {0, 0, 0, 1};
    auto at = std::search(picture.begin(), picture.end(), code.begin(), code.end());
    while (at != picture.end()) {
        const auto next = std::search(at + 4, picture.end(), code.begin(), code.end());
        units.emplace_back(at, next);
        at = next;
    }
    return units;
}

// A picture that lost a packet reaches the host with the NAL units that came whole, in order, and no torn one;
// a key picture stays a key picture.
TEST_F(Receiver, APictureThatLostAPacketKeepsItsWholeNalUnits) {
    Device device("127.0.0.1");
    constexpr size_t kUnits = 20;
    const std::vector<std::pair<size_t, size_t>> lost = {{3, 2}, {10, 3}};  // unit and packet
    std::vector<Bytes> sent;
    uint16_t sequence = 0;
    for (size_t i = 0; i < kUnits; ++i) {
        sent.push_back(slicedPicture(i % 10 == 0, static_cast<uint8_t>(0x10 + 4 * i)));
        const uint32_t timestamp = static_cast<uint32_t>(3600 * (i + 1));
        const Bytes unit = accessUnit(sent.back(), timestamp);
        for (size_t from = 0, packet = 0; from < unit.size(); from += 500, ++packet, ++sequence) {
            const size_t to = std::min(unit.size(), from + 500);
            if (std::find(lost.begin(), lost.end(), std::pair{i, packet}) != lost.end())
                continue;
            device.send(
                rtp(96, sequence, timestamp, to == unit.size(),
                    Bytes(unit.begin() + static_cast<ptrdiff_t>(from), unit.begin() + static_cast<ptrdiff_t>(to))),
                static_cast<uint16_t>(rtpPort));
        }
    }
    ASSERT_TRUE(waitFor([&] { return sink.count() == kUnits; }));
    const auto frames = sink.frames();
    for (size_t i = 0; i < kUnits; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(frames[i].getTimeStamp(), 40u * (i + 1));
        EXPECT_EQ(frames[i].getType(), i % 10 == 0 ? 'I' : 'P');
        const Bytes got = bytesOf(frames[i]);
        if (i != 3 && i != 10) {
            EXPECT_EQ(got, sent[i]);
            continue;
        }
        // One or two of the four slices lay in the lost packet; the others, and the parameter sets, came whole.
        const std::vector<Bytes> whole = nalUnitsOf(sent[i]);
        const std::vector<Bytes> units = nalUnitsOf(got);
        EXPECT_EQ(units.size(), whole.size() - (i == 3 ? 2 : 1));
        auto next = whole.begin();
        for (const Bytes& unit : units) {
            next = std::find(next, whole.end(), unit);
            ASSERT_NE(next, whole.end()) << "a torn NAL unit, or one out of order";
        }
    }
}

// A device's units in packets of 500 bytes, numbered on from `sequence`, the last packet of each unit marked
// or not; each packet goes to `send`, which may hold it back.
template <class Send>
void sendSliced(const std::vector<Bytes>& pictures, bool marked, Send&& send) {
    uint16_t sequence = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const uint32_t timestamp = static_cast<uint32_t>(3600 * (i + 1));
        const Bytes unit = accessUnit(pictures[i], timestamp);
        for (size_t from = 0, packet = 0; from < unit.size(); from += 500, ++packet, ++sequence) {
            const size_t to = std::min(unit.size(), from + 500);
            send(i, packet,
                 rtp(96, sequence, timestamp, marked && to == unit.size(),
                     Bytes(unit.begin() + static_cast<ptrdiff_t>(from), unit.begin() + static_cast<ptrdiff_t>(to))));
        }
    }
}

// One packet that comes dozens of packets late (RFC 3550, A.1), after its wait, is dropped as late: no restart
// tears the unit under way, and only the late packet's picture lacks the slices it held parts of.
TEST_F(Receiver, APacketFarBehindIsLateNotARestart) {
    Device device("127.0.0.1");
    std::vector<Bytes> sent;
    for (size_t i = 0; i < 20; ++i)
        sent.push_back(slicedPicture(i % 10 == 0, static_cast<uint8_t>(0x10 + 4 * i)));
    // The bytes that the receiver has taken of the device, counted for the device's statistics.
    const std::atomic<uint32_t>& received = RPC::GB28181::g_GB280181_StreamCount[3];
    const uint32_t receivedBefore = received.load();
    uint32_t sentBytes = 0;
    const auto send = [&](const Bytes& datagram) {
        device.send(datagram, static_cast<uint16_t>(rtpPort));
        sentBytes += static_cast<uint32_t>(datagram.size());
    };
    Bytes late;
    sendSliced(sent, true, [&](size_t unit, size_t packet, const Bytes& datagram) {
        if (unit == 3 && packet == 2)
            late = datagram;
        else
            send(datagram);
        if (unit == 9 && packet == 0) {
            // Once the receiver has what was sent, the clock goes past the wait, which a repeat of this packet
            // shows: the pictures behind the missing one go without it.
            EXPECT_TRUE(waitFor([&] { return received.load() - receivedBefore >= sentBytes; }));
            Quelto::Bascor::Testing::advanceClock(Quelto::Media::RtpReorderer::kMaxWaitMs);
            send(datagram);
            EXPECT_TRUE(waitFor([&] { return sink.count() == 9; }));
            send(late);  // some forty packets behind
        }
    });
    ASSERT_TRUE(waitFor([&] { return sink.count() == sent.size(); }));
    const auto frames = sink.frames();
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(frames[i].getTimeStamp(), 40u * (i + 1));
        if (i != 3)
            EXPECT_EQ(bytesOf(frames[i]), sent[i]);
        else
            EXPECT_EQ(nalUnitsOf(bytesOf(frames[i])).size(), nalUnitsOf(sent[i]).size() - 2);  // it held parts of two
    }
}

// A packet of the last picture before the stream pauses is lost: nothing comes after it that would end the
// wait for it, yet the picture leaves once that wait is over (at most kMaxWaitMs), with the slices that came
// whole, not at the pause.
TEST_F(Receiver, APictureThatLostAPacketRightBeforeAPauseLeavesAfterTheWaitForIt) {
    Device device("127.0.0.1");
    std::vector<Bytes> sent;
    for (size_t i = 0; i < 10; ++i)
        sent.push_back(slicedPicture(i == 0, static_cast<uint8_t>(0x10 + 4 * i)));
    std::chrono::steady_clock::time_point lastSent;
    sendSliced(sent, true, [&](size_t unit, size_t packet, const Bytes& datagram) {
        if (unit == sent.size() - 1 && packet == 2)
            return;
        device.send(datagram, static_cast<uint16_t>(rtpPort));
        lastSent = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(waitFor([&] { return sink.count() == sent.size(); }, std::chrono::seconds(2)));
    // The stream's pause is 500 ms at the least; the wait is 100 ms at the most.
    EXPECT_LT(std::chrono::steady_clock::now() - lastSent, std::chrono::milliseconds(350));
    const auto frames = sink.frames();
    EXPECT_EQ(frames.back().getTimeStamp(), 40u * sent.size());
    const std::vector<Bytes> whole = nalUnitsOf(sent.back());
    const std::vector<Bytes> units = nalUnitsOf(bytesOf(frames.back()));
    EXPECT_FALSE(units.empty());
    EXPECT_LT(units.size(), whole.size());
    for (const Bytes& unit : units)
        EXPECT_NE(std::find(whole.begin(), whole.end(), unit), whole.end()) << "a torn NAL unit";
    EXPECT_EQ(sink.emptyCount(), 0u);
}

// A device whose markers do not end its units: the last unit before a pause leaves once the stream has been
// quiet far longer than a network stall and a few unit intervals, without the next time stamp.
TEST_F(Receiver, TheLastUnitOfAStreamThatTheTimeStampEndsLeavesAtAPause) {
    Device device("127.0.0.1");
    std::vector<Bytes> sent;
    for (size_t i = 0; i < 5; ++i)
        sent.push_back(slicedPicture(i == 0, static_cast<uint8_t>(0x20 + 4 * i)));
    sendSliced(sent, false,
               [&](size_t, size_t, const Bytes& datagram) { device.send(datagram, static_cast<uint16_t>(rtpPort)); });
    const auto pausedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return sink.count() == sent.size() - 1; }));
    EXPECT_FALSE(waitFor([&] { return sink.count() == sent.size(); }, std::chrono::milliseconds(300)))
        << "a stall is no pause";
    ASSERT_TRUE(waitFor([&] { return sink.count() == sent.size(); }, std::chrono::seconds(2)));
    EXPECT_LT(std::chrono::steady_clock::now() - pausedAt, std::chrono::milliseconds(1000));
    EXPECT_EQ(bytesOf(sink.frames().back()), sent.back());
    EXPECT_EQ(sink.emptyCount(), 0u);
}

TEST(ReceiverLife, CountsOpenReceiversAndRefusesABusyPort) {
    using RPC::GB28181::g_GB280181_StreamNum;
    // The receivers of the cases before this one in the same program are closed on their loops, a little
    // after their handles went: the count is read once they are all gone.
    ASSERT_TRUE(waitFor([&] { return g_GB280181_StreamNum.load() == 0; }));
    const int before = 0;
    Device squatter("0.0.0.0", 20011);
    EXPECT_EQ(CGB28181StreamReceiver::create({.rtpPort = 20010, .rtcpPort = 20011, .deviceIp = "127.0.0.1"}), nullptr);
    EXPECT_EQ(CGB28181StreamReceiver::create({.rtpPort = 20011, .rtcpPort = 20012, .deviceIp = "127.0.0.1"}), nullptr);
    EXPECT_TRUE(RPC::GB28181::isFree(20012)) << "a receiver that failed to open frees the port it took at once";
    EXPECT_EQ(g_GB280181_StreamNum.load(), before);

    auto receiver = CGB28181StreamReceiver::create({.rtpPort = 20020, .rtcpPort = 20021, .deviceIp = "127.0.0.1"});
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(g_GB280181_StreamNum.load(), before + 1);
    receiver.reset();
    EXPECT_TRUE(waitFor([&] { return g_GB280181_StreamNum.load() == before; }));
    EXPECT_TRUE(RPC::GB28181::isFree(20020)) << "the port is free again once the receiver is gone";
}

}  // namespace
