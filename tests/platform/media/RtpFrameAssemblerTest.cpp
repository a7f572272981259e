#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include <unistd.h>

#include "TestBytes.h"
#include "platform/media/MediaTrack.h"
#include "platform/media/RtpFrameAssembler.h"

using namespace mediatest;
using namespace Quelto::Media;
using Quelto::Stream::CMediaFrame;

namespace {

// 1080p baseline SPS and a PPS, as the description carries them.
const Bytes kSps = hex("67 42 00 28 DA 01 E0 08 9F 95");
const Bytes kPps = hex("68 CE 38 80");
const Bytes kStart = {0, 0, 0, 1};

// A camera's tracks: H.264 with its parameter sets in the description, G.711 A-law, and metadata.
std::vector<MediaTrack> cameraTracks() {
    return {
        {.video = true,
         .payloadType = 96,
         .codecName = "H264",
         .codec = MediaCodec::h264,
         .clockRate = 90000,
         .parameterSets = cat({kStart, kSps, kStart, kPps})},
        {.video = false, .payloadType = 8, .codecName = "PCMA", .codec = MediaCodec::pcma, .clockRate = 8000},
        {.video = false, .payloadType = 107, .codecName = "vnd.onvif.metadata", .codec = MediaCodec::unknown},
    };
}

MediaTrack track(bool video, int payloadType, MediaCodec codec, uint32_t clock = 90000) {
    return {.video = video, .payloadType = payloadType, .codecName = "", .codec = codec, .clockRate = clock};
}

// An MPEG-4 video track whose SDP carries the configuration.
Bytes mpeg4Configuration() { return hex("000001B0F5 000001B5 09 00000100 00000120 0086C4 00 67 0C 28 10 51 8F"); }

MediaTrack mpeg4Track() {
    return {.video = true,
            .payloadType = 97,
            .codecName = "MP4V-ES",
            .codec = MediaCodec::mpeg4,
            .clockRate = 90000,
            .parameterSets = mpeg4Configuration()};
}

struct Qlav {
    Bytes head;  // head and blocks
    Bytes payload;
    uint8_t type() const { return head[4]; }
    uint8_t blockLength() const { return head[22]; }
};

// The payload's sum as the 0x88 block must carry it: little-endian words, a short last one padded with zeros.
uint32_t wordSum(const Bytes& payload) {
    uint32_t sum = 0;
    for (size_t i = 0; i < payload.size(); ++i)
        sum += uint32_t{payload[i]} << (8 * (i % 4));
    return sum;
}

// The checksum that the frame's 0x88 block carries, found by walking the blocks.
std::optional<uint32_t> carriedChecksum(const Qlav& q) {
    for (size_t at = 24; at < q.head.size();) {
        const uint8_t tag = q.head[at];
        if (tag == 0x88)
            return uint32_t{q.head[at + 1]} | uint32_t{q.head[at + 2]} << 8 | uint32_t{q.head[at + 3]} << 16 |
                   uint32_t{q.head[at + 4]} << 24;
        at += tag == 0x81 || tag == 0x83 ? 4 : 8;
    }
    return std::nullopt;
}

Qlav split(const CMediaFrame& frame) {
    const auto bytes = frame.bytes();
    Qlav q;
    const size_t headLength = 24 + bytes[22];
    q.head.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(headLength));
    q.payload.assign(bytes.begin() + static_cast<ptrdiff_t>(headLength), bytes.end() - 8);
    return q;
}

class Assembler : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(assembler.init(cameraTracks())); }
    // Feeds packets as the RTSP buffer does, one at a time, and gathers every finished frame.
    void feed(const std::vector<Bytes>& packets) {
        for (const Bytes& p : packets) {
            const int result = assembler.put(p, nowMs);
            ASSERT_GE(result, 0);
            take();
        }
    }
    // The clock goes on, and what waited behind a loss for that long goes on without it.
    void expireAfter(uint64_t ms) {
        nowMs += ms;
        assembler.expire(nowMs);
        take();
    }
    void take() {
        for (CMediaFrame f = assembler.get(); f.valid(); f = assembler.get())
            frames.push_back(f);
    }
    // The stream ends: the picture that its marker closed leaves.
    void end() {
        assembler.finish();
        for (CMediaFrame f = assembler.get(); f.valid(); f = assembler.get())
            frames.push_back(f);
    }
    RtpFrameAssembler assembler;
    std::vector<CMediaFrame> frames;
    uint64_t nowMs = 1000;
};

Bytes fuA(uint8_t nalHeader, bool start, bool end, const Bytes& part) {
    const uint8_t indicator = static_cast<uint8_t>((nalHeader & 0xE0) | 28);
    const uint8_t header = static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nalHeader & 0x1F));
    return cat({{indicator, header}, part});
}

