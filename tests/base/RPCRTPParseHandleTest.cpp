#include <gtest/gtest.h>

#include <vector>

#include "SimGbMedia.h"
#include "base/RPCRTPParseHandle.h"
#include "platform/media/TestBytes.h"
#include "xenolink/Time.h"

using namespace mediatest;
using Quelto::Stream::CMediaFrame;
using RPC::CRPCRTPParseHandle;

namespace {

const Bytes kStart = {0, 0, 0, 1};
const Bytes kSps = hex("67 42 00 28 DA 01 E0 08 9F 95");  // 1920 x 1080
const Bytes kPps = hex("68 CE 38 80");
const Bytes kIdr = hex("65 88 84 21 A0 B0 C0");
const Bytes kPSlice = hex("41 9A 02 03 04");

struct Receiver {
    void onFrame(const CMediaFrame& frame) { frames.push_back(frame); }
    std::vector<CMediaFrame> frames;
};

struct Qlav {
    Bytes head, payload;
};
Qlav split(const CMediaFrame& frame) {
    const auto b = frame.bytes();
    const size_t head = 24 + b[22];
    return {Bytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(head)),
            Bytes(b.begin() + static_cast<ptrdiff_t>(head), b.end() - 8)};
}

class ParseHandle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(handle.attach(proc), 1); }
    void TearDown() override { handle.detach(proc); }
    // RTP packets as the RTSP buffer hands them over, bare: the session has cut them out of their records.
    bool put(const Bytes& packet) { return handle.rtpPacket(packet); }
    // A GB/T 28181 receiver's handle: program streams of H.264 over RTP, without the prefix.
    void programStream(int videoCodec = 1) {
        RPC::MediasInfo info;
        info.streamKind = CRPCRTPParseHandle::kProgramStream;
        info.iRtpType = 1;
        info.videoCodec = videoCodec;
        handle.setStreamParam(info);
    }
    bool send(const Bytes& datagram) {
        return handle.RTPPacketHandle(datagram.data(), static_cast<int>(datagram.size()));
    }
    CRPCRTPParseHandle handle;
    Receiver receiver;
    CRPCRTPParseHandle::FrameProc proc{&Receiver::onFrame, &receiver};
};

Bytes fuA(uint8_t nal, bool start, bool end, const Bytes& part) {
    return cat({{static_cast<uint8_t>((nal & 0xE0) | 28),
                 static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal & 0x1F))},
                part});
}

// A program stream's pack header, and a stream map of H.264 on 0xE0 and sound on 0xC0.
const Bytes kPack = hex("000001BA 4400040004 01 0189C3 F8");
const Bytes kMap = hex("000001BC 0012 E0FF 0000 0008 1B E0 0000 90 C0 0000 11223344");

// A PES packet with a presentation time, whose length counts `claimed` bytes more than it holds.
Bytes pes(const Bytes& payload, uint64_t pts, size_t claimed = 0, uint8_t id = 0xE0) {
    Bytes packet = xlsim::pesWithPts(id, payload, pts);
    const size_t length = 8 + payload.size() + claimed;
    packet[4] = static_cast<uint8_t>(length >> 8);
    packet[5] = static_cast<uint8_t>(length);
    return packet;
}

}  // namespace

