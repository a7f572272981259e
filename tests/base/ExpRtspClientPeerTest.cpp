// The RTSP wrapper against servers that bend the rules in the ways servers in the field do, and beside senders
// that have no business in the stream: every picture the camera sent must reach the host byte for byte, and
// nothing else.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "RtspCamera.h"
#include "RtspHost.h"
#include "TestContent.h"
#include "base/ExpRtspClient.h"
#include "base/Log.h"
#include "platform/runtime/Digest.h"
#include "support/TestSupport.h"

namespace {

using Quelto::Component::ServerInfo;
using Quelto::Stream::CMediaFrame;
using RPC::CExpRtspClient;
using rtsptest::Host;
using rtsptest::readQlav;
using xltest::udpReceiveDrops;
using xltest::waitFor;

[[maybe_unused]] const bool kCryptoStarted = !Quelto::Utils::CMd5::hexOf("").empty();
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

constexpr const char* kAddress = "127.0.0.2";
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "pa:ss w0rd";

using Bytes = std::vector<uint8_t>;

// A second of each codec, made once per test process; the H.264 has four slices to a picture, and comes once
// more at a rate that makes a few dozen packets of each picture.
struct Content {
    xlsim::TemporaryFolder folder;
    Bytes h264 = xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 1, .slices = 4}));
    Bytes mpeg4 = xlsim::readFile(xlsim::makeMpeg4(folder.path(), {.seconds = 1}));
    xlsim::TemporaryFolder busyFolder;
    Bytes h264Busy =
        xlsim::readFile(xlsim::makeH264(busyFolder.path(), {.seconds = 1, .kilobitsPerSecond = 4000, .slices = 4}));
};

const Content& content() {
    static const Content made;
    return made;
}

xlsim::Track videoTrack(xlsim::Codec codec) {
    return codec == xlsim::Codec::h264 ? xlsim::h264Track(content().h264) : xlsim::mpeg4Track(content().mpeg4);
}

// What the host should get of a unit: H.264 NAL units behind four-byte start codes, MPEG-4 as it stands.
Bytes pictureOf(const xlsim::Track& track, const xlsim::Unit& unit) {
    if (track.codec != xlsim::Codec::h264)
        return unit.bytes;
    Bytes out;
    for (const xlsim::Range& nal : unit.nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.bytes.begin() + static_cast<long>(nal.offset),
                   unit.bytes.begin() + static_cast<long>(nal.offset + nal.size));
    }
    return out;
}

ServerInfo device(uint8_t socketType = 0) {
    ServerInfo info;
    info.address = kAddress;
    info.port = 554;
    info.userName = kUser;
    info.password = kPassword;
    info.socketType = socketType;
    return info;
}

xlsim::CameraOptions cameraOptions() {
    xlsim::CameraOptions options;
    options.address = kAddress;
    options.port = 554;
    options.credentials = {xlsim::Auth::digest, kUser, kPassword};
    options.loop = false;
    return options;
}

std::vector<xlsim::RequestRecord> requestsOf(const xlsim::RtspCamera& camera, const std::string& method) {
    std::vector<xlsim::RequestRecord> found;
    for (const auto& r : camera.requests())
        if (r.method == method)
            found.push_back(r);
    return found;
}

// The payloads of the video frames that the host got, stripped of the private frame format.
std::vector<Bytes> pictures(const Host& host) {
    std::vector<Bytes> out;
    for (const CMediaFrame& frame : host.frames()) {
        if (!frame.valid() || frame.getType() == 'A')
            continue;
        const auto qlav = readQlav(frame);
        EXPECT_TRUE(qlav) << "not a whole frame of the private format";
        if (qlav)
            out.push_back(qlav->payload);
    }
    return out;
}

// The first `count` pictures of the track (all of them by default), in order, byte for byte, and key pictures
// typed I; nothing else.
void expectEveryPicture(const Host& host, const xlsim::Track& track, size_t count = SIZE_MAX) {
    count = std::min(count, track.units.size());
    const std::vector<Bytes> got = pictures(host);
    ASSERT_GE(got.size(), count);
    EXPECT_LE(got.size(), track.units.size());
    size_t i = 0;
    for (const CMediaFrame& frame : host.frames()) {
        if (!frame.valid() || frame.getType() == 'A')
            continue;
        if (i == count)
            break;
        EXPECT_EQ(got[i], pictureOf(track, track.units[i])) << "picture " << i;
        EXPECT_EQ(frame.getType() == 'I', track.units[i].key) << "picture " << i;
        ++i;
    }
}

// The NAL units of a picture as the host got it, each behind a four-byte start code.
std::vector<Bytes> nalUnitsOf(const Bytes& picture) {
    std::vector<Bytes> units;
    const Bytes code = {0, 0, 0, 1};
    auto at = std::search(picture.begin(), picture.end(), code.begin(), code.end());
    while (at != picture.end()) {
        const auto next = std::search(at + 4, picture.end(), code.begin(), code.end());
        units.emplace_back(at + 4, next);
        at = next;
    }
    return units;
}