Bytes stapA(std::initializer_list<Bytes> units) {
    Bytes out{0x18};
    for (const Bytes& u : units) {
        out.push_back(static_cast<uint8_t>(u.size() >> 8));
        out.push_back(static_cast<uint8_t>(u.size()));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

const Bytes kIdrSlice = hex("88 84 21 A0 B0 C0");  // first_mb_in_slice 0, then slice data
const Bytes kPSlice = hex("41 9A 02 03 04");

}  // namespace

TEST(MediaTrack, CodecNames) {
    EXPECT_EQ(mediaCodecOf("h264"), MediaCodec::h264);
    EXPECT_EQ(mediaCodecOf("MP4V-ES"), MediaCodec::mpeg4);
    EXPECT_EQ(mediaCodecOf("pcmu"), MediaCodec::pcmu);
    EXPECT_EQ(mediaCodecOf("H265"), MediaCodec::unknown);
}

TEST_F(Assembler, RestoresH264FramesAndPutsTheDescriptionsSetsInFrontOfKeyFrames) {
    const uint8_t idr = 0x65;
    feed({
        // An IDR slice in three fragments, without parameter sets in band.
        rtp(96, 100, 1000, false, fuA(idr, true, false, kIdrSlice)),
        rtp(96, 101, 1000, false, fuA(idr, false, false, hex("D1 D2 D3"))),
        rtp(96, 102, 1000, true, fuA(idr, false, true, hex("E1 E2"))),
        // A P slice, a single unit.
        rtp(96, 103, 4600, true, kPSlice),
        // Parameter sets in band in an aggregate, then the key frame's slice.
        rtp(96, 104, 8200, false, stapA({kSps, kPps})),
        // G.711 A-law audio between them.
        rtp(8, 7, 160, false, Bytes(160, 0xD5)),
        rtp(96, 105, 8200, true, cat({{idr}, kIdrSlice})),
    });
    end();
    ASSERT_EQ(frames.size(), 4u);

    const Qlav first = split(frames[0]);
    EXPECT_EQ(frames[0].getType(), 'I');
    EXPECT_EQ(first.type(), 0xFD);
    EXPECT_EQ(first.payload, cat({kStart, kSps, kStart, kPps, kStart, {idr}, kIdrSlice, hex("D1D2D3 E1E2")}))
        << "one unit with one start code, the description's sets in front";
    EXPECT_EQ(first.head[24], 0x82);
    EXPECT_EQ(first.head[28] | first.head[29] << 8, 1920);
    EXPECT_EQ(first.head[30] | first.head[31] << 8, 1080);
    EXPECT_EQ(Bytes(first.head.begin() + 32, first.head.begin() + 36), hex("81 32 02 19"));
    EXPECT_EQ(first.head[36], 0x88);
    EXPECT_EQ(frames[0].getTimeStamp(), 0u);
    EXPECT_EQ(frames[0].getSequence(), 0u);

    const Qlav second = split(frames[1]);
    EXPECT_EQ(frames[1].getType(), 'P');
    EXPECT_EQ(second.type(), 0xFC);
    EXPECT_EQ(second.blockLength(), 8);
    EXPECT_EQ(second.payload, cat({kStart, kPSlice}));
    EXPECT_EQ(frames[1].getTimeStamp(), 40u);
    EXPECT_EQ(frames[1].getSequence(), 1u);

    const Qlav audio = split(frames[2]);
    EXPECT_EQ(frames[2].getType(), 'A');
    EXPECT_EQ(audio.type(), 0xF0);
    EXPECT_EQ(Bytes(audio.head.begin() + 24, audio.head.begin() + 28), hex("83 01 0E 02")) << "A-law is code 14";
    EXPECT_EQ(audio.payload, Bytes(160, 0xD5));
    EXPECT_EQ(frames[2].getSequence(), 0u) << "audio counts its own frames";

    const Qlav third = split(frames[3]);
    EXPECT_EQ(frames[3].getType(), 'I');
    EXPECT_EQ(third.payload, cat({kStart, kSps, kStart, kPps, kStart, {idr}, kIdrSlice}))
        << "each unit of the aggregate with its own start code, nothing added";
    EXPECT_EQ(frames[3].getTimeStamp(), 80u);

    // The checksum is summed while the bytes are gathered; the key frame whose sets went in front afterwards
    // must carry the sum of what it finally holds.
    for (const CMediaFrame& frame : frames) {
        const Qlav q = split(frame);
        EXPECT_EQ(carriedChecksum(q), wordSum(q.payload)) << frame.getType() << " " << frame.getSequence();
    }
}

TEST_F(Assembler, DropsAFrameWithAHoleAndGoesOn) {
    feed({
        rtp(96, 10, 1000, false, fuA(0x65, true, false, kIdrSlice)),
        // 11 is lost; once the packets behind it have waited for their time, it counts so
        rtp(96, 12, 1000, true, fuA(0x65, false, true, hex("E1"))),
        rtp(96, 13, 4600, true, kPSlice),
    });
    for (uint16_t s = 14; s < 30; ++s)
        feed({rtp(96, s, 4600 + 3600u * (s - 13), true, kPSlice)});
    EXPECT_TRUE(frames.empty()) << "16 packets behind a loss still wait for it";
    expireAfter(RtpReorderer::kMaxWaitMs);
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames)
        EXPECT_EQ(f.getType(), 'P') << "the torn key frame never comes out";
    EXPECT_EQ(frames.front().getTimeStamp(), 40u);
    EXPECT_EQ(assembler.droppedFrames(), 1u);

    // A fragment whose start is missing, at the start of a frame: dropped as well.
    frames.clear();
    const uint16_t next = 30;
    feed({rtp(96, next, 200000, true, fuA(0x65, false, true, hex("E1"))), rtp(96, next + 1, 203600, true, kPSlice)});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(split(frames[0]).payload, cat({kStart, kPSlice}));
}

