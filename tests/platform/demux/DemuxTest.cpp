// The demultiplexer against streams that FFmpeg writes, fed as the protocol clients feed it, and against
// crafted streams for what FFmpeg does not write: camera-style program streams, damage and huge frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <json/json.h>

#include "platform/demux/Rivoparse.h"

using namespace Quelto::Rivoparse;
using Bytes = std::vector<uint8_t>;

namespace {

struct Frame {
    Bytes bytes;
    uint8_t type;
    uint64_t ms;
};

uint32_t adler32(const Bytes& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

std::string shell(const std::string& command, bool* ok = nullptr) {
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    if (ok)
        *ok = status == 0;
    return output;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A packet as FFmpeg's own parser cuts the stream: its size, checksum, key flag, and the PTS and file
// position of the PES packet that it took its time from. FFmpeg also makes up times for frames that begin
// in no PES of their own (no position then) and gives one PES's time to two frames (the same position).
struct Reference {
    size_t size;
    uint32_t adler;
    bool key;
    bool hasPts;
    uint64_t pts;
    std::string pos;
};

std::vector<Reference> probe(const std::string& file, const char* stream) {
    bool ok = false;
    const std::string json = shell(std::string("ffprobe -v error -select_streams ") + stream +
                                       " -show_packets -show_entries packet=pts,size,pos,flags,data_hash"
                                       " -show_data_hash adler32 -of json " +
                                       file,
                                   &ok);
    EXPECT_TRUE(ok) << "ffprobe failed on " << file;
    Json::Value root;
    std::istringstream in(json);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr));
    std::vector<Reference> packets;
    for (const Json::Value& p : root["packets"]) {
        const std::string hash = p["data_hash"].asString();
        packets.push_back({std::stoul(p["size"].asString()),
                           static_cast<uint32_t>(std::stoul(hash.substr(hash.find(':') + 1), nullptr, 16)),
                           p["flags"].asString().find('K') != std::string::npos, p.isMember("pts"),
                           p.isMember("pts") ? p["pts"].asUInt64() : 0, p["pos"].asString()});
    }
    return packets;
}

// Takes every ready frame, as the callers do after a 1000.
void drain(CRivoparse& parser, std::vector<Frame>& out) {
    CDefaultStreamFrame frame;
    while (parser.Output(frame) == 0) {
        out.push_back(
            {Bytes(frame.buffer(), frame.buffer() + frame.length()), frame.get_frame_type(), frame.get_time_stamp()});
        frame.release();
    }
}

// Program streams go through the synchroniser, as the GB28181 and HIKVISION receivers feed them.
std::vector<Frame> demuxProgram(const Bytes& stream, unsigned seed) {
    auto sync = CStreamSync::New(kProgramStream);
    auto parser = CRivoparse::New(kProgramStream, 8);
    std::vector<Frame> frames;
    std::mt19937 random(seed);
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min<size_t>(stream.size() - at, 1 + random() % 5000);
        sync->Input(stream.data() + at, n);
        at += n;
        CRefStreamFrame packet;
        while (sync->Output(packet)) {
            if (packet.get_stream_type() != kMediaPacket)
                continue;
            if (parser->Input(packet) == kFrameReady)
                drain(*parser, frames);
        }
    }
    return frames;
}

// Transport streams go straight to the parser, in chunks cut anywhere.
std::vector<Frame> demuxTransport(const Bytes& stream, unsigned seed) {
    auto parser = CRivoparse::New(kTransportStream, 8);
    std::vector<Frame> frames;
    std::mt19937 random(seed);
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min<size_t>(stream.size() - at, 1 + random() % 3000);
        if (parser->Input(stream.data() + at, n) == kFrameReady)
            drain(*parser, frames);
        at += n;
    }
    return frames;
}

std::vector<Frame> ofType(const std::vector<Frame>& frames, bool audio) {
    std::vector<Frame> out;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(out),
                 [audio](const Frame& f) { return (f.type == 'A') == audio; });
    return out;
}

Bytes joined(const std::vector<Frame>& frames) {
    Bytes out;
    for (const Frame& f : frames)
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
    return out;
}

// A file of this test process's own, since test cases run side by side.
std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "/demux-" + std::to_string(getpid()) + "-" + name;
}

