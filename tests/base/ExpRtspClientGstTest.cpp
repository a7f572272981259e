// The wrapper against a server we did not write: GStreamer's RTSP server with Digest, over TCP and over UDP.
// What comes out, stripped of the private frame format, must decode with FFmpeg to the very pictures of the
// source, and G.711 must come out byte for byte. The end of the stream, by the server's BYE after its content or
// by its death, gives the host one empty frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "GstRtspServer.h"
#include "RtspHost.h"
#include "TestContent.h"
#include "base/ExpRtspClient.h"
#include "base/Log.h"
#include "platform/runtime/Digest.h"
#include "support/TestSupport.h"

namespace {

using Quelto::Stream::CMediaFrame;
using RPC::CExpRtspClient;
using rtsptest::Host;
using rtsptest::readQlav;
using xltest::waitFor;

[[maybe_unused]] const bool kCryptoStarted = !Quelto::Utils::CMd5::hexOf("").empty();
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

struct GstCase {
    const char* name;
    xlsim::Codec video;
    xlsim::Codec audio;
    uint8_t socketType;  // 0 TCP, 1 UDP
    unsigned mtu = 0;    // the video payloader's largest packet; 0 for its own
};

std::ostream& operator<<(std::ostream& out, const GstCase& c) { return out << c.name; }

// The checksums of the pictures that FFmpeg decodes from an elementary stream, in order.
std::vector<std::string> decodedPictures(const std::filesystem::path& stream) {
    const auto sums = std::filesystem::path(stream).replace_extension(".framemd5");
    xlsim::runFfmpeg({"-i", stream.string(), "-map", "0:v", "-f", "framemd5", sums.string()});
    std::ifstream in(sums);
    std::vector<std::string> pictures;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            pictures.push_back(line.substr(line.rfind(',') + 1));
    return pictures;
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One launch line that serves the video as pay0 and the audio as pay1.
std::string launchLine(const GstCase& c, const std::filesystem::path& video, const std::filesystem::path& audio) {
    const auto inner = [](const std::string& line) { return line.substr(2, line.size() - 4); };
    std::string second = inner(xlsim::gstLaunchLine(c.audio, audio));
    second.replace(second.find("name=pay0"), 9, "name=pay1");
    std::string first = inner(xlsim::gstLaunchLine(c.video, video));
    if (c.mtu != 0)
        first.insert(first.find("name=pay0") + 9, " mtu=" + std::to_string(c.mtu));
    return "( " + first + " " + second + " )";
}

class ExpRtspClientGst : public testing::TestWithParam<GstCase> {};

TEST_P(ExpRtspClientGst, GivesTheSourcesPicturesAndSoundAndOneEmptyFrameWhenTheServerDies) {
    const GstCase& c = GetParam();
    xlsim::TemporaryFolder folder;
    // Large packets need pictures larger than they are: a 720p stream of 4 Mbit/s.
    const xlsim::VideoOptions options =
        c.mtu == 0 ? xlsim::VideoOptions{}
                   : xlsim::VideoOptions{.width = 1280, .height = 720, .kilobitsPerSecond = 4000};
    const auto video = c.video == xlsim::Codec::h264    ? xlsim::makeH264(folder.path(), options)
                       : c.video == xlsim::Codec::mpeg4 ? xlsim::makeMpeg4(folder.path())
                                                        : xlsim::makeMjpeg(folder.path());
    const auto audio = xlsim::makeG711(folder.path(), c.audio);
    const std::vector<std::string> source = decodedPictures(video);
    const std::vector<uint8_t> sound = xlsim::readFile(audio);
    ASSERT_FALSE(source.empty());

    xlsim::GstRtspServer server(
        {.address = "127.0.0.1",
         .port = 0,
         .path = "/live",
         .launch = launchLine(c, xlsim::makeContainer(video, c.video), xlsim::makeContainer(audio, c.audio)),
         .user = "viewer",
         .password = "s3cret:pass",
         .protocols = "tcp,udp"});
    Quelto::Component::ServerInfo device;
    device.address = "127.0.0.1";
    device.userName = "viewer";
    device.password = "s3cret:pass";
    device.socketType = c.socketType;
    Host host;
    auto* client = new CExpRtspClient(device, "");
    client->attach(host.proc());
    // Loopback loses no datagram, but a receive buffer that a busy machine leaves unread overflows: each datagram
    // that the kernel dropped may cost a picture or a packet of sound, and no more.
    const uint64_t dropsBefore = xltest::udpReceiveDrops();
    const auto dropped = [&] { return xltest::udpReceiveDrops() - dropsBefore; };
    ASSERT_TRUE(client->startRtspClient(server.url().c_str(), 0));

    struct Sound {
        size_t bytes = 0, largestPacket = 0;
    };
    const auto soundCame = [&] {
        Sound came;
        for (const CMediaFrame& frame : host.frames())
            if (frame.valid() && frame.getType() == 'A') {
                const size_t size = readQlav(frame)->payload.size();
                came.bytes += size;
                came.largestPacket = std::max(came.largestPacket, size);
            }
        return came;
    };
    const bool whole = waitFor(
        [&] {
            const uint64_t lost = dropped();
            const Sound came = soundCame();
            return host.videoCount() + lost >= source.size() && came.bytes + lost * came.largestPacket >= sound.size();
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(whole) << host.videoCount() << " of " << source.size() << " pictures, " << soundCame().bytes << " of "
                       << sound.size() << " bytes of sound, " << dropped() << " datagrams dropped";

    std::vector<uint8_t> elementary, received;
    const uint8_t law = c.audio == xlsim::Codec::pcma ? 14 : 10;
    for (const CMediaFrame& frame : host.frames()) {
        if (!frame.valid())
            continue;  // the server's BYE at the end of its content may have ended the stream already
        const auto qlav = readQlav(frame);
        ASSERT_TRUE(qlav);
        if (frame.getType() == 'A') {
            EXPECT_EQ((*qlav->block(0x83))[2], law);
            received.insert(received.end(), qlav->payload.begin(), qlav->payload.end());
        } else {
            if (c.video == xlsim::Codec::jpeg) {
                EXPECT_EQ(frame.getType(), 'I') << "every picture stands alone";
            }
            elementary.insert(elementary.end(), qlav->payload.begin(), qlav->payload.end());
        }
    }
    const auto copy = folder.path() / ("received" + video.extension().string());
    writeFile(copy, elementary);
    if (const uint64_t lost = dropped(); lost == 0) {
        EXPECT_EQ(decodedPictures(copy), source);
        EXPECT_TRUE(received == sound) << received.size() << " bytes of sound against " << sound.size();
    } else {
        // The pictures behind a lost one decode to other checksums: only their number can be held to the losses.
        EXPECT_GE(decodedPictures(copy).size() + lost, source.size()) << lost << " datagrams dropped";
        EXPECT_LE(received.size(), sound.size());
        EXPECT_GE(received.size() + lost * soundCame().largestPacket, sound.size()) << lost << " datagrams dropped";
    }

    // Its end is the last frame, and the only empty one.
    server.kill();
    ASSERT_TRUE(waitFor([&] { return host.emptyCount() == 1; }, std::chrono::seconds(10)));
    EXPECT_FALSE(host.frames().back().valid());
    int state = -1;
    ASSERT_TRUE(waitFor([&] { return client->getSessionState(state) && state == CExpRtspClient::kTornDown; }));
    client->Close();
    EXPECT_EQ(host.emptyCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ExpRtspClientGst,
                         testing::Values(GstCase{"H264OverTcp", xlsim::Codec::h264, xlsim::Codec::pcma, 0},
                                         GstCase{"H264OverUdp", xlsim::Codec::h264, xlsim::Codec::pcmu, 1},
                                         // Key frames in datagrams of up to 8,000 bytes.
                                         GstCase{"H264OverUdpInLargeDatagrams", xlsim::Codec::h264, xlsim::Codec::pcmu,
                                                 1, 8000},
                                         GstCase{"Mpeg4OverTcp", xlsim::Codec::mpeg4, xlsim::Codec::pcmu, 0},
                                         GstCase{"Mpeg4OverUdp", xlsim::Codec::mpeg4, xlsim::Codec::pcma, 1},
                                         GstCase{"JpegOverTcp", xlsim::Codec::jpeg, xlsim::Codec::pcma, 0},
                                         GstCase{"JpegOverUdp", xlsim::Codec::jpeg, xlsim::Codec::pcmu, 1}),
                         [](const testing::TestParamInfo<GstCase>& param) { return std::string(param.param.name); });

}  // namespace