TEST_F(Assembler, PutsReorderedPacketsBackInOrder) {
    feed({
        rtp(96, 65534, 1000, false, fuA(0x65, true, false, kIdrSlice)),
        rtp(96, 0, 1000, false, fuA(0x65, false, false, hex("C1"))),  // sequence wraps too
        rtp(96, 65535, 1000, false, fuA(0x65, false, false, hex("B1"))), rtp(96, 2, 4600, true, kPSlice),
        rtp(96, 1, 1000, true, fuA(0x65, false, true, hex("D1"))),
        rtp(96, 1, 1000, true, fuA(0x65, false, true, hex("D1"))),  // a repeat is ignored
    });
    end();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(split(frames[0]).payload, cat({kStart, kSps, kStart, kPps, kStart, {0x65}, kIdrSlice, hex("B1 C1 D1")}));
    EXPECT_EQ(frames[1].getType(), 'P');
    EXPECT_EQ(assembler.droppedFrames(), 0u);
}

TEST_F(Assembler, FollowsASenderThatStartsItsNumberingOver) {
    feed({rtp(96, 40000, 1000, true, kPSlice), rtp(96, 40001, 4600, true, kPSlice)});
    feed({rtp(96, 7, 8200, true, kPSlice), rtp(96, 8, 11800, true, kPSlice)});           // far behind: a new start
    feed({rtp(96, 20000, 15400, true, kPSlice), rtp(96, 20001, 19000, true, kPSlice)});  // far ahead
    end();
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[5].getTimeStamp(), 200u);
}