// True when each of `nals` is a NAL unit that `unit` holds, or one of the parameter sets that a key frame carries.
bool madeOf(const std::vector<Bytes>& nals, const xlsim::Unit& unit, const xlsim::Track& track) {
    const auto sent = [&](const Bytes& nal) {
        return std::any_of(unit.nals.begin(), unit.nals.end(), [&](const xlsim::Range& r) {
            return std::equal(nal.begin(), nal.end(), unit.bytes.begin() + static_cast<long>(r.offset),
                              unit.bytes.begin() + static_cast<long>(r.offset + r.size));
        });
    };
    return std::all_of(nals.begin(), nals.end(), [&](const Bytes& nal) {
        return sent(nal) ||
               std::find(track.parameterSets.begin(), track.parameterSets.end(), nal) != track.parameterSets.end();
    });
}

// Where the system itself dropped `dropped` datagrams, only the pictures that came whole can reach the host, each
// of them byte for byte, in the order sent, and key pictures typed I; and, for each datagram dropped, at most one
// picture that lost some of its NAL units, made of the whole ones that came.
void expectWholePicturesInOrder(const Host& host, const xlsim::Track& track, uint64_t dropped) {
    size_t next = 0;
    uint64_t partial = 0;
    for (const CMediaFrame& frame : host.frames()) {
        if (!frame.valid() || frame.getType() == 'A')
            continue;
        const auto qlav = readQlav(frame);
        ASSERT_TRUE(qlav) << "not a whole frame of the private format";
        size_t whole = next;
        while (whole < track.units.size() && pictureOf(track, track.units[whole]) != qlav->payload)
            ++whole;
        if (whole == track.units.size()) {
            const std::vector<Bytes> nals = nalUnitsOf(qlav->payload);
            while (next < track.units.size() && (nals.empty() || !madeOf(nals, track.units[next], track)))
                ++next;
            ASSERT_LT(next, track.units.size()) << "a picture that the camera did not send, or out of order";
            ++partial;
        } else {
            next = whole;
            EXPECT_EQ(frame.getType() == 'I', track.units[next].key) << "picture " << next;
        }
        ++next;
    }
    EXPECT_LE(partial, dropped) << "pictures that lost NAL units, against the datagrams dropped";
}

// Every picture of the track; where a flood overran a receive buffer, every one that came whole.
void expectThePicturesThatCame(const Host& host, const xlsim::Track& track, uint64_t dropsBefore, bool ended) {
    if (const uint64_t dropped = udpReceiveDrops() - dropsBefore; dropped != 0) {
        expectWholePicturesInOrder(host, track, dropped);
        return;
    }
    EXPECT_TRUE(ended);
    expectEveryPicture(host, track);
}

TEST(ExpRtspClientPeer, GivesEveryPictureOfServersThatBendTheMarker) {
    XL_REQUIRE_OWN_NETWORK();
    struct Case {
        const char* name;
        xlsim::Codec codec;
        xlsim::Quirks quirks;
        bool inBand = true;
    };
    const Case cases[] = {
        {"as the payload formats say", xlsim::Codec::h264, {}},
        {"a marker on every slice", xlsim::Codec::h264, {.markEveryNalUnit = true}},
        {"a marker on the first packet", xlsim::Codec::h264, {.markFirstPacket = true}},
        {"a marker on the first packet", xlsim::Codec::mpeg4, {.markFirstPacket = true}},
        {"parameter sets at a time of their own", xlsim::Codec::h264, {.parameterSetsApart = true}},
        {"headers at a time of their own", xlsim::Codec::mpeg4, {.parameterSetsApart = true}},
        {"parameter sets marked apart", xlsim::Codec::h264, {.markEveryNalUnit = true, .parameterSetsApart = true}},
        {"parameter sets in the SDP only", xlsim::Codec::h264, {}, false},
        {"headers in the SDP only", xlsim::Codec::mpeg4, {}, false},
        // The end of the stream says that its last picture is whole.
        {"a BYE at the end", xlsim::Codec::h264, {.byeAtEnd = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.codec == xlsim::Codec::h264 ? ", H.264" : ", MPEG-4"));
        xlsim::CameraOptions options = cameraOptions();
        options.aggregate = false;  // one NAL unit to a packet, as such servers send them
        options.pacing = xlsim::Pacing::asFastAsPossible;
        options.quirks = c.quirks;
        xlsim::Track track = videoTrack(c.codec);
        track.parameterSetsInBand = c.inBand;
        xlsim::RtspCamera camera(options);
        camera.addStream({.path = "/live", .tracks = {track}});
        camera.start();
        Host host;
        auto* client = new CExpRtspClient(device(), "");
        client->attach(host.proc());
        ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
        // The last picture goes on at its marker, or, where the time stamp ends pictures, once the stream
        // has paused for a few frame intervals; the connection stays open.
        waitFor([&] { return host.videoCount() >= track.units.size(); }, std::chrono::seconds(10));
        if (c.quirks.byeAtEnd) {
            EXPECT_TRUE(waitFor([&] { return host.emptyCount() == 1; }));
        }
        expectEveryPicture(host, track);
        client->Close();
    }
}

// When each unit of a track left the camera, and when each picture of it reached the host.
struct PictureTimes {
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> sent, got;
    size_t ends = 0;  // empty frames
};