TEST_F(ParseHandle, RestoresH264AndTypesByParameterSets) {
    EXPECT_TRUE(put(rtp(96, 1, 1000, false, fuA(0x65, true, false, hex("88 84")))));
    EXPECT_TRUE(put(rtp(96, 2, 1000, false, fuA(0x65, false, false, hex("21 A0")), {.csrcCount = 2})));
    EXPECT_TRUE(put(rtp(96, 3, 1000, true, fuA(0x65, false, true, hex("B0 C0")), {.padding = 5})));
    // A key frame whose parameter sets come in one aggregate: each unit gets its own start code.
    Bytes stap = {0x18, 0, static_cast<uint8_t>(kSps.size())};
    stap = cat({stap, kSps, {0, static_cast<uint8_t>(kPps.size())}, kPps});
    EXPECT_TRUE(put(rtp(96, 4, 4600, false, stap)));
    EXPECT_TRUE(put(rtp(96, 5, 4600, true, cat({kIdr, Bytes(80, 0x55)}))));
    EXPECT_TRUE(put(rtp(96, 6, 8200, true, kPSlice)));  // ends the key frame; waits for the next itself

    ASSERT_EQ(receiver.frames.size(), 2u);
    const Qlav first = split(receiver.frames[0]);
    EXPECT_EQ(first.payload, cat({kStart, kIdr})) << "one unit, one start code, no padding";
    EXPECT_EQ(receiver.frames[0].getType(), 'P') << "on this path only SPS with PPS make a key frame";
    EXPECT_EQ(first.head[4], 0xFC);

    const Qlav second = split(receiver.frames[1]);
    EXPECT_EQ(receiver.frames[1].getType(), 'I');
    EXPECT_EQ(second.head[4], 0xFD);
    EXPECT_EQ(second.payload, cat({kStart, kSps, kStart, kPps, kStart, kIdr, Bytes(80, 0x55)}));
    // 0x82 with the size that the SPS gave, then 0x81 (attribute 50, H.264, 25), then 0x88.
    EXPECT_EQ(Bytes(second.head.begin() + 24, second.head.begin() + 36), hex("82 000000 8007 3804 81 32 02 19"));
    EXPECT_EQ(second.head[36], 0x88);
    EXPECT_EQ(receiver.frames[1].getSequence(), 1u);
    EXPECT_EQ(receiver.frames[1].getTimeStamp(), 40u);
}

// Parameter sets, or MPEG-4 headers, that a server sends at a time stamp of their own are no picture: they go in
// front of the next one, which is then the key frame, timed as its own packets are.
TEST_F(ParseHandle, ParameterSetsAtATimeOfTheirOwnGoInFrontOfThePicture) {
    EXPECT_TRUE(put(rtp(96, 1, 999, true, kSps)));
    EXPECT_TRUE(put(rtp(96, 2, 999, true, kPps)));
    EXPECT_TRUE(put(rtp(96, 3, 1000, true, kIdr)));
    EXPECT_TRUE(put(rtp(96, 4, 4600, true, kPSlice)));
    EXPECT_TRUE(put(rtp(96, 5, 8200, true, kPSlice)));
    ASSERT_EQ(receiver.frames.size(), 2u);
    EXPECT_EQ(receiver.frames[0].getType(), 'I');
    EXPECT_EQ(split(receiver.frames[0]).payload, cat({kStart, kSps, kStart, kPps, kStart, kIdr}));
    EXPECT_EQ(receiver.frames[1].getTimeStamp(), 40u);

    CRPCRTPParseHandle mpeg4;
    Receiver got;
    const CRPCRTPParseHandle::FrameProc gotProc{&Receiver::onFrame, &got};
    ASSERT_EQ(mpeg4.attach(gotProc), 1);
    ASSERT_TRUE(mpeg4.setStreamParam({.videoCodec = 1}));
    const Bytes headers = hex("000001B0F5 000001B5 09 00000100 00000120 0086C4 00 67 0C 28 10 51 8F");
    const Bytes iVop = hex("000001B6 10 AA BB");
    for (const Bytes& packet : {rtp(96, 1, 999, true, headers), rtp(96, 2, 1000, true, iVop),
                                rtp(96, 3, 4600, true, hex("000001B6 50 CC"))}) {
        const Bytes record = interleaved(0, packet);
        mpeg4.RTPPacketHandle(record.data(), static_cast<int>(record.size()));
    }
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0].getType(), 'I');
    EXPECT_EQ(split(got.frames[0]).payload, cat({headers, iVop}));
    mpeg4.detach(gotProc);
}

TEST_F(ParseHandle, AudioAndVideoKeepTheirOwnTimeStamps) {
    const Bytes audio(160, 0xD5);
    put(rtp(96, 1, 90000, false, kPSlice));
    put(rtp(8, 1, 8000, false, audio));
    put(rtp(96, 2, 90000, true, hex("01 9A 77")));  // the same picture, after the audio packet
    put(rtp(8, 2, 8160, false, audio));
    put(rtp(96, 3, 93600, true, kPSlice));
    ASSERT_EQ(receiver.frames.size(), 2u) << "no empty frames, no split pictures";
    EXPECT_EQ(receiver.frames[0].getType(), 'A');
    const Qlav sound = split(receiver.frames[0]);
    EXPECT_EQ(sound.payload, audio);
    EXPECT_EQ(Bytes(sound.head.begin() + 24, sound.head.begin() + 28), hex("83 01 0E 02"));
    EXPECT_EQ(receiver.frames[1].getType(), 'P');
    EXPECT_EQ(split(receiver.frames[1]).payload, cat({kStart, kPSlice, kStart, hex("01 9A 77")}));
}