// The time stamp delimits a picture: servers that mark every slice, or a stream's first packet, still give
// whole pictures; parameter sets at a time of their own go in front of the next picture; the description's
// sets fill in only what a key frame lacks; a camera whose time stamps stand still is cut at its pictures.
TEST(AssemblerTracks, TheTimeStampDelimitsAPicture) {
    const Bytes idr = cat({{0x65}, kIdrSlice});
    const Bytes secondSlice = hex("65 40 11 22");  // first_mb_in_slice 1
    const Bytes pSecondSlice = hex("41 40 33");
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        std::vector<Bytes> pictures;
        uint64_t dropped = 0;
    };
    const Case cases[] = {
        {"a marker on every slice",
         {rtp(96, 1, 1000, true, stapA({kSps, kPps})), rtp(96, 2, 1000, true, idr), rtp(96, 3, 1000, true, secondSlice),
          rtp(96, 4, 4600, true, kPSlice), rtp(96, 5, 4600, true, pSecondSlice)},
         {cat({kStart, kSps, kStart, kPps, kStart, idr, kStart, secondSlice}),
          cat({kStart, kPSlice, kStart, pSecondSlice})}},
        {"a marker on the first packet",
         {rtp(96, 1, 1000, true, fuA(0x65, true, false, kIdrSlice)),
          rtp(96, 2, 1000, true, fuA(0x65, false, true, hex("E1")))},
         {cat({kStart, kSps, kStart, kPps, kStart, idr, hex("E1")})}},
        {"parameter sets at a time of their own",
         {rtp(96, 1, 999, true, stapA({kSps, kPps})), rtp(96, 2, 1000, true, idr), rtp(96, 3, 4600, true, kPSlice)},
         {cat({kStart, kSps, kStart, kPps, kStart, idr}), cat({kStart, kPSlice})}},
        {"an SPS in band and the PPS only in the description",
         {rtp(96, 1, 1000, false, kSps), rtp(96, 2, 1000, true, idr)},
         {cat({kStart, kPps, kStart, kSps, kStart, idr})}},
        {"time stamps that stand still",
         {rtp(96, 1, 1000, true, idr), rtp(96, 2, 1000, true, kPSlice), rtp(96, 3, 1000, true, kPSlice)},
         {cat({kStart, kSps, kStart, kPps, kStart, idr}), cat({kStart, kPSlice}), cat({kStart, kPSlice})}},
        // Numbers that leap far ahead tell the loss once the next packet follows them.
        {"a loss after a whole picture",
         {rtp(96, 1, 1000, true, idr), rtp(96, 5000, 4600, true, kPSlice), rtp(96, 5001, 8200, true, kPSlice)},
         {cat({kStart, kSps, kStart, kPps, kStart, idr}), cat({kStart, kPSlice}), cat({kStart, kPSlice})}},
        // A picture that lost packets goes on with the units that came.
        {"a loss inside a picture",
         {rtp(96, 1, 1000, true, idr), rtp(96, 5000, 1000, true, secondSlice), rtp(96, 5001, 4600, true, kPSlice)},
         {cat({kStart, kSps, kStart, kPps, kStart, idr, kStart, secondSlice}), cat({kStart, kPSlice})}},
        // The end of the stream hands on what the window holds, as if the missing packet would never come.
        {"a loss before the last picture",
         {rtp(96, 1, 1000, true, idr), rtp(96, 3, 4600, true, kPSlice)},
         {cat({kStart, kSps, kStart, kPps, kStart, idr}), cat({kStart, kPSlice})}},
        // A server that has marked a slice with more to come may have lost a picture's last slice.
        {"a loss after a marked slice, from a server that marks every slice",
         {rtp(96, 1, 1000, true, idr), rtp(96, 2, 1000, true, secondSlice), rtp(96, 4, 4600, true, kPSlice),
          rtp(96, 5, 4600, true, pSecondSlice)},
         {cat({kStart, kSps, kStart, kPps, kStart, idr, kStart, secondSlice}),
          cat({kStart, kPSlice, kStart, pSecondSlice})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtpFrameAssembler assembler;
        ASSERT_TRUE(assembler.init(cameraTracks()));
        std::vector<CMediaFrame> frames;
        const auto take = [&] {
            for (CMediaFrame f = assembler.get(); f.valid(); f = assembler.get())
                frames.push_back(f);
        };
        for (const Bytes& p : c.packets) {
            assembler.put(p);
            take();
        }
        assembler.finish();
        take();
        ASSERT_EQ(frames.size(), c.pictures.size());
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(split(frames[i]).payload, c.pictures[i]) << i;
        EXPECT_EQ(frames.front().getType(), 'I');
        EXPECT_EQ(assembler.droppedFrames(), c.dropped);
    }
}

// A stream whose first key frame showed a marker only at its end: each picture leaves at its marker. One that
// lost packets keeps its whole NAL units, is typed as what it is, and never holds a torn unit.
TEST(AssemblerTracks, APictureLeavesAtItsMarkerAndKeepsTheUnitsThatCameWhole) {
    const Bytes idr = cat({{0x65}, kIdrSlice});
    const Bytes secondIdr = hex("65 40 11 22 33");  // first_mb_in_slice 1
    const Bytes pSecond = hex("41 40 33");
    struct Case {
        const char* name;
        std::vector<Bytes> packets;  // from sequence number 4 on, each gap a loss
        Bytes picture;
        char type;
    };
    const Case cases[] = {
        {"a fragment lost inside the first slice",
         {rtp(96, 4, 8200, false, fuA(0x65, true, false, kIdrSlice)),
          rtp(96, 6, 8200, false, fuA(0x65, false, true, hex("E1"))), rtp(96, 7, 8200, true, secondIdr)},
         cat({kStart, kSps, kStart, kPps, kStart, secondIdr}),
         'I'},
        {"the start of a fragmented unit lost",
         {rtp(96, 4, 8200, false, kPSlice), rtp(96, 6, 8200, false, fuA(0x41, false, false, hex("C1"))),
          rtp(96, 7, 8200, false, fuA(0x41, false, true, hex("D1"))), rtp(96, 8, 8200, true, pSecond)},
         cat({kStart, kPSlice, kStart, pSecond}),
         'P'},
        {"an aggregate cut short",
         {rtp(96, 4, 8200, true, cat({stapA({kPSlice}), hex("00 09 41")}))},
         cat({kStart, kPSlice}),
         'P'},
        {"every slice lost: the parameter sets go with the next picture, which is no key frame",
         {rtp(96, 4, 8200, false, stapA({kSps, kPps})), rtp(96, 6, 11800, true, kPSlice)},
         cat({kStart, kSps, kStart, kPps, kStart, kPSlice}),
         'P'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtpFrameAssembler assembler;
        ASSERT_TRUE(assembler.init(cameraTracks()));
        std::vector<CMediaFrame> frames;
        const uint64_t nowMs = 1000;
        const auto take = [&] {
            for (CMediaFrame f = assembler.get(); f.valid(); f = assembler.get())
                frames.push_back(f);
        };
        const auto put = [&](const Bytes& packet) {
            assembler.put(packet, nowMs);
            take();
        };
        put(rtp(96, 1, 1000, true, idr));
        put(rtp(96, 2, 4600, false, kPSlice));
        ASSERT_EQ(frames.size(), 1u) << "the first key frame waits for the next time stamp";
        put(rtp(96, 3, 4600, true, pSecond));
        ASSERT_EQ(frames.size(), 2u) << "then a picture leaves at its marker";
        frames.clear();
        for (const Bytes& p : c.packets)
            put(p);
        // The wait for what is missing tells the loss.
        for (uint16_t s = 20; s < 36; ++s)
            put(rtp(96, s, 100000 + 3600u * s, true, kPSlice));
        assembler.expire(nowMs + RtpReorderer::kMaxWaitMs);
        take();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(split(frames[0]).payload, c.picture);
        EXPECT_EQ(frames[0].getType(), c.type);
        EXPECT_GT(assembler.lostPackets(), 0u);
        EXPECT_EQ(assembler.droppedFrames(), 0u);
    }
}

// Where the time stamp ends pictures, a stream that pauses for a few frame intervals lets its last picture go;
// where the marker does, a picture without its marker waits for more.
TEST(AssemblerTracks, APausedStreamLetsAPictureGoThatOnlyTheNextTimeStampWouldEnd) {
    const Bytes idr = cat({{0x65}, kIdrSlice});
    for (const bool markerInside : {true, false}) {
        SCOPED_TRACE(markerInside ? "a server that marks every slice" : "a server that marks its pictures");
        RtpFrameAssembler assembler;
        ASSERT_TRUE(assembler.init(cameraTracks()));
        assembler.put(rtp(96, 1, 1000, markerInside, idr));
        assembler.put(rtp(96, 2, 1000, markerInside, hex("65 40 11")));
        assembler.put(rtp(96, 3, 4600, markerInside, kPSlice));
        while (assembler.get().valid()) {
        }
        EXPECT_FALSE(assembler.idle(60)) << "well within a few frame intervals";
        EXPECT_FALSE(assembler.idle(400)) << "a network stall, such as a TCP retransmission";
        EXPECT_EQ(assembler.idle(500), markerInside);
        EXPECT_EQ(assembler.get().valid(), markerInside);
    }
}

// Some servers mark a stream's first packet whatever it holds: a marker on parameter sets or SEI alone lies
// in front of a picture, not inside one, and leaves the server's markers to end its pictures.
TEST(AssemblerTracks, AStrayMarkerInFrontOfAPictureTeachesNothing) {
    const Bytes idr = cat({{0x65}, kIdrSlice});
    const Bytes sei = hex("06 05 01 AA 80");
    struct Case {
        const char* name;
        MediaTrack track;
        std::vector<Bytes> front;  // what comes in front of the key picture, the first packet marked
        Bytes key, next;           // the payloads of a key picture and of those after it
    };
    const std::vector<MediaTrack> h264 = cameraTracks();
    const int pt = h264[0].payloadType;
    const Case cases[] = {
        {"on the SPS", h264[0], {rtp(pt, 1, 1000, true, kSps), rtp(pt, 2, 1000, false, kPps)}, idr, kPSlice},
        {"on the parameter sets together", h264[0], {rtp(pt, 1, 1000, true, stapA({kSps, kPps}))}, idr, kPSlice},
        {"on SEI", h264[0], {rtp(pt, 1, 1000, true, sei)}, idr, kPSlice},
        {"on the MPEG-4 headers",
         mpeg4Track(),
         {rtp(97, 1, 1000, true, mpeg4Configuration())},
         hex("000001B6 10 AA BB"),
         hex("000001B6 50 CC")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtpFrameAssembler assembler;
        ASSERT_TRUE(assembler.init(std::vector{c.track}));
        for (const Bytes& packet : c.front)
            assembler.put(packet);
        const int type = c.track.payloadType;
        const uint16_t next = static_cast<uint16_t>(c.front.size() + 1);
        assembler.put(rtp(type, next, 1000, true, c.key));
        size_t out = 0;
        for (const auto& packet : {rtp(type, next + 1, 4600, true, c.next), rtp(type, next + 2, 8200, true, c.next)}) {
            assembler.put(packet);
            while (assembler.get().valid())
                ++out;
        }
        EXPECT_EQ(out, 3u) << "each picture at its marker, once the key frame has shown them";
    }
}

// H.264 puts filler data, end of sequence and end of stream after a picture's slices, in its access unit, and
// RFC 6184 marks the access unit's last packet: an encoder in CBR mode marks the filler's. That marker ends the
// picture, which leaves whole with what follows its slices.
TEST(AssemblerTracks, AMarkerOnWhatFollowsTheSlicesEndsThePicture) {
    const Bytes idr = cat({{0x65}, kIdrSlice});
    const Bytes filler = hex("0C FF FF FF 80");
    const Bytes endOfSequence = hex("0A");
    const Bytes endOfStream = hex("0B");
    struct Case {
        const char* name;
        std::vector<Bytes> trailer;  // the packets behind each picture's slice, the last one marked
        Bytes units;                 // what they add to the picture
    };
    const Case cases[] = {
        {"filler data", {filler}, cat({kStart, filler})},
        {"filler data in fragments",
         {fuA(0x0C, true, false, hex("FF FF")), fuA(0x0C, false, true, hex("FF 80"))},
         cat({kStart, filler})},
        {"filler data with the end of sequence",
         {stapA({filler, endOfSequence})},
         cat({kStart, filler, kStart, endOfSequence})},
        {"the end of the stream", {endOfStream}, cat({kStart, endOfStream})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtpFrameAssembler assembler;
        ASSERT_TRUE(assembler.init(cameraTracks()));
        uint16_t sequence = 1;
        std::vector<CMediaFrame> frames;
        const auto picture = [&](uint32_t timestamp, const Bytes& slice) {
            assembler.put(rtp(96, sequence++, timestamp, false, slice));
            for (size_t i = 0; i < c.trailer.size(); ++i)
                assembler.put(rtp(96, sequence++, timestamp, i + 1 == c.trailer.size(), c.trailer[i]));
            for (CMediaFrame f = assembler.get(); f.valid(); f = assembler.get())
                frames.push_back(f);
            return frames.size();
        };
        EXPECT_EQ(picture(1000, idr), 0u) << "the first key frame waits for the next time stamp";
        EXPECT_EQ(picture(4600, kPSlice), 2u) << "then each picture leaves at its marker";
        ASSERT_EQ(picture(8200, kPSlice), 3u);
        EXPECT_EQ(split(frames[0]).payload, cat({kStart, kSps, kStart, kPps, kStart, idr, c.units}));
        EXPECT_EQ(split(frames[2]).payload, cat({kStart, kPSlice, c.units}));
        EXPECT_EQ(assembler.finish(), false) << "nothing was left to the end";
    }
}

// A picture that has gone, at a pause or at a marker that turned out to lie inside it, is not followed by a
// frame of its rest, which is counted as damage: two frames of one time would be one picture torn in two, the
// second a key frame when the first was. A stall as long as a TCP retransmission is no pause. A picture whose
// marker a pause took, or whose last fragment, goes once the pause is long.
TEST(AssemblerTracks, WhatComesOfAPictureThatHasGoneIsNoPictureOfItsOwn) {
    const Bytes idr = cat({{0x65}, kIdrSlice});
    const Bytes secondIdr = hex("65 40 11 22 33");  // first_mb_in_slice 1
    const Bytes pSecond = hex("41 40 33");
    const Bytes fuStart = fuA(0x41, true, false, hex("40 C2"));  // of a second slice
    struct Case {
        const char* name;
        bool markEverySlice;         // of the first key frame, at 1000, whose two slices come first
        std::vector<Bytes> packets;  // from sequence number 3 on
        uint64_t pause;              // then a pause this long
        size_t outAtPause;           // pictures after the key frame that have gone by its end
        std::vector<Bytes> after;    // and what comes then
        std::vector<Bytes> pictures;
        uint64_t torn = 0;  // pictures whose rest came after they had gone
    };
    const Bytes p = cat({kStart, kPSlice});
    const Case cases[] = {
        {"a server that marks every slice stalls between two slices",
         true,
         {rtp(96, 3, 4600, true, kPSlice)},
         400,
         0,
         {rtp(96, 4, 4600, true, pSecond), rtp(96, 5, 8200, true, kPSlice), rtp(96, 6, 11800, true, kPSlice)},
         {cat({p, kStart, pSecond}), p}},
        {"a server that marks every slice pauses between two slices",
         true,
         {rtp(96, 3, 4600, true, kPSlice)},
         500,
         1,
         {rtp(96, 4, 4600, true, pSecond), rtp(96, 5, 8200, true, kPSlice), rtp(96, 6, 11800, true, kPSlice)},
         {p, p},
         1},
        {"a server that marks every slice, seen only after its first key frame",
         false,
         {rtp(96, 3, 4600, true, kPSlice), rtp(96, 4, 4600, true, pSecond), rtp(96, 5, 8200, true, kPSlice),
          rtp(96, 6, 11800, true, kPSlice)},
         0,
         2,
         {},
         {p, p},
         1},
        {"a marked server's picture without its marker, before a long pause",
         false,
         {rtp(96, 3, 4600, true, kPSlice), rtp(96, 4, 8200, false, kPSlice)},
         3000,
         2,
         {rtp(96, 5, 11800, true, kPSlice)},
         {p, p, p}},
        {"a marked server's picture without its last fragment, before a long pause",
         false,
         {rtp(96, 3, 4600, true, kPSlice), rtp(96, 4, 8200, false, kPSlice), rtp(96, 5, 8200, false, fuStart)},
         3000,
         2,
         {rtp(96, 6, 11800, true, kPSlice)},
         {p, p, p}},
        {"a server that marks every slice, its last fragment lost before a long pause",
         true,
         {rtp(96, 3, 4600, true, kPSlice), rtp(96, 4, 8200, true, kPSlice), rtp(96, 5, 8200, false, fuStart)},
         3000,
         2,
         {},
         {p, p}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtpFrameAssembler assembler;
        ASSERT_TRUE(assembler.init(cameraTracks()));
        std::vector<Bytes> pictures;
        const auto put = [&](const std::vector<Bytes>& packets) {
            for (const Bytes& packet : packets) {
                assembler.put(packet);
                for (CMediaFrame f = assembler.get(); f.valid(); f = assembler.get())
                    pictures.push_back(split(f).payload);
            }
        };
        put({rtp(96, 1, 1000, c.markEverySlice, idr), rtp(96, 2, 1000, true, secondIdr)});
        put(c.packets);
        if (c.pause > 0) {
            assembler.idle(c.pause);
            put({});
            for (CMediaFrame f = assembler.get(); f.valid(); f = assembler.get())
                pictures.push_back(split(f).payload);
        }
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(pictures.size() - 1, c.outAtPause) << "when the pause ends";
        put(c.after);
        pictures.erase(pictures.begin());  // the key frame
        EXPECT_EQ(pictures, c.pictures);
        EXPECT_EQ(assembler.tornPictures(), c.torn);
    }
}

// Whatever ends a picture, a unit whose last fragment has not come is left out of it: a marker on a fragment
// inside the unit, or the next time stamp from a server that never ended the unit.
TEST(AssemblerTracks, NoTornUnitGoesOutWhateverEndsItsPicture) {
    const Bytes idr = cat({{0x65}, kIdrSlice});
    const Bytes fuStart = fuA(0x41, true, false, hex("40 C2"));  // of a second slice
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "a marker on the fragment" : "the next time stamp");
        RtpFrameAssembler assembler;
        ASSERT_TRUE(assembler.init(cameraTracks()));
        std::vector<Bytes> pictures;
        for (const Bytes& packet : {rtp(96, 1, 1000, true, idr), rtp(96, 2, 4600, false, kPSlice),
                                    rtp(96, 3, 4600, marked, fuStart), rtp(96, 4, 8200, true, kPSlice)}) {
            assembler.put(packet);
            for (CMediaFrame f = assembler.get(); f.valid(); f = assembler.get())
                pictures.push_back(split(f).payload);
        }
        ASSERT_GE(pictures.size(), 2u);
        EXPECT_EQ(pictures[1], cat({kStart, kPSlice}));
    }
}

TEST_F(Assembler, MarkerlessCameraTimeStampWrapAndPadding) {
    // No marker bits: each frame leaves when the next time stamp arrives. The time stamp wraps.
    const uint32_t base = 0xFFFFF000u;
    feed({
        rtp(96, 1, base, false, kPSlice),
        rtp(96, 2, base + 3600, false, kPSlice, {.padding = 4}),
        rtp(96, 3, base + 7200, false, kPSlice),  // past 2^32
        rtp(96, 4, base + 10800, false, kPSlice),
    });
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].getTimeStamp(), 0u);
    EXPECT_EQ(frames[1].getTimeStamp(), 40u);
    EXPECT_EQ(frames[2].getTimeStamp(), 80u);
    EXPECT_EQ(split(frames[1]).payload, cat({kStart, kPSlice})) << "padding is not media";
}

TEST(AssemblerTracks, RefusesAStreamWithoutAUsableVideoTrack) {
    RtpFrameAssembler assembler;
    std::string why;
    MediaTrack h265 = track(true, 98, MediaCodec::unknown);
    h265.codecName = "H265";
    EXPECT_FALSE(assembler.init(std::vector{track(false, 8, MediaCodec::pcma, 8000), h265}, &why));
    EXPECT_EQ(why, "H265");
    EXPECT_FALSE(assembler.init(std::vector{track(false, 0, MediaCodec::pcmu, 8000)}, &why));
    EXPECT_EQ(assembler.put(rtp(96, 1, 1, true, kPSlice)), RtpFrameAssembler::kFailed);
}

TEST(AssemblerTracks, G711LawsHaveTheirOwnCodes) {
    RtpFrameAssembler assembler;
    ASSERT_TRUE(
        assembler.init(std::vector{track(true, 26, MediaCodec::jpeg), track(false, 0, MediaCodec::pcmu, 8000)}));
    ASSERT_EQ(assembler.put(rtp(0, 1, 0, false, Bytes(80, 0xFF))), RtpFrameAssembler::kFramesReady);
    const CMediaFrame frame = assembler.get();
    ASSERT_TRUE(frame.valid());
    EXPECT_EQ(split(frame).head[26], 10) << "mu-law is code 10";
}

TEST(AssemblerTracks, Mpeg4KeyFramesGetTheConfiguration) {
    const Bytes config = mpeg4Configuration();
    RtpFrameAssembler assembler;
    ASSERT_TRUE(assembler.init(std::vector{mpeg4Track()}));
    const Bytes iVop = hex("000001B6 10 AA BB");  // coding type 0
    const Bytes bVop = hex("000001B6 90 CC");     // coding type 2
    assembler.put(rtp(97, 1, 0, true, iVop));
    assembler.put(rtp(97, 2, 3600, true, bVop));
    assembler.finish();
    const CMediaFrame i = assembler.get();
    const CMediaFrame b = assembler.get();
    ASSERT_TRUE(i.valid() && b.valid());
    EXPECT_EQ(i.getType(), 'I');
    EXPECT_EQ(split(i).payload, cat({config, iVop}));
    EXPECT_EQ(split(i).head[34], 1) << "codec code 1 is MPEG-4";
    EXPECT_EQ(b.getType(), 'B');
    EXPECT_EQ(split(b).payload, bVop);
}

// GStreamer's payloader puts small VOPs together in one packet, under the time stamp of the first. Each leaves
// as a frame of its own, timed by its VOP header: this layer counts 25 ticks a second.
TEST(AssemblerTracks, Mpeg4VopsSharingAPacketLeaveOneByOne) {
    const Bytes config = mpeg4Configuration();
    RtpFrameAssembler assembler;
    ASSERT_TRUE(assembler.init(std::vector{mpeg4Track()}));
    // coding type, modulo_time_base, marker, a 5-bit vop_time_increment, marker
    const Bytes iAt0 = hex("000001B6 10 40 AA");    // I, 0
    const Bytes pAt1 = hex("000001B6 50 C0 BB");    // P, 1
    const Bytes pAt24 = hex("000001B6 5C 40 CC");   // P, 24
    const Bytes pNext0 = hex("000001B6 68 20 DD");  // P, a second on, 0
    assembler.put(rtp(97, 1, 0, true, cat({config, iAt0, pAt1})));
    assembler.put(rtp(97, 2, 90000 * 24 / 25, true, cat({pAt24, pNext0})));
    assembler.finish();
    std::vector<CMediaFrame> frames;
    for (CMediaFrame f = assembler.get(); f.valid(); f = assembler.get())
        frames.push_back(f);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].getType(), 'I');
    EXPECT_EQ(split(frames[0]).payload, cat({config, iAt0}));
    EXPECT_EQ(split(frames[1]).payload, pAt1);
    EXPECT_EQ(split(frames[3]).payload, pNext0);
    const uint64_t times[] = {0, 40, 960, 1000};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(frames[i].getTimeStamp(), times[i]) << i;
        EXPECT_EQ(frames[i].getSequence(), i);
    }
    EXPECT_EQ(frames[3].getType(), 'P');

    // The headers in front of a later VOP go with it, so that a recording that starts at an I-VOP has its layer.
    const Bytes gov = hex("000001B3 00 10 20");
    const Bytes iAt2 = hex("000001B6 08 A0 EE");  // I, 2
    assembler.put(rtp(97, 3, 90000 * 26 / 25, true, cat({hex("000001B6 50 C0 BB"), config, gov, iAt2})));
    assembler.finish();
    const CMediaFrame p = assembler.get();
    const CMediaFrame i = assembler.get();
    ASSERT_TRUE(p.valid() && i.valid());
    EXPECT_EQ(split(p).payload, hex("000001B6 50 C0 BB"));
    EXPECT_EQ(split(i).payload, cat({config, gov, iAt2}));
    EXPECT_EQ(i.getType(), 'I');
}

