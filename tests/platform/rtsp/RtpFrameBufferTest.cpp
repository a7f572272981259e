// The frame buffer over the media library's assembler: set up from a description, fed RTP packets.
#include "platform/rtsp/RtpFrameBuffer.h"

#include <gtest/gtest.h>

namespace Quelto::Rivosvr {
namespace {

std::vector<uint8_t> packet(uint16_t sequence, bool marker, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> r(12, 0);
    r[0] = 0x80;
    r[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | 96);
    r[2] = static_cast<uint8_t>(sequence >> 8);
    r[3] = static_cast<uint8_t>(sequence);
    r[6] = 0x0b;  // time stamp 3000
    r[7] = 0xb8;
    r[8] = 1;  // SSRC
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

TEST(RtpFrameBuffer, GivesWholeFramesFromTheDescribedTracks) {
    const CSdpInfo sdp(
        "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAKZY1QPAET8s3AQEBQAAAAwBAAAAHoQ==,aM4xsg==\r\n");
    CRtpFrameBuffer buffer;
    const auto idr = packet(1, true, {0x65, 0x88, 0x84, 0x00, 0x33, 0xff});
    EXPECT_EQ(buffer.Put(idr.data(), idr.size()), -1);  // before Init
    ASSERT_EQ(buffer.Init(&sdp, -1, -1), 0);
    buffer.SetChannel(3);
    // The picture waits for the next time stamp, or for the end of the stream.
    ASSERT_EQ(buffer.Put(idr.data(), idr.size()), 0);
    ASSERT_EQ(buffer.Finish(), 1);
    const Stream::CMediaFrame frame = buffer.Get();
    ASSERT_TRUE(frame.valid());
    EXPECT_GT(frame.size(), idr.size() - 16);
    EXPECT_FALSE(buffer.Get().valid());

    const auto start = packet(2, false, {0x41, 0x9a, 0x01});
    EXPECT_EQ(buffer.Put(start.data(), start.size()), 0);
    buffer.Clear();
    EXPECT_FALSE(buffer.Get().valid());
}

TEST(RtpFrameBuffer, RefusesAStreamWithoutUsableVideo) {
    CRtpFrameBuffer buffer;
    const CSdpInfo metadata("v=0\r\nm=application 0 RTP/AVP 107\r\na=rtpmap:107 vnd.onvif.metadata/90000\r\n");
    EXPECT_EQ(buffer.Init(&metadata, -1, -1), -1);
    const CSdpInfo h265("v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n");
    EXPECT_EQ(buffer.Init(&h265, -1, -1), -1);
    EXPECT_EQ(buffer.Init(nullptr, -1, -1), -1);
}

}  // namespace
}  // namespace Quelto::Rivosvr