bool haveFfmpeg() {
    bool ok = false;
    shell("ffmpeg -version", &ok);
    return ok;
}

struct Source {
    const char* name;
    const char* video;   // encoder options
    const char* format;  // container
    bool program;
    const char* elementary;  // raw format of the audio, when there is audio
};

class FfmpegStreams : public ::testing::TestWithParam<Source> {};

}  // namespace

TEST_P(FfmpegStreams, FramesEqualWhatFfmpegReads) {
    ASSERT_TRUE(haveFfmpeg()) << "ffmpeg is needed (scripts/deps.sh installs it)";
    const Source& s = GetParam();
    const std::string file = scratch(std::string("source.") + s.format);
    const std::string audio = s.elementary ? " -f lavfi -i sine=frequency=440:sample_rate=48000 -c:a mp2" : "";
    bool ok = false;
    shell("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=25" + std::string(audio) + " -t 4 " + s.video +
              " -f " + s.format + " " + file,
          &ok);
    ASSERT_TRUE(ok) << "ffmpeg could not write the " << s.name;
    const Bytes stream = readFile(file);
    const auto reference = probe(file, "v");
    ASSERT_GT(reference.size(), 50u);
    const std::string es = scratch("audio.es");
    if (s.elementary) {
        shell("ffmpeg -y -v error -i " + file + " -map 0:a -c copy -f " + s.elementary + " " + es, &ok);
        ASSERT_TRUE(ok);
    }
    const Bytes expectedAudio = readFile(es);
    std::remove(file.c_str());
    std::remove(es.c_str());

    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("chunk seed " + std::to_string(seed));
        const auto all = s.program ? demuxProgram(stream, seed) : demuxTransport(stream, seed);
        const auto video = ofType(all, false);
        // FFmpeg writes no end code, so the last frame waits for a start code that never comes.
        ASSERT_EQ(video.size(), reference.size() - 1);
        size_t bFrames = 0, timed = 0;
        for (size_t i = 0; i < video.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            ASSERT_EQ(video[i].bytes.size(), reference[i].size);
            ASSERT_EQ(adler32(video[i].bytes), reference[i].adler);
            EXPECT_EQ(video[i].type == 'I', reference[i].key) << "type " << video[i].type;
            EXPECT_NE(video[i].type, 'U');
            const auto& r = reference;
            if (r[i].hasPts && !r[i].pos.empty() && (i == 0 || r[i - 1].pos != r[i].pos) &&
                (i + 1 == r.size() || r[i + 1].pos != r[i].pos)) {
                EXPECT_EQ(video[i].ms, reference[i].pts / 90);
                ++timed;
            }
            bFrames += video[i].type == 'B';
        }
        EXPECT_GT(bFrames, 0u) << "the encoder was asked for B frames";
        EXPECT_GT(timed, video.size() / 8) << "too few frames with a time of their own to compare";
        if (s.elementary) {
            const Bytes& expected = expectedAudio;
            const Bytes got = joined(ofType(all, true));
            ASSERT_FALSE(got.empty());
            // The last audio packet waits for the next, like the last picture.
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(),
                                   expected.begin() + static_cast<ptrdiff_t>(std::min(got.size(), expected.size()))));
            EXPECT_GT(got.size() + 4096, expected.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Demux, FfmpegStreams,
    ::testing::Values(
        Source{"H.264 in an MPEG-1 system stream (no stream map)", "-c:v libx264 -g 10 -bf 2", "mpeg", true, "mp2"},
        Source{"H.264 in an MPEG-2 program stream", "-c:v libx264 -g 12 -bf 3", "vob", true, nullptr},
        Source{"MPEG-2 video in a program stream", "-c:v mpeg2video -g 12 -bf 2 -b:v 800k", "vob", true, "mp2"},
        Source{"H.264 in a transport stream", "-c:v libx264 -g 10 -bf 2", "mpegts", false, "mp2"},
        Source{"MPEG-4 in a transport stream", "-c:v mpeg4 -g 12 -bf 1", "mpegts", false, nullptr}),
    [](const auto& param) {
        std::string name = param.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

namespace {

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Program-stream pieces as cameras write them (ISO/IEC 13818-1 2.5.3), with PES packets of video and
// G.711 audio, a stream map on key frames, and private data that has to be skipped.
Bytes packHeader() { return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8}; }

Bytes streamMap() {
    Bytes map = {0, 0, 1, 0xBC, 0, 18, 0xE0, 0xFF, 0, 0, 0, 8, 0x1B, 0xE0, 0, 0, 0x90, 0xC0, 0, 0};
    return map + Bytes{0x11, 0x22, 0x33, 0x44};  // CRC, not checked
}

Bytes pes(uint8_t id, const Bytes& payload, std::optional<uint64_t> pts) {
    const size_t header = pts ? 5 : 0;
    const size_t length = 3 + header + payload.size();
    Bytes p = {0,
               0,
               1,
               id,
               static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>(length),
               0x80,
               static_cast<uint8_t>(pts ? 0x80 : 0),
               static_cast<uint8_t>(header)};
    if (pts) {
        const uint64_t t = *pts;
        p.insert(p.end(), {static_cast<uint8_t>(0x21 | ((t >> 29) & 0x0E)), static_cast<uint8_t>(t >> 22),
                           static_cast<uint8_t>(((t >> 14) & 0xFE) | 1), static_cast<uint8_t>(t >> 7),
                           static_cast<uint8_t>((t << 1) | 1)});
    }
    return p + payload;
}

// One frame in as many PES packets as it needs, the time on the first.
Bytes videoPes(const Bytes& frame, uint64_t pts) {
    Bytes out;
    for (size_t at = 0; at < frame.size(); at += 60000) {
        const Bytes part(frame.begin() + static_cast<ptrdiff_t>(at),
                         frame.begin() + static_cast<ptrdiff_t>(std::min(frame.size(), at + 60000)));
        out = out + pes(0xE0, part, at == 0 ? std::optional<uint64_t>(pts) : std::nullopt);
    }
    return out;
}

Bytes h264Frame(bool key, size_t size) {
    Bytes f = key ? Bytes{0, 0, 0, 1, 0x67, 0x42, 0,    0x28, 0xDA, 1, 0xE0, 8, 0x9F, 0x95,
                          0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80, 0,    0, 0,    1, 0x65, 0x88}
                  : Bytes{0, 0, 0, 1, 0x41, 0x9A};
    f.resize(std::max(size, f.size()), 0x55);
    return f;
}

// A GB/T 28181 receiver's flow: one time stamp's bytes at a time through the synchroniser, the packets
// grouped by stream id, each group to the parser, and the output taken after each group.
class CameraStream {
public:
    std::vector<Frame> unit(const Bytes& bytes) {
        sync->Input(bytes.data(), bytes.size());
        std::map<uint8_t, std::vector<CRefStreamFrame>> groups;
        for (CRefStreamFrame packet; sync->Output(packet);)
            if (packet.get_stream_type() == kMediaPacket)
                groups[packet.buffer()[3]].push_back(packet);
        std::vector<Frame> frames;
        for (auto& [id, packets] : groups) {
            for (const auto& packet : packets)
                parser->Input(packet);
            drain(*parser, frames);
        }
        return frames;
    }
    // The same, with the frames taken as the receiver takes them: as media frames for the host.
    std::vector<CMediaFrameStreamFrame> handedOn(const Bytes& bytes) {
        sync->Input(bytes.data(), bytes.size());
        std::map<uint8_t, std::vector<CRefStreamFrame>> groups;
        for (CRefStreamFrame packet; sync->Output(packet);)
            if (packet.get_stream_type() == kMediaPacket)
                groups[packet.buffer()[3]].push_back(packet);
        std::vector<CMediaFrameStreamFrame> frames;
        for (auto& [id, packets] : groups) {
            for (const auto& packet : packets)
                parser->Input(packet);
            for (CMediaFrameStreamFrame frame; parser->Output(frame) == 0; frame = {})
                frames.push_back(frame);
        }
        return frames;
    }
    std::unique_ptr<CStreamSync> sync = CStreamSync::New(kProgramStream);
    std::unique_ptr<CRivoparse> parser = CRivoparse::New(kProgramStream, 8);
};

}  // namespace

TEST(CameraProgramStream, EachFrameLeavesWithItsOwnPackets) {
    CameraStream camera;
    const Bytes iFrame = h264Frame(true, 700 * 1024);  // beyond the old 512 KiB, in twelve PES packets
    const Bytes pFrame = h264Frame(false, 3000);
    const Bytes audio(320, 0xD5);
    const Bytes privateData = pes(0xBD, Bytes(100, 0x01), std::nullopt);

    auto frames = camera.unit(packHeader() + streamMap() + videoPes(iFrame, 90000) + pes(0xC0, audio, 90000));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, 'A');
    EXPECT_EQ(frames[0].bytes, audio);
    EXPECT_EQ(frames[1].type, 'I');
    EXPECT_EQ(frames[1].bytes, iFrame) << "whole, in its unit, not a unit late";
    EXPECT_EQ(frames[1].ms, 1000u);

    frames =
        camera.unit(packHeader() + privateData + videoPes(pFrame, 93600) + pes(0xBE, Bytes(50, 0xFF), std::nullopt));
    ASSERT_EQ(frames.size(), 1u) << "private streams and padding are skipped";
    EXPECT_EQ(frames[0].type, 'P');
    EXPECT_EQ(frames[0].bytes, pFrame);
    EXPECT_EQ(frames[0].ms, 1040u);

    // A frame beyond any sane size is dropped whole, and the stream goes on.
    frames = camera.unit(packHeader() + videoPes(h264Frame(false, 9u << 20), 97200));
    EXPECT_TRUE(frames.empty());
    frames = camera.unit(packHeader() + videoPes(pFrame, 100800));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, pFrame);
    EXPECT_EQ(frames[0].ms, 1120u);
}