// Plays `track` once from a camera with `options`, the connection kept open after it, and times its pictures.
// Further tracks (sound) go beside it. Every picture must come whole, unless `whole` is false.
PictureTimes playTimed(const xlsim::Track& track, xlsim::CameraOptions options, uint8_t socketType,
                       const std::vector<xlsim::Track>& beside = {}, std::vector<CMediaFrame>* frames = nullptr) {
    using Clock = PictureTimes::Clock;
    std::mutex mutex;
    PictureTimes times;
    times.sent.resize(track.units.size());
    options.unitSent = [&](size_t index, uint64_t unit) {
        std::lock_guard lock(mutex);
        if (index == 0)
            times.sent.at(unit) = Clock::now();
    };
    xlsim::RtspCamera camera(options);
    std::vector<xlsim::Track> tracks = {track};
    tracks.insert(tracks.end(), beside.begin(), beside.end());
    camera.addStream({.path = "/live", .tracks = tracks});
    camera.start();
    Host host;
    host.hook = [&](const CMediaFrame& frame) {
        std::lock_guard lock(mutex);
        if (frame.valid() && frame.getType() != 'A')
            times.got.push_back(Clock::now());
    };
    auto* client = new CExpRtspClient(device(socketType), "");
    client->attach(host.proc());
    EXPECT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
    EXPECT_TRUE(waitFor([&] { return host.videoCount() == track.units.size(); }, std::chrono::seconds(6)));
    if (frames)
        *frames = host.frames();
    else
        expectEveryPicture(host, track);
    client->Close();
    std::lock_guard lock(mutex);
    times.ends = host.emptyCount();
    return times;
}

// Most servers mark the last packet of each picture: once a key frame has shown that, a picture goes on at
// its marker rather than with the first packet of the next, and the last one before a pause is not held back.
TEST(ExpRtspClientPeer, APictureLeavesAtItsMarker) {
    XL_REQUIRE_OWN_NETWORK();
    // Some servers mark the stream's first packet, the SPS alone: that marker lies in front of a picture.
    for (const bool markFirst : {false, true}) {
        for (const uint8_t socketType : {0, 1}) {
            SCOPED_TRACE(std::string(socketType == 0 ? "tcp" : "udp") + (markFirst ? ", the first packet marked" : ""));
            // Four pictures a second: a picture that waited for the next would be 250 ms late.
            xlsim::Track track = xlsim::h264Track(content().h264, 4);
            track.units.resize(8);
            xlsim::CameraOptions options = cameraOptions();
            options.aggregate = !markFirst;
            options.quirks.markFirstPacket = markFirst;
            const PictureTimes times = playTimed(track, options, socketType);
            EXPECT_EQ(times.ends, 0u) << "the stream has only paused";
            ASSERT_EQ(times.got.size(), track.units.size());
            // The first key frame may wait for the next time stamp, while the markers are not yet known.
            for (size_t i = 1; i < track.units.size(); ++i)
                EXPECT_LT(times.got[i] - times.sent[i], std::chrono::milliseconds(100)) << "picture " << i;
        }
    }
}

// Where only the time stamp ends pictures (a server that marks every slice), the last picture before a pause
// goes on once the video has been quiet far longer than a network stall and a few frame intervals (half a
// second here), not at whatever tick of the session comes after that; sound that goes on beside the video
// does not hold it back, before a pause in the middle or at the end.
TEST(ExpRtspClientPeer, TheLastPictureOfAStreamThatTheTimeStampEndsLeavesAtAPauseOfItsVideo) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::TemporaryFolder folder;
    const xlsim::Track sound =
        xlsim::g711Track(xlsim::Codec::pcma, xlsim::readFile(xlsim::makeG711(folder.path(), xlsim::Codec::pcma, 4)));
    for (const bool withSound : {false, true}) {
        for (const uint8_t socketType : {0, 1}) {
            SCOPED_TRACE(std::string(socketType == 0 ? "tcp" : "udp") + (withSound ? ", with sound" : ""));
            // Ten pictures a second: three intervals are 300 ms, less than a stall may last.
            xlsim::Track track = xlsim::h264Track(content().h264, 10);
            track.units.resize(8);
            xlsim::CameraOptions options = cameraOptions();
            options.aggregate = false;
            options.quirks.markEveryNalUnit = true;
            if (withSound)  // the video stops for two seconds after picture 3, the sound goes on
                options.faults.pause =
                    xlsim::TrackPause{.track = 0, .afterUnit = 3, .duration = std::chrono::seconds(2)};
            const PictureTimes times =
                playTimed(track, options, socketType, withSound ? std::vector{sound} : std::vector<xlsim::Track>{});
            ASSERT_EQ(times.got.size(), track.units.size());
            std::vector<size_t> beforePauses = {track.units.size() - 1};
            if (withSound)
                beforePauses.push_back(3);
            for (const size_t i : beforePauses) {
                const auto late = times.got[i] - times.sent[i];
                EXPECT_GE(late, std::chrono::milliseconds(450)) << "picture " << i << ": a pause is no stall";
                EXPECT_LT(late, std::chrono::milliseconds(800)) << "picture " << i;
            }
        }
    }
}