TEST_F(ParseHandle, AirpopKeyFramesGetTheBuiltInParameterSets) {
    RPC::MediasInfo info;
    info.streamKind = CRPCRTPParseHandle::kAirpopH264;
    info.videoCodec = 3;
    info.width = 720;
    info.height = 480;
    info.frameRate = 15;
    info.videoAttribute = 25;
    info.analyse = false;
    ASSERT_TRUE(handle.setStreamParam(info));
    put(rtp(96, 1, 0, false, fuA(0x41, true, false, hex("88 11"))));
    put(rtp(96, 2, 0, true, fuA(0x41, false, true, hex("22"))));
    put(rtp(96, 3, 3600, true, kPSlice));
    ASSERT_EQ(receiver.frames.size(), 1u);
    const Qlav q = split(receiver.frames[0]);
    EXPECT_EQ(q.payload, cat({hex("00000001 6742001EA680B43D90 00000001 68CE3880"), kStart, hex("41 88 11 22")}));
    EXPECT_EQ(receiver.frames[0].getType(), 'I');
    EXPECT_EQ(Bytes(q.head.begin() + 24, q.head.begin() + 36), hex("82 000000 D002 E001 81 19 02 0F"));
}

TEST_F(ParseHandle, JpegIsRebuiltAsRfc2435Says) {
    put(rtp(26, 1, 0, false, cat({hex("00 000000 01 50 28 1E"), hex("11 22 33")})));
    put(rtp(26, 2, 0, true, cat({hex("00 000003 01 50 28 1E"), hex("44 55")})));
    put(rtp(26, 3, 3600, false, cat({hex("00 000000 01 50 28 1E"), hex("66")})));
    ASSERT_EQ(receiver.frames.size(), 1u);
    const Qlav q = split(receiver.frames[0]);
    EXPECT_EQ(Bytes(q.payload.begin(), q.payload.begin() + 4), hex("FFD8 FFE0"));
    EXPECT_EQ(Bytes(q.payload.end() - 7, q.payload.end()), hex("11 22 33 44 55 FF D9"));
    EXPECT_EQ(receiver.frames[0].getType(), 'I');
    // 320 x 240 from the payload header, codec 5.
    EXPECT_EQ(Bytes(q.head.begin() + 24, q.head.begin() + 36), hex("82 000000 4001 F000 81 32 05 19"));
}

TEST_F(ParseHandle, FailuresAndTheEndOfStreamMark) {
    Bytes extension = rtp(96, 1, 0, false, kPSlice, {.extension = hex("01020304")});
    extension[15] = 9;  // runs past the end
    EXPECT_FALSE(put(extension));
    EXPECT_FALSE(put(rtp(96, 2, 0, false, fuA(0x65, false, true, hex("11"))))) << "a fragment without its start";
    EXPECT_TRUE(receiver.frames.empty());

    const Bytes shortPacket(12, 0x80);
    EXPECT_TRUE(handle.RTPPacketHandle(shortPacket.data(), 12));
    ASSERT_EQ(receiver.frames.size(), 1u);
    EXPECT_FALSE(receiver.frames[0].valid());
}