namespace {

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct JpegParts {
    int width = 0, height = 0;
    Bytes tables;  // luma then chroma, 64 bytes each
    Bytes scan;    // entropy-coded data up to EOI
};

// Takes a baseline JPEG apart the way an RFC 2435 sender does.
JpegParts takeApart(const Bytes& jpeg) {
    JpegParts parts;
    size_t i = 2;
    while (i + 4 <= jpeg.size()) {
        const uint8_t marker = jpeg[i + 1];
        const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (marker == 0xDB) {
            for (size_t t = i + 4; t + 65 <= i + 2 + length; t += 65)
                parts.tables.insert(parts.tables.end(), jpeg.begin() + static_cast<ptrdiff_t>(t + 1),
                                    jpeg.begin() + static_cast<ptrdiff_t>(t + 65));
        } else if (marker == 0xC0) {
            parts.height = jpeg[i + 5] << 8 | jpeg[i + 6];
            parts.width = jpeg[i + 7] << 8 | jpeg[i + 8];
        } else if (marker == 0xDA) {
            parts.scan.assign(jpeg.begin() + static_cast<ptrdiff_t>(i + 2 + length), jpeg.end());
            break;
        }
        i += 2 + length;
    }
    // FFmpeg quantises chroma with the luma table; an RFC 2435 sender then sends it for both.
    if (parts.tables.size() == 64)
        parts.tables = cat({parts.tables, parts.tables});
    return parts;
}

}  // namespace