// A stall of 200 ms between two slices of a picture (one TCP retransmission, or a busy encoder) is no pause:
// the picture leaves whole once its last slice has come.
TEST(ExpRtspClientPeer, AStallBetweenTheSlicesOfAPictureKeepsItWhole) {
    XL_REQUIRE_OWN_NETWORK();
    for (const uint8_t socketType : {0, 1}) {
        SCOPED_TRACE(socketType == 0 ? "tcp" : "udp");
        xlsim::Track track = videoTrack(xlsim::Codec::h264);
        xlsim::CameraOptions options = cameraOptions();
        options.aggregate = false;
        options.quirks.markEveryNalUnit = true;
        options.faults.stallInsideUnit = xlsim::UnitStall{.unit = 10, .afterNalUnits = 2};
        options.faults.stallFor = std::chrono::milliseconds(200);
        playTimed(track, options, socketType);  // every picture whole
    }
}

// One packet that arrives 185 ms late, dozens of packets behind the stream, is late and no restart: every other
// picture comes whole, one frame each, at the time its RTP time stamp gives.
TEST(ExpRtspClientPeer, APacketFarBehindIsLateNotARestart) {
    XL_REQUIRE_OWN_NETWORK();
    for (const uint8_t socketType : {0, 1}) {
        SCOPED_TRACE(socketType == 0 ? "tcp" : "udp");
        // Four megabits a second: 185 ms are some sixty packets.
        xlsim::Track track = xlsim::h264Track(content().h264Busy);
        xlsim::CameraOptions options = cameraOptions();
        options.faults.late = {{0, 40}};
        options.faults.lateBy = std::chrono::milliseconds(185);
        std::vector<CMediaFrame> frames;
        playTimed(track, options, socketType, {}, &frames);
        std::vector<CMediaFrame> video;
        for (const CMediaFrame& frame : frames)
            if (frame.valid() && frame.getType() != 'A')
                video.push_back(frame);
        ASSERT_EQ(video.size(), track.units.size());
        size_t altered = 0;
        for (size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(video[i].getTimeStamp(), 40 * i) << "picture " << i;
            const auto qlav = readQlav(video[i]);
            ASSERT_TRUE(qlav);
            altered += qlav->payload != pictureOf(track, track.units[i]) ? 1 : 0;
        }
        EXPECT_LE(altered, 1u) << "only the late packet's picture lacks it";
    }
}

// Packets that the camera sends of a unit at `maxPayload`, one NAL unit to a packet or in fragments (RFC 6184,
// 5.6 and 5.8).
size_t packetsOf(const xlsim::Unit& unit, size_t maxPayload) {
    size_t packets = 0;
    for (const xlsim::Range& nal : unit.nals)
        packets += nal.size <= maxPayload ? 1 : (nal.size - 1 + maxPayload - 3) / (maxPayload - 2);
    return packets;
}

// A server sends a key frame as dozens of datagrams back to back, and a path that reorders the burst delays one of
// them by a few milliseconds, behind most of the rest of the burst: the key frame is waited for, and every picture
// comes whole.
TEST(ExpRtspClientPeer, APacketAFewMillisecondsLateInsideAKeyFrameIsWaitedFor) {
    XL_REQUIRE_OWN_NETWORK();
    static const struct KeyFrames {
        xlsim::TemporaryFolder folder;
        Bytes h264 =
            xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 2, .kilobitsPerSecond = 4000, .slices = 4}));
    } made;
    const xlsim::Track track = xlsim::h264Track(made.h264);
    const std::vector<size_t> keys = {0, 25};
    ASSERT_TRUE(track.units[keys[0]].key && track.units[keys[1]].key);
    // The largest payload at which the second key frame takes 53 packets. The encoder's output varies a little
    // from run to run, and its four slices fragment together, so the count may step past 53: then the first
    // payload above it.
    size_t maxPayload = 1400;
    while (maxPayload > 200 && packetsOf(track.units[keys[1]], maxPayload) < 53)
        --maxPayload;
    ASSERT_GE(packetsOf(track.units[keys[1]], maxPayload), 53u);
    ASSERT_LE(packetsOf(track.units[keys[1]], maxPayload), 56u);
    xlsim::CameraOptions options = cameraOptions();
    options.maxPayload = maxPayload;
    options.aggregate = false;
    // The sixth packet of each key frame, 5 ms late: the 47 or more after it overtake it.
    options.faults.lateBy = std::chrono::milliseconds(5);
    uint64_t index = 0;
    for (size_t unit = 0; unit < track.units.size(); ++unit) {
        if (std::find(keys.begin(), keys.end(), unit) != keys.end())
            options.faults.late.push_back({0, index + 5});
        index += packetsOf(track.units[unit], maxPayload);
    }
    for (const uint8_t socketType : {1, 0}) {
        SCOPED_TRACE(socketType == 0 ? "tcp" : "udp");
        const PictureTimes times = playTimed(track, options, socketType);  // every picture whole
        ASSERT_EQ(times.got.size(), track.units.size());
        EXPECT_LT(times.got[keys[1]] - times.sent[keys[1]], std::chrono::milliseconds(100))
            << "the key frame leaves once its late packet has come";
    }
}