TEST(CameraProgramStream, OnePacketCanFinishSeveralFrames) {
    // Two frames in one PES packet: the parser answers 1000 once, and the caller takes both.
    auto parser = CRivoparse::New(kProgramStream, 8);
    const Bytes first = h264Frame(true, 200), second = h264Frame(false, 100), third = h264Frame(false, 100);
    parser->Input(Bytes(packHeader() + pes(0xE0, first + second, 9000)).data(),
                  packHeader().size() + first.size() + second.size() + 14);
    const Bytes next = pes(0xE0, third, 18000);
    EXPECT_EQ(parser->Input(next.data(), next.size()), kFrameReady);
    std::vector<Frame> frames;
    drain(*parser, frames);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes, first);
    EXPECT_EQ(frames[1].bytes, second);
    EXPECT_EQ(frames[1].type, 'P');
}

TEST(CameraProgramStream, AFrameTakesTheTimeOfThePacketItBeginsIn) {
    // A packet boundary inside a frame's four-byte start code "00 00 00 01". The time goes with the packet
    // that holds the frame's first byte, as FFmpeg's muxer writes it; a muxer that counts the frame from its
    // three-byte code "00 00 01" puts it on the next packet. Where the time would leave the packet no room
    // for the frame's first byte, FFmpeg's muxer writes none at all: the frame is then one frame time after
    // the one before, and so is the next one when it has no time either.
    enum class Time { onFirst, onSecond, nowhere };
    struct Case {
        size_t split;  // bytes of the start code in the first packet
        Time time;
        bool lastTimed = true;
    };
    for (const Case c : {Case{1, Time::onFirst}, Case{2, Time::onFirst}, Case{3, Time::onFirst},
                         Case{1, Time::onSecond}, Case{2, Time::nowhere}, Case{1, Time::nowhere, false}}) {
        const char* const where[] = {"on the first packet", "on the second", "on neither"};
        SCOPED_TRACE("split after " + std::to_string(c.split) + ", time " + where[static_cast<int>(c.time)] +
                     (c.lastTimed ? "" : ", nor on the next frame's"));
        const Bytes before = h264Frame(true, 2000), f0 = h264Frame(false, 3000), f1 = h264Frame(false, 2500),
                    f2 = h264Frame(false, 2000);
        const auto cut = [](const Bytes& b, size_t from, size_t to) {
            return Bytes(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(to));
        };
        const auto timeIf = [](bool on) { return on ? std::optional<uint64_t>(12600) : std::nullopt; };
        const Bytes stream =
            packHeader() + pes(0xE0, before, 5400) + pes(0xE0, cut(f0, 0, 1500), 9000) +
            pes(0xE0, cut(f0, 1500, f0.size()) + cut(f1, 0, c.split), timeIf(c.time == Time::onFirst)) +
            pes(0xE0, cut(f1, c.split, f1.size()), timeIf(c.time == Time::onSecond)) +
            pes(0xE0, f2, c.lastTimed ? std::optional<uint64_t>(16200) : std::nullopt) +
            pes(0xE0, h264Frame(false, 100), 19800);
        auto parser = CRivoparse::New(kProgramStream, 8);
        parser->Input(stream.data(), stream.size());
        std::vector<Frame> frames;
        drain(*parser, frames);
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_EQ(frames[0].bytes, before);
        EXPECT_EQ(frames[1].bytes, f0);
        EXPECT_EQ(frames[2].bytes, f1);
        EXPECT_EQ(frames[3].bytes, f2);
        EXPECT_EQ(frames[0].ms, 60u);
        EXPECT_EQ(frames[1].ms, 100u);
        EXPECT_EQ(frames[2].ms, 140u) << "not the time of the frame before";
        EXPECT_EQ(frames[3].ms, 180u);
    }
}