TEST(AssemblerTracks, JpegPicturesDecodeAsTheSource) {
    ASSERT_TRUE(run("command -v ffmpeg")) << "ffmpeg is needed (scripts/deps.sh installs it)";
    const std::string dir = ::testing::TempDir() + "/jpeg-" + std::to_string(getpid());
    ASSERT_TRUE(run("mkdir -p " + dir));
    const std::string source = dir + "/source.jpg", rebuilt = dir + "/rebuilt.jpg";
    ASSERT_TRUE(
        run("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240 -frames:v 1 -pix_fmt yuvj420p -c:v mjpeg "
            "-huffman default " +
            source));
    const JpegParts parts = takeApart(readFile(source));
    ASSERT_EQ(parts.tables.size(), 128u);
    ASSERT_EQ(parts.width, 320);

    RtpFrameAssembler assembler;
    ASSERT_TRUE(assembler.init(std::vector{track(true, 26, MediaCodec::jpeg)}));
    // Main header: type 1 (4:2:0), Q 255 with the tables in band, 320 / 8 by 240 / 8.
    const size_t chunk = 1000;
    uint16_t sequence = 1;
    for (size_t offset = 0; offset < parts.scan.size(); offset += chunk, ++sequence) {
        Bytes payload = {0,
                         static_cast<uint8_t>(offset >> 16),
                         static_cast<uint8_t>(offset >> 8),
                         static_cast<uint8_t>(offset),
                         1,
                         255,
                         40,
                         30};
        if (offset == 0)
            payload = cat({payload, {0, 0, 0, 128}, parts.tables});
        const size_t n = std::min(chunk, parts.scan.size() - offset);
        payload.insert(payload.end(), parts.scan.begin() + static_cast<ptrdiff_t>(offset),
                       parts.scan.begin() + static_cast<ptrdiff_t>(offset + n));
        assembler.put(rtp(26, sequence, 9000, offset + n == parts.scan.size(), payload));
    }
    const CMediaFrame frame = assembler.get();
    ASSERT_TRUE(frame.valid());
    EXPECT_EQ(frame.getType(), 'I');
    const Qlav q = split(frame);
    EXPECT_EQ(q.type(), 0xFD);
    EXPECT_EQ(q.head[34], 5) << "codec code 5 is JPEG";
    EXPECT_EQ(q.head[28] | q.head[29] << 8, 320);
    EXPECT_EQ(q.head[30] | q.head[31] << 8, 240);
    {
        std::ofstream out(rebuilt, std::ios::binary);
        out.write(reinterpret_cast<const char*>(q.payload.data()), static_cast<std::streamsize>(q.payload.size()));
    }
    const std::string decode = " -v error -f rawvideo -pix_fmt yuv420p ";
    ASSERT_TRUE(run("ffmpeg -y -i " + source + decode + dir + "/source.yuv"));
    ASSERT_TRUE(run("ffmpeg -y -i " + rebuilt + decode + dir + "/rebuilt.yuv"));
    const Bytes a = readFile(dir + "/source.yuv"), b = readFile(dir + "/rebuilt.yuv");
    run("rm -rf " + dir);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the rebuilt picture decodes to other pixels";
}