// An encoder in CBR mode puts filler data behind each picture's slices and marks its packet, the access unit's last
// (RFC 6184, 5.1): each picture leaves at that marker, the one before a pause of the video (the sound going on)
// too, and so does the last picture of the stream.
TEST(ExpRtspClientPeer, APictureLeavesAtTheMarkerOnItsTrailingFiller) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::TemporaryFolder folder;
    const xlsim::Track sound =
        xlsim::g711Track(xlsim::Codec::pcma, xlsim::readFile(xlsim::makeG711(folder.path(), xlsim::Codec::pcma, 5)));
    // Five pictures a second: a picture that waited for the next would be 200 ms late.
    xlsim::Track track = xlsim::h264Track(content().h264, 5);
    track.units.resize(8);
    for (xlsim::Unit& unit : track.units) {
        unit.nals.push_back({unit.bytes.size(), 301});
        unit.bytes.push_back(0x0C);  // filler data (H.264, 7.3.2.7), 0xFF bytes and the trailing bits
        unit.bytes.insert(unit.bytes.end(), 299, 0xFF);
        unit.bytes.push_back(0x80);
    }
    for (const uint8_t socketType : {1, 0}) {
        SCOPED_TRACE(socketType == 0 ? "tcp" : "udp");
        xlsim::CameraOptions options = cameraOptions();
        options.aggregate = false;  // the filler in a packet of its own, the marked one
        options.faults.pause = xlsim::TrackPause{.track = 0, .afterUnit = 3, .duration = std::chrono::seconds(2)};
        const PictureTimes times = playTimed(track, options, socketType, {sound});
        ASSERT_EQ(times.got.size(), track.units.size());
        // The first key frame may wait for the next time stamp, while the markers are not yet known.
        for (size_t i = 1; i < track.units.size(); ++i)
            EXPECT_LT(times.got[i] - times.sent[i], std::chrono::milliseconds(100)) << "picture " << i;
    }
}

// The server's end of the stream, told by RTCP BYE, ends it: the host gets its mark and the state, over UDP after
// the moment in which an encoder that starts over would go on under a new SSRC. So does the BYE of a server
// whose SETUP reply announces an SSRC that it never sends, once its stream has gone on under the one it sends.
TEST(ExpRtspClientPeer, AByeFromTheSourceEndsTheStreamAtOnce) {
    XL_REQUIRE_OWN_NETWORK();
    for (const bool announceOther : {false, true}) {
        for (const uint8_t socketType : {0, 1}) {
            SCOPED_TRACE(std::string(socketType == 0 ? "tcp" : "udp") +
                         (announceOther ? ", another SSRC announced" : ""));
            xlsim::CameraOptions options = cameraOptions();
            options.quirks.byeAtEnd = true;
            options.quirks.announceOtherSsrc = announceOther;
            xlsim::Track track = videoTrack(xlsim::Codec::h264);
            if (announceOther) {  // two seconds
                const std::vector<xlsim::Unit> once = track.units;
                track.units.insert(track.units.end(), once.begin(), once.end());
            }
            xlsim::RtspCamera camera(options);
            camera.addStream({.path = "/live", .tracks = {track}});
            camera.start();
            Host host;
            auto* client = new CExpRtspClient(device(socketType), "");
            client->attach(host.proc());
            ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
            // The content, and far less than the idle time-out after it.
            ASSERT_TRUE(waitFor([&] { return host.emptyCount() == 1; }, std::chrono::seconds(6)));
            int state = -1;
            client->getSessionState(state);
            EXPECT_EQ(state, CExpRtspClient::kTornDown);
            EXPECT_EQ(host.videoCount(), track.units.size());
            client->Close();
        }
    }
}

// RFC 2326, C.1.1: a base that is not an absolute rtsp URL gives way to the request's.
TEST(ExpRtspClientPeer, IgnoresAContentBaseWithoutAScheme) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::CameraOptions options = cameraOptions();
    options.loop = true;
    options.quirks.contentBase = "127.0.0.2:554/live/";
    xlsim::RtspCamera camera(options);
    camera.addStream({.path = "/live", .tracks = {videoTrack(xlsim::Codec::h264)}});
    camera.start();
    Host host;
    auto* client = new CExpRtspClient(device(), "");
    client->attach(host.proc());
    ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
    EXPECT_TRUE(waitFor([&] { return host.videoCount() >= 5; }));
    ASSERT_FALSE(requestsOf(camera, "SETUP").empty());
    EXPECT_EQ(requestsOf(camera, "SETUP")[0].uri, camera.url("/live") + "/trackID=0");
    client->Close();
}

