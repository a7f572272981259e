// The demultiplexer against streams that FFmpeg writes, fed as the protocol clients feed it, and against
// crafted streams for what FFmpeg does not write: camera-style program streams, damage and huge frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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
    const std::string file = ::testing::TempDir() + "/source." + s.format;
    const std::string audio = s.elementary ? " -f lavfi -i sine=frequency=440:sample_rate=48000 -c:a mp2" : "";
    bool ok = false;
    shell("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=25" + std::string(audio) + " -t 4 " + s.video +
              " -f " + s.format + " " + file,
          &ok);
    ASSERT_TRUE(ok) << "ffmpeg could not write the " << s.name;
    const Bytes stream = readFile(file);
    const auto reference = probe(file, "v");
    ASSERT_GT(reference.size(), 50u);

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
            const std::string es = ::testing::TempDir() + "/audio.es";
            shell("ffmpeg -y -v error -i " + file + " -map 0:a -c copy -f " + s.elementary + " " + es, &ok);
            ASSERT_TRUE(ok);
            const Bytes expected = readFile(es);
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
