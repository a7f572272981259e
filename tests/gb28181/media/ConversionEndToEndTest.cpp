// A program stream that FFmpeg wrote, sent as a GB/T 28181 device sends it (each access unit in RTP packets
// of one time stamp, payload type 96), comes out of the live receiver as frames that decode to the very
// pictures of the source.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <utility>

#include "MediaTestSupport.h"
#include "TestContent.h"
#include "base/Log.h"
#include "gb28181/media/GB28181PortPool.h"
#include "gb28181/media/GB28181StreamReceiver.h"
#include "support/TestSupport.h"

namespace {

using namespace gbtest;
using mediatest::rtp;
using RPC::GB28181::CGB28181StreamReceiver;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

std::vector<std::string> decodedPictures(const std::filesystem::path& stream, const char* format = nullptr) {
    const auto sums = std::filesystem::path(stream).replace_extension(".framemd5");
    std::vector<std::string> args;
    if (format != nullptr)
        args = {"-f", format};
    args.insert(args.end(), {"-i", stream.string(), "-map", "0:v", "-f", "framemd5", sums.string()});
    xlsim::runFfmpeg(args);
    std::ifstream in(sums);
    std::vector<std::string> pictures;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            pictures.push_back(line.substr(line.rfind(',') + 1));
    return pictures;
}

struct Unit {
    uint32_t timestamp = 0;
    Bytes bytes;
};

// Cuts a program stream into units of one time stamp, pack by pack: a pack in which a picture begins (a
// video PES with a PTS) opens a unit with that time; the packs after it join it. FFmpeg fills its packs
// without regard to pictures, so a unit may hold the end of one picture and more than one start; frames are
// cut on the stream's own start codes all the same. Written from ISO/IEC 13818-1 2.5.3.
std::vector<Unit> accessUnits(const Bytes& ps) {
    std::vector<Unit> units;
    auto isStart = [&](size_t at) { return at + 4 <= ps.size() && ps[at] == 0 && ps[at + 1] == 0 && ps[at + 2] == 1; };
    size_t at = 0;
    while (at < ps.size() && !(isStart(at) && ps[at + 3] == 0xBA))
        ++at;
    while (at + 14 <= ps.size()) {
        const size_t pack = at;
        at += 14 + (ps[at + 13] & 7);
        std::optional<uint32_t> pictureTime;
        while (isStart(at) && ps[at + 3] != 0xBA && at + 6 <= ps.size()) {
            const uint8_t code = ps[at + 3];
            if (code == 0xB9) {
                at += 4;
                continue;
            }
            if (code >= 0xE0 && code <= 0xEF && !pictureTime && (ps[at + 7] & 0x80)) {
                const uint8_t* p = &ps[at + 9];
                pictureTime =
                    static_cast<uint32_t>(uint64_t((p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 |
                                          uint64_t(p[2] >> 1) << 15 | uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1));
            }
            at += 6 + (size_t{ps[at + 4]} << 8 | ps[at + 5]);
        }
        at = std::min(at, ps.size());
        if (pictureTime || units.empty())
            units.push_back({pictureTime.value_or(0), {}});
        units.back().bytes.insert(units.back().bytes.end(), ps.begin() + static_cast<ptrdiff_t>(pack),
                                  ps.begin() + static_cast<ptrdiff_t>(at));
        if (!isStart(at))
            break;
    }
    return units;
}

// Where the stream id of the first video PES lies.
size_t findVideo(const Bytes& unit) {
    for (size_t i = 0; i + 4 <= unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && unit[i + 3] >= 0xE0 && unit[i + 3] <= 0xEF)
            return i + 3;
    return 0;
}

// Sends the units as a device does and gives back what the live receiver made of them. With `swapEvery`,
// every so many packets one comes after the next, as on a network that reorders.
std::vector<CMediaFrame> receive(const std::vector<Unit>& units, size_t expected, size_t swapEvery = 0) {
    int rtpPort = 0, rtcpPort = 0;
    EXPECT_TRUE(RPC::GB28181::getFreePortPair(20000, 39999, rtpPort, rtcpPort));
    auto receiver = CGB28181StreamReceiver::create({.rtpPort = static_cast<uint16_t>(rtpPort),
                                                    .rtcpPort = static_cast<uint16_t>(rtcpPort),
                                                    .deviceIp = "127.0.0.1"});
    EXPECT_NE(receiver, nullptr);
    if (receiver == nullptr)
        return {};
    FrameSink sink;
    receiver->attach(sink.proc());

    Device device("127.0.0.1");
    uint16_t sequence = 0;
    std::optional<Bytes> held;
    auto send = [&](const Bytes& packet) {
        if (swapEvery != 0 && !held && sequence % swapEvery == 0) {
            held = packet;
            return;
        }
        device.send(packet, static_cast<uint16_t>(rtpPort));
        if (held)
            device.send(*std::exchange(held, std::nullopt), static_cast<uint16_t>(rtpPort));
    };
    auto sendUnit = [&](const Unit& unit) {
        constexpr size_t kPayload = 1400;
        for (size_t at = 0; at < unit.bytes.size(); at += kPayload) {
            const size_t end = std::min(unit.bytes.size(), at + kPayload);
            const Bytes payload(unit.bytes.begin() + static_cast<ptrdiff_t>(at),
                                unit.bytes.begin() + static_cast<ptrdiff_t>(end));
            ++sequence;
            send(rtp(96, sequence, unit.timestamp, end == unit.bytes.size(), payload));
        }
    };
    for (size_t i = 0; i < units.size(); ++i) {
        sendUnit(units[i]);
        // A camera's pace, loosely: the receive buffer would hold all of it, but the test need not rely on that.
        if (i % 10 == 9) {
            EXPECT_TRUE(xltest::waitFor([&] { return sink.count() + 2 >= i; }));
        }
    }
    // The last picture ends where the next begins (an access unit delimiter here), and leaves with its time stamp.
    const uint32_t after = units.back().timestamp + 3600;
    const uint8_t videoId = units.front().bytes[findVideo(units.front().bytes)];  // FFmpeg may pick one other than 0xE0
    sendUnit(
        {after, mediatest::cat({packHeader(), pes(videoId, mediatest::hex("00000001 09 F0 00000001 09 F0"), after)})});
    sendUnit({after + 3600, packHeader()});
    if (held)
        device.send(*held, static_cast<uint16_t>(rtpPort));
    EXPECT_TRUE(xltest::waitFor([&] { return sink.count() >= expected; }, std::chrono::seconds(10)))
        << sink.count() << " of " << expected;
    receiver->detach(sink.proc(), true);
    receiver.reset();
    return sink.frames();
}

TEST(ConversionEndToEnd, FfmpegsProgramStreamDecodesToTheSourcesPictures) {
    xlsim::TemporaryFolder folder;
    const auto h264 = xlsim::makeH264(
        folder.path(), {.width = 352, .height = 288, .seconds = 2, .keyInterval = 25, .kilobitsPerSecond = 2000});
    const auto psPath = folder.path() / "camera.mpg";
    xlsim::runFfmpeg({"-f", "h264", "-r", "25", "-i", h264.string(), "-c", "copy", "-f", "vob", psPath.string()});
    const std::vector<std::string> source = decodedPictures(h264, "h264");
    ASSERT_GE(source.size(), 50u);
    const Bytes ps = xlsim::readFile(psPath);
    const std::vector<Unit> units = accessUnits(ps);
    ASSERT_GT(units.size(), 5u);

    for (const size_t swapEvery : {0, 20}) {
        SCOPED_TRACE(swapEvery == 0 ? "in order" : "one packet in 20 after the next");
        const std::vector<CMediaFrame> frames = receive(units, source.size(), swapEvery);
        ASSERT_EQ(frames.size(), source.size());
        Bytes elementary;
        int keys = 0;
        for (const CMediaFrame& frame : frames) {
            ASSERT_TRUE(frame.valid());
            ASSERT_TRUE(frame.getType() == 'I' || frame.getType() == 'P') << int(frame.getType());
            keys += frame.getType() == 'I';
            const auto bytes = frame.bytes();
            ASSERT_GE(bytes.size(), 4u);
            EXPECT_TRUE(bytes[0] == 0 && bytes[1] == 0) << "a bare Annex B frame, no private head";
            elementary.insert(elementary.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(keys, 2) << "one key frame a second";
        const auto out = folder.path() / "received.h264";
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(elementary.data()), static_cast<std::streamsize>(elementary.size()));
        EXPECT_EQ(decodedPictures(out, "h264"), source);
    }
}

}  // namespace