// User information in a URL never goes out in a request line; it serves as the credentials where the record
// has none, and gives way to the record's where it has some. A password in the path stays where the brand put it.
TEST(ExpRtspClientPeer, KeepsUserInformationOutOfRequestLines) {
    XL_REQUIRE_OWN_NETWORK();
    struct Case {
        const char* name;
        bool recordHasCredentials;
        const char* url;
    };
    const Case cases[] = {
        {"the URL's credentials", false, "rtsp://admin:pa%3Ass%20w0rd@127.0.0.2/live;pwd=x"},
        {"the record's credentials", true, "rtsp://someone:wrong@127.0.0.2/live;pwd=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xlsim::CameraOptions options = cameraOptions();
        options.loop = true;
        xlsim::RtspCamera camera(options);
        camera.addStream({.path = "/live;pwd=x", .tracks = {videoTrack(xlsim::Codec::h264)}});
        camera.start();
        ServerInfo info = device();
        if (!c.recordHasCredentials)
            info.userName.clear(), info.password.clear();
        Host host;
        auto* client = new CExpRtspClient(info, "");
        client->attach(host.proc());
        ASSERT_TRUE(client->startRtspClient(c.url, 0));
        EXPECT_TRUE(waitFor([&] { return host.videoCount() >= 5; }));
        client->Close();
        ASSERT_TRUE(waitFor([&] { return !requestsOf(camera, "TEARDOWN").empty(); }));
        for (const xlsim::RequestRecord& r : camera.requests()) {
            EXPECT_EQ(r.uri.find('@'), std::string::npos) << r.method << " " << r.uri;
            EXPECT_EQ(r.uri.rfind("rtsp://127.0.0.2/live;pwd=x", 0), 0u) << r.method << " " << r.uri;
        }
    }
}

// A sender of RTP that is not the stream's: another host, or another port of the camera's own address with
// another SSRC. It sends key-frame-looking packets, or RTCP BYE, to the client's port for as long as it runs.
class Intruder {
public:
    Intruder(const char* from, uint16_t to, uint32_t ssrc, bool bye = false) : m_ssrc(ssrc), m_to(to), m_bye(bye) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        m_thread = std::thread([this] { run(); });
    }
    ~Intruder() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    uint64_t sent() const { return m_sent; }

private:
    void run() {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_to);
        ::inet_pton(AF_INET, kAddress, &to.sin_addr);
        for (uint32_t i = 0; !m_stop; ++i) {
            // An IDR slice of its own, marked, under sequence numbers and times of every kind.
            Bytes packet = {0x80,
                            0x80 | 96,
                            static_cast<uint8_t>(i >> 8),
                            static_cast<uint8_t>(i),
                            static_cast<uint8_t>(i >> 4),
                            0,
                            0,
                            0,
                            static_cast<uint8_t>(m_ssrc >> 24),
                            static_cast<uint8_t>(m_ssrc >> 16),
                            static_cast<uint8_t>(m_ssrc >> 8),
                            static_cast<uint8_t>(m_ssrc),
                            0x65,
                            0x88};
            packet.resize(200, 0xAB);
            if (m_bye)
                packet = {0x81, 203, 0, 1, packet[8], packet[9], packet[10], packet[11]};
            ::sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ++m_sent;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

    int m_fd = -1;
    uint32_t m_ssrc;
    uint16_t m_to;
    bool m_bye;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

uint16_t clientRtpPort(const xlsim::RtspCamera& camera) {
    const std::string transport = requestsOf(camera, "SETUP").at(0).header("Transport");
    const size_t at = transport.find("client_port=");
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(transport.substr(at + 12)));
}

// A client of `camera`'s "/live" over UDP for `host`, started, and the local RTP port its SETUP asked for (0
// when none came). The caller closes the client.
std::pair<CExpRtspClient*, uint16_t> startOverUdp(const xlsim::RtspCamera& camera, Host& host) {
    auto* client = new CExpRtspClient(device(1), "");
    client->attach(host.proc());
    if (!client->startRtspClient(camera.url("/live").c_str(), 0) ||
        !waitFor([&] { return !requestsOf(camera, "SETUP").empty(); }))
        return {client, 0};
    return {client, clientRtpPort(camera)};
}

TEST(ExpRtspClientPeer, TakesUdpMediaOnlyFromTheStreamsSource) {
    XL_REQUIRE_OWN_NETWORK();
    for (const bool otherPort : {false, true}) {
        SCOPED_TRACE(otherPort ? "a camera that sends from another port" : "a camera that sends from its own");
        xlsim::CameraOptions options = cameraOptions();
        options.quirks.byeAtEnd = true;
        options.quirks.sendFromOtherPort = otherPort;
        const xlsim::Track track = videoTrack(xlsim::Codec::h264);
        xlsim::RtspCamera camera(options);
        camera.addStream({.path = "/live", .tracks = {track}});
        camera.start();
        Host host;
        const uint64_t drops = udpReceiveDrops();
        CExpRtspClient* client = nullptr;
        uint16_t port = 0;
        std::tie(client, port) = startOverUdp(camera, host);
        ASSERT_NE(port, 0);
        bool ended = false;
        {
            Intruder stranger("127.0.0.3", port, 0x11111111);
            // Nor may anyone else's BYE end the stream.
            Intruder strangersBye("127.0.0.3", static_cast<uint16_t>(port + 1), 0x11111111, true);
            // Before the stream's first packet, a sender from the camera's own address cannot be told from a
            // camera whose reply announces an SSRC it never sends; once the stream has begun, it can.
            ASSERT_TRUE(waitFor([&] { return host.videoCount() >= 1; }));
            Intruder neighbour(kAddress, port, 0x22222222);
            Intruder neighboursBye(kAddress, static_cast<uint16_t>(port + 1), 0x22222222, true);
            ended = waitFor([&] { return host.emptyCount() == 1; }, std::chrono::seconds(10));
            EXPECT_GT(stranger.sent() + neighbour.sent(), 1000u);
        }
        // A loaded machine may let the flood overrun the client's receive buffer, and the camera's own
        // datagrams are then lost with the strangers'.
        expectThePicturesThatCame(host, track, drops, ended);
        client->Close();
    }
}

// Lines of the log, whichever day's file holds them, that hold `text`.
size_t logLinesWith(const std::string& text) {
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(RPC::logFolder(), error)) {
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);)
            count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// An encoder that starts over (after a change of its settings) goes on from the same address and port under a