TEST_F(ParseHandle, ProgramStreamsComeOutDemultiplexed) {
    // A GB/T 28181 receiver: RTP without the prefix, each picture one PES behind a pack header.
    programStream();
    handle.setChannel(3);
    const Bytes key = cat({kStart, kSps, kStart, kPps, kStart, kIdr});
    const Bytes next = cat({kStart, kPSlice});
    const Bytes first = cat({kPack, kMap, pes(key, 9000)});
    const Bytes second = cat({kPack, pes(next, 12600)});
    // The first unit in two datagrams, then the next unit: its time stamp ends the first, a key unit without a
    // marked packet inside it, and from then on a unit ends at its marker.
    EXPECT_TRUE(send(rtp(96, 1, 100, false, Bytes(first.begin(), first.begin() + 20))));
    EXPECT_TRUE(send(rtp(96, 2, 100, true, Bytes(first.begin() + 20, first.end()))));
    EXPECT_TRUE(send(rtp(96, 3, 3700, true, second)));
    EXPECT_TRUE(send(rtp(96, 4, 7300, true, second)));
    ASSERT_EQ(receiver.frames.size(), 3u);
    EXPECT_EQ(Bytes(receiver.frames[0].bytes().begin(), receiver.frames[0].bytes().end()), key) << "bare, no head";
    EXPECT_EQ(receiver.frames[0].getType(), 'I');
    EXPECT_EQ(receiver.frames[0].getTimeStamp(), 100u);
    EXPECT_EQ(receiver.frames[0].getChannel(), 3);
    EXPECT_EQ(receiver.frames[1].getType(), 'P');
    EXPECT_EQ(receiver.frames[1].getTimeStamp(), 140u);
}

// A device whose first key unit showed a marker only at its end, which then marks a packet inside a unit: a
// marker on a packet whose PES packet has bytes still to come does not end the unit, which goes whole, and
// from then on the time stamp ends the units.
TEST_F(ParseHandle, AMarkerInsideAPesPacketEndsNoUnit) {
    programStream();
    const Bytes key = cat({kStart, kSps, kStart, kPps, kStart, kIdr});
    const Bytes pSecond = hex("41 40 33 44 55");  // first_mb_in_slice 1
    const Bytes first = cat({kPack, kMap, pes(key, 9000)});
    const Bytes second = cat({kPack, pes(cat({kStart, kPSlice, kStart, pSecond}), 12600)});
    const Bytes third = cat({kPack, pes(cat({kStart, kPSlice}), 16200)});
    const Bytes fourth = cat({kPack, pes(cat({kStart, kPSlice}), 19800)});
    const size_t cut = second.size() - pSecond.size() - 2;  // inside the second slice's start code
    EXPECT_TRUE(send(rtp(96, 1, 100, true, first)));
    EXPECT_TRUE(send(rtp(96, 2, 3700, true, Bytes(second.begin(), second.begin() + static_cast<long>(cut)))));
    EXPECT_TRUE(send(rtp(96, 3, 3700, true, Bytes(second.begin() + static_cast<long>(cut), second.end()))));
    EXPECT_TRUE(send(rtp(96, 4, 7300, true, third)));
    EXPECT_TRUE(send(rtp(96, 5, 10900, true, fourth)));
    std::vector<uint64_t> times;
    for (const CMediaFrame& frame : receiver.frames)
        times.push_back(frame.getTimeStamp());
    ASSERT_EQ(times, (std::vector<uint64_t>{100, 140, 180})) << "one frame a picture";
    EXPECT_EQ(Bytes(receiver.frames[1].bytes().begin(), receiver.frames[1].bytes().end()),
              cat({kStart, kPSlice, kStart, pSecond}));
}

// Behind a lost datagram, a program stream's packets wait a short time, not until the window of 16 is full: a
// sub-stream of a few packets a second would otherwise hold its pictures for seconds.
TEST_F(ParseHandle, AProgramStreamPacketBehindALossWaitsOnlyAShortTime) {
    programStream();
    const Bytes key = cat({kStart, kSps, kStart, kPps, kStart, kIdr});
    auto unit = [&](uint64_t pts) { return cat({kPack, pes(cat({kStart, kPSlice}), pts)}); };
    send(rtp(96, 1, 100, true, cat({kPack, kMap, pes(key, 9000)})));
    send(rtp(96, 2, 3700, true, unit(12600)));
    const size_t before = receiver.frames.size();
    // The datagram of sequence 3 is lost; 4 waits behind it until 5 comes well after the wait is over.
    send(rtp(96, 4, 10900, true, unit(19800)));
    Quelto::Bascor::Testing::advanceClock(150);
    send(rtp(96, 5, 14500, true, unit(23400)));
    EXPECT_GE(receiver.frames.size(), before + 2) << "the pictures behind the loss went on";
}