TEST(AssemblerTracks, JpegRestartIntervalAndComputedTables) {
    RtpFrameAssembler assembler;
    ASSERT_TRUE(assembler.init(std::vector{track(true, 26, MediaCodec::jpeg)}));
    // Type 64 (4:2:2 with restart markers), Q 50: the standard tables unscaled.
    const Bytes payload = cat({hex("00 000000 40 32 14 0F"), hex("0004 FFFF"), hex("11 22 FF D0 33")});
    assembler.put(rtp(26, 1, 0, true, payload));
    const CMediaFrame frame = assembler.get();
    ASSERT_TRUE(frame.valid());
    const Bytes jpeg = split(frame).payload;
    auto find = [&](const Bytes& needle) {
        return std::search(jpeg.begin(), jpeg.end(), needle.begin(), needle.end());
    };
    EXPECT_NE(find(hex("FFDB 0043 00 10 0B 0C 0E 0C 0A 10 0E")), jpeg.end()) << "K.1 in zig-zag order";
    EXPECT_NE(find(hex("FFC0 0011 08 0078 00A0 03 01 21 00")), jpeg.end()) << "160 x 120, 4:2:2 sampling";
    EXPECT_NE(find(hex("FFDD 0004 0004")), jpeg.end()) << "restart interval";
    EXPECT_EQ(Bytes(jpeg.end() - 7, jpeg.end()), hex("11 22 FF D0 33 FF D9"));
}