// new SSRC, with new sequence numbers and time stamps, and the content again from a key frame: the host gets
// every picture before and after, the change is logged once, and neither a sender on the camera's address nor
// a stranger gets in meanwhile.
TEST(ExpRtspClientPeer, FollowsAnEncoderThatStartsOver) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::TemporaryFolder logs;
    RPC::Testing::setLogBaseFolder(logs.path().string());
    constexpr uint64_t kRestartAfter = 10;
    struct Case {
        const char* name;
        bool byeFirst;
        bool intruders;
    };
    const Case cases[] = {
        {"a new SSRC on its own", false, false},
        {"a BYE of the old SSRC first", true, false},
        {"beside a sender on the camera's address and a stranger", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xlsim::CameraOptions options = cameraOptions();
        options.quirks.byeAtEnd = true;
        options.faults.restartAfter = kRestartAfter;
        options.faults.byeAtRestart = c.byeFirst;
        const xlsim::Track track = videoTrack(xlsim::Codec::h264);
        xlsim::RtspCamera camera(options);
        camera.addStream({.path = "/live", .tracks = {track}});
        camera.start();
        // What the host should get: the first pictures, then the content again from its start.
        xlsim::Track played = track;
        played.units.assign(track.units.begin(), track.units.begin() + kRestartAfter);
        played.units.insert(played.units.end(), track.units.begin(), track.units.end());

        const size_t changesBefore = logLinesWith("goes on under SSRC");
        Host host;
        const uint64_t drops = udpReceiveDrops();
        CExpRtspClient* client = nullptr;
        uint16_t port = 0;
        std::tie(client, port) = startOverUdp(camera, host);
        ASSERT_NE(port, 0);
        bool ended = false;
        {
            std::vector<std::unique_ptr<Intruder>> intruders;
            if (c.intruders) {
                ASSERT_TRUE(waitFor([&] { return host.videoCount() >= 1; }));
                intruders.push_back(std::make_unique<Intruder>(kAddress, port, 0x22222222));
                intruders.push_back(std::make_unique<Intruder>("127.0.0.3", port, 0x11111111));
            }
            ended = waitFor([&] { return host.emptyCount() == 1; }, std::chrono::seconds(10));
        }
        EXPECT_EQ(camera.stats().restarts, 1u);
        expectThePicturesThatCame(host, played, drops, ended);
        // The stream's time goes on across the restart, a picture every 40 ms.
        std::vector<CMediaFrame> video;
        for (const CMediaFrame& frame : host.frames())
            if (frame.valid() && frame.getType() != 'A')
                video.push_back(frame);
        for (size_t i = 1; i < video.size() && udpReceiveDrops() == drops; ++i)
            EXPECT_EQ(video[i].getTimeStamp(), video[i - 1].getTimeStamp() + 40) << "picture " << i;
        EXPECT_EQ(logLinesWith("goes on under SSRC") - changesBefore, 1u);
        client->Close();
    }
}

// G.711 sound in 40 ms packets beside the picture, over UDP, with one packet lost: the packets behind the loss
// wait for it only a short time, not for the fifteen more that would fill the window (600 ms).
TEST(ExpRtspClientPeer, PacketsBehindALossWaitOnlyAShortTime) {
    XL_REQUIRE_OWN_NETWORK();
    constexpr size_t kLost = 12;
    xlsim::TemporaryFolder folder;
    const Bytes samples = xlsim::readFile(xlsim::makeG711(folder.path(), xlsim::Codec::pcma, 2));
    xlsim::Track sound = xlsim::g711Track(xlsim::Codec::pcma, samples);
    // Two 20 ms packets' samples in each.
    xlsim::Track slow = sound;
    slow.units.clear();
    slow.unitsPerSecond = 25;
    for (size_t i = 0; i + 1 < sound.units.size(); i += 2) {
        xlsim::Unit unit = sound.units[i];
        unit.bytes.insert(unit.bytes.end(), sound.units[i + 1].bytes.begin(), sound.units[i + 1].bytes.end());
        slow.units.push_back(std::move(unit));
    }
    xlsim::CameraOptions options = cameraOptions();
    options.loop = true;
    options.faults.lose = {{1, kLost}};
    xlsim::RtspCamera camera(options);
    camera.addStream({.path = "/live", .tracks = {videoTrack(xlsim::Codec::h264), slow}});
    camera.start();

    Host host;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;  // of each piece of sound
    host.hook = [&](const CMediaFrame& frame) {
        if (frame.valid() && frame.getType() == 'A') {
            std::lock_guard lock(mutex);
            arrivals.push_back(std::chrono::steady_clock::now());
        }
    };
    auto* client = new CExpRtspClient(device(1), "");
    client->attach(host.proc());
    ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
    ASSERT_TRUE(waitFor([&] { return host.count('A') >= kLost + 20; }));
    client->Close();
    std::lock_guard lock(mutex);
    // The piece before the loss and the one after it left the camera 80 ms apart.
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[kLost] - arrivals[kLost - 1]);
    EXPECT_LT(gap.count(), 300) << "the packet behind the loss waited for the window";
    EXPECT_EQ(camera.stats().packetsLost, 1u);
}