TEST(DamagedStreams, FindTheirFootingAgainAndPassNoTornFrame) {
    ASSERT_TRUE(haveFfmpeg()) << "ffmpeg is needed (scripts/deps.sh installs it)";
    for (const char* format : {"vob", "mpegts"}) {
        SCOPED_TRACE(format);
        const std::string file = scratch(std::string("damaged.") + format);
        bool ok = false;
        shell("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 6 -c:v libx264 -qp 8 -g 15 -f " +
                  std::string(format) + " " + file,
              &ok);
        ASSERT_TRUE(ok);
        const auto reference = probe(file, "v");
        Bytes stream = readFile(file);
        std::remove(file.c_str());
        // Bytes lost at a third and at two thirds, as over a lossy link. (A program stream has no way to
        // tell bytes that were changed in place, so that is not tried.)
        for (size_t at : {stream.size() * 2 / 3, stream.size() / 3})
            stream.erase(stream.begin() + static_cast<ptrdiff_t>(at),
                         stream.begin() + static_cast<ptrdiff_t>(at + 3001));
        const bool program = std::string(format) == "vob";
        const auto frames = ofType(program ? demuxProgram(stream, 7) : demuxTransport(stream, 7), false);

        std::map<std::pair<size_t, uint32_t>, size_t> known;
        for (size_t i = 0; i < reference.size(); ++i)
            known[{reference[i].size, reference[i].adler}] = i;
        size_t last = 0;
        for (const Frame& f : frames) {
            const auto hit = known.find({f.bytes.size(), adler32(f.bytes)});
            ASSERT_NE(hit, known.end()) << "a frame that FFmpeg never wrote came out";
            EXPECT_GE(hit->second, last) << "frames out of order";
            last = hit->second;
        }
        EXPECT_GE(frames.size() + 20, reference.size()) << "more than the frames around the losses went";
        EXPECT_EQ(last, reference.size() - 2) << "the stream went on to its end";
    }
}