TEST_F(ParseHandle, AProgramStreamPacketLongerThanItsBytesPassesNoTornPicture) {
    // PES packets whose length counts more bytes than the camera sent. Their payload passes to the frame as it
    // comes, so the bytes that the length claims beyond it, the next unit's headers or the next packet in the
    // same unit, must not be taken for picture bytes: that picture goes whole, and the next unit comes out as
    // it was sent.
    programStream();
    Bytes picture = cat({kStart, kPSlice});
    picture.resize(600, 0x55);
    const Bytes key = cat({kStart, kSps, kStart, kPps, kStart, kIdr});
    const std::vector<Bytes> units = {
        cat({kPack, kMap, pes(key, 9000, 0)}),
        cat({kPack, pes(picture, 12600, 100)}),  // 100 bytes more than it holds, into the next unit
        cat({kPack, pes(picture, 16200, 0)}),
        cat({kPack, pes(picture, 19800, 20), pes(Bytes(320, 0xD5), 19800, 0, 0xC0)}),  // into the sound's packet
        cat({kPack, pes(picture, 23400, 0)}),
        cat({kPack, pes(picture, 27000, 0)}),
    };
    uint16_t sequence = 1;
    for (size_t i = 0; i < units.size(); ++i) {
        const Bytes& unit = units[i];
        const auto timestamp = static_cast<uint32_t>(100 + 3600 * i);
        // Each unit in two datagrams, the second beginning inside the picture.
        const auto half = unit.begin() + static_cast<ptrdiff_t>(unit.size() / 2);
        const Bytes one = rtp(96, sequence++, timestamp, false, Bytes(unit.begin(), half));
        const Bytes two = rtp(96, sequence++, timestamp, true, Bytes(half, unit.end()));
        handle.RTPPacketHandle(one.data(), static_cast<int>(one.size()));
        handle.RTPPacketHandle(two.data(), static_cast<int>(two.size()));
    }
    ASSERT_FALSE(receiver.frames.empty());
    EXPECT_EQ(Bytes(receiver.frames[0].bytes().begin(), receiver.frames[0].bytes().end()), key);
    for (size_t i = 1; i < receiver.frames.size(); ++i) {
        const auto bytes = receiver.frames[i].bytes();
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), picture)
            << "frame " << i << " at " << receiver.frames[i].getTimeStamp() << " ms";
    }
    ASSERT_EQ(receiver.frames.size(), 4u) << "the cut pictures go whole";
    EXPECT_EQ(receiver.frames[1].getTimeStamp(), 180u) << "the next unit comes out in its own time";
    EXPECT_EQ(receiver.frames[2].getTimeStamp(), 260u);
    EXPECT_EQ(receiver.frames[3].getTimeStamp(), 300u);
}

TEST_F(ParseHandle, AUnitsSoundLeavesBeforeItsPicture) {
    // A unit's frames leave by stream id: the sound (0xC0) before the picture (0xE0), whichever came first.
    RPC::MediasInfo info;
    info.streamKind = CRPCRTPParseHandle::kProgramStream;
    info.iRtpType = 1;
    handle.setStreamParam(info);
    auto pes = [](uint8_t id, const Bytes& payload) {
        const size_t length = 3 + payload.size();
        return cat(
            {{0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x80, 0, 0}, payload});
    };
    const Bytes key = cat({kStart, kSps, kStart, kPps, kStart, kIdr});
    const Bytes sound(160, 0xD5);
    uint16_t sequence = 1;
    for (uint32_t timestamp : {100u, 3700u, 7300u}) {
        const Bytes unit = cat({kPack, kMap, pes(0xE0, key), pes(0xC0, sound)});
        const Bytes packet = rtp(96, sequence++, timestamp, true, unit);
        handle.RTPPacketHandle(packet.data(), static_cast<int>(packet.size()));
    }
    ASSERT_EQ(receiver.frames.size(), 6u);
    for (size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(receiver.frames[i].getType(), 'A') << "frame " << i;
        EXPECT_EQ(Bytes(receiver.frames[i].bytes().begin(), receiver.frames[i].bytes().end()), sound);
        EXPECT_EQ(receiver.frames[i + 1].getType(), 'I') << "frame " << i + 1;
    }
}