// A server sends its BYE right behind its last packets. A client that has fallen behind finds them waiting
// together, the packets behind strangers' in the RTP socket and the BYE in the RTCP socket, and must read the
// packets before the BYE ends the stream. Here the host's callback holds the loop up near the end until the
// camera has said BYE, while strangers fill the RTP socket.
TEST(ExpRtspClientPeer, ReadsTheLastPacketsBeforeTheByeBehindThem) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::CameraOptions options = cameraOptions();
    options.quirks.byeAtEnd = true;
    const xlsim::Track track = videoTrack(xlsim::Codec::h264);
    xlsim::RtspCamera camera(options);
    camera.addStream({.path = "/live", .tracks = {track}});
    camera.start();
    Host host;
    std::atomic<bool> heldUp{false};
    host.hook = [&](const CMediaFrame& frame) {
        if (frame.valid() && host.videoCount() == track.units.size() - 2 && !heldUp.exchange(true))
            waitFor([&] { return camera.stats().byesSent > 0; });
    };
    const uint64_t drops = udpReceiveDrops();
    CExpRtspClient* client = nullptr;
    uint16_t port = 0;
    std::tie(client, port) = startOverUdp(camera, host);
    ASSERT_NE(port, 0);
    bool ended = false;
    {
        Intruder stranger("127.0.0.3", port, 0x11111111);
        Intruder another("127.0.0.4", port, 0x33333333);
        ended = waitFor([&] { return host.emptyCount() == 1; }, std::chrono::seconds(10));
    }
    EXPECT_TRUE(heldUp);
    expectThePicturesThatCame(host, track, drops, ended);
    client->Close();
}

// At 5 % loss over UDP a recorder keeps what it can decode: the pictures that lost packets reach the host with
// the NAL units that came whole, never a torn one, and key pictures stay key pictures.
TEST(ExpRtspClientPeer, KeepsTheWholeNalUnitsOfPicturesThatLostPackets) {
    XL_REQUIRE_OWN_NETWORK();
    // 720p at 2 Mbit/s, eight slices to a picture, a key frame a second.
    static const Bytes hd = xlsim::readFile(xlsim::makeH264(
        content().folder.path(), {.width = 1280, .height = 720, .seconds = 4, .kilobitsPerSecond = 2000, .slices = 8}));
    const xlsim::Track track = xlsim::h264Track(hd);
    xlsim::CameraOptions options = cameraOptions();
    options.faults.lossRate = 0.05;
    options.quirks.byeAtEnd = true;
    xlsim::RtspCamera camera(options);
    camera.addStream({.path = "/live", .tracks = {track}});
    camera.start();
    Host host;
    auto* client = new CExpRtspClient(device(1), "");
    client->attach(host.proc());
    const uint64_t drops = udpReceiveDrops();
    ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
    ASSERT_TRUE(waitFor([&] { return host.emptyCount() == 1; }, std::chrono::seconds(15)));
    client->Close();
    EXPECT_GT(camera.stats().packetsLost, 20u);

    size_t next = 0, keys = 0, partial = 0, units = 0;
    for (const CMediaFrame& frame : host.frames()) {
        if (!frame.valid() || frame.getType() == 'A')
            continue;
        const auto qlav = readQlav(frame);
        ASSERT_TRUE(qlav) << "not a whole frame of the private format";
        const std::vector<Bytes> got = nalUnitsOf(qlav->payload);
        // The unit sent that holds every NAL unit of the picture, from the one after the last picture on.
        while (next < track.units.size() && !madeOf(got, track.units[next], track))
            ++next;
        ASSERT_LT(next, track.units.size()) << "a torn NAL unit, or a picture out of order";
        const bool idr = std::any_of(got.begin(), got.end(), [](const Bytes& nal) { return (nal[0] & 0x1F) == 5; });
        EXPECT_EQ(frame.getType() == 'I', idr) << "picture " << next;
        EXPECT_EQ(idr, track.units[next].key) << "picture " << next;
        keys += idr ? 1 : 0;
        partial += pictureOf(track, track.units[next]) != qlav->payload ? 1 : 0;
        units += got.size();
        ++next;
    }
    EXPECT_GE(keys, 3u) << "of four key frames";
    if (udpReceiveDrops() == drops) {
        EXPECT_GT(partial, 10u) << "pictures that lost packets reach the host";
        EXPECT_GT(units, track.units.size() * 8 * 80 / 100) << "the NAL units that came";
    }
}

}  // namespace