TEST(DamagedStreams, TransportStreamWithoutMapCutBlindly) {
    // Cut into 188-byte pieces from a byte that is no packet start, as a receiver that never looks for
    // the sync byte does, and without PAT and PMT.
    ASSERT_TRUE(haveFfmpeg()) << "ffmpeg is needed (scripts/deps.sh installs it)";
    const std::string file = scratch("nomap.ts");
    bool ok = false;
    shell("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 3 -c:v libx264 -g 10 -f mpegts " + file, &ok);
    ASSERT_TRUE(ok);
    const auto reference = probe(file, "v");
    const Bytes original = readFile(file);
    std::remove(file.c_str());
    Bytes stream;
    for (size_t at = 0; at + 188 <= original.size(); at += 188) {
        const unsigned pid = (original[at + 1] & 0x1F) << 8 | original[at + 2];
        if (pid != 0 && pid != 0x1000)
            stream.insert(stream.end(), original.begin() + static_cast<ptrdiff_t>(at),
                          original.begin() + static_cast<ptrdiff_t>(at + 188));
    }
    stream.erase(stream.begin(), stream.begin() + 100);  // the first packet is torn

    auto parser = CRivoparse::New(kTransportStream, 8);
    std::vector<Frame> frames;
    for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
        CDefaultStreamFrame packet;
        ASSERT_TRUE(packet.alloc(188));
        std::copy_n(stream.begin() + static_cast<ptrdiff_t>(at), 188, packet.buffer());
        if (parser->Input(packet) == kFrameReady)
            drain(*parser, frames);
    }
    // Only a torn first frame may be missing, and at the end the frame that the lost tail cuts and the
    // last, which nothing ends.
    ASSERT_FALSE(frames.empty());
    size_t skipped = 0;
    while (skipped < reference.size() && reference[skipped].adler != adler32(frames[0].bytes))
        ++skipped;
    ASSERT_LE(skipped, 1u);
    ASSERT_GE(frames.size() + skipped + 2, reference.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].bytes.size(), reference[i + skipped].size);
        EXPECT_EQ(adler32(frames[i].bytes), reference[i + skipped].adler);
    }
}

TEST(CameraProgramStream, FramesNobodyTakesAreBounded) {
    // A caller that never takes its frames keeps only the newest; the ones it finally takes are whole.
    auto parser = CRivoparse::New(kProgramStream, 8);
    std::vector<Bytes> sent;
    for (int i = 0; i < 500; ++i) {
        Bytes frame = h264Frame(i % 50 == 0, 1000 + i);
        frame.back() = static_cast<uint8_t>(i);
        sent.push_back(frame);
        const Bytes unit = packHeader() + pes(0xE0, frame, 9000 + 3600 * static_cast<uint64_t>(i));
        parser->Input(unit.data(), unit.size());
    }
    std::vector<Frame> frames;
    drain(*parser, frames);
    ASSERT_FALSE(frames.empty());
    EXPECT_LE(frames.size(), 64u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].bytes, sent[sent.size() - 1 - frames.size() + i]) << "frame " << i;
    }
}

TEST(CameraProgramStream, FramesHandedOnKeepTheirBytes) {
    // A frame that fills the parser's buffer goes to the host in that very buffer. Whatever comes after,
    // frames cut from the middle of a packet included, must not write into a frame that the host still holds.
    CameraStream camera;
    std::vector<CMediaFrameStreamFrame> held;
    std::vector<Bytes> pictures, sounds;
    for (int i = 0; i < 12; ++i) {
        const uint64_t pts = 9000 + 3600 * static_cast<uint64_t>(i);
        const Bytes sound(160 + static_cast<size_t>(i), static_cast<uint8_t>(0xD0 + i));
        Bytes picture = h264Frame(i % 4 == 0, 2000 + 30000 * static_cast<size_t>(i % 3));
        picture.back() = static_cast<uint8_t>(i);
        Bytes video;
        if (i % 5 == 2) {  // two pictures in one packet: the first is cut off by the second
            Bytes second = h264Frame(false, 900);
            second.back() = static_cast<uint8_t>(0x80 + i);
            video = pes(0xE0, picture + second, pts);
            pictures.push_back(picture);
            pictures.push_back(second);
        } else {
            video = videoPes(picture, pts);
            pictures.push_back(picture);
        }
        sounds.push_back(sound);
        for (auto& frame :
             camera.handedOn(packHeader() + (i % 4 == 0 ? streamMap() : Bytes{}) + pes(0xC0, sound, pts) + video))
            held.push_back(frame);
    }
    std::vector<Bytes> gotPictures, gotSounds;
    for (auto& frame : held) {
        const auto bytes = frame.getMediaFrame().bytes();
        (frame.get_frame_type() == 'A' ? gotSounds : gotPictures).emplace_back(bytes.begin(), bytes.end());
    }
    // Once a picture began inside a packet, each is ended by the next one, and the last is still gathered.
    ASSERT_EQ(gotSounds.size(), sounds.size());
    ASSERT_EQ(gotPictures.size(), pictures.size() - 1);
    for (size_t i = 0; i < sounds.size(); ++i)
        EXPECT_TRUE(gotSounds[i] == sounds[i]) << "sound " << i;
    for (size_t i = 0; i < gotPictures.size(); ++i)
        EXPECT_TRUE(gotPictures[i] == pictures[i])
            << "picture " << i << ": " << gotPictures[i].size() << " bytes of " << pictures[i].size();
}
