// Learns the picture size of a video stream from its own headers: the H.264 sequence parameter set, the
// MPEG-4 video object layer and the JPEG frame header. The writers of the private frame format put that
// size into the head of every key frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "xenolink/Export.h"

namespace Quelto::Media {

struct PictureFormat {
    int width = 0;
    int height = 0;
    int frameRate = 0;  // 0 when the header carries no timing
};

// One H.264 sequence parameter set NAL unit, from its NAL header byte on, emulation-prevention bytes still
// in it. The size is computed as ITU-T H.264 7.4.2.1.1 defines it: macroblocks, frame or field coding and the
// cropping window in chroma units.
std::optional<PictureFormat> parseH264Sps(std::span<const uint8_t> nal);

struct Mpeg4VolFormat {
    PictureFormat picture;  // a layer gives no frame rate: frameRate stays 0
    unsigned objectTypeIndication = 0;
    uint32_t vopTimeIncrementResolution = 0;  // ticks of the VOP clock per second
};
// MPEG-4 Visual headers (ISO/IEC 14496-2, 6.2), from a start code on: visual object sequence, visual object
// and video object layer in any order, until a rectangular layer gives its size.
std::optional<Mpeg4VolFormat> parseMpeg4Vol(std::span<const uint8_t> data);

// The size in the first start-of-frame header of a JPEG picture, of any kind (baseline, extended, progressive,
// lossless, arithmetic coded: ITU-T T.81, B.1.1.3). The marker segments are walked from the start of the
// picture, each skipped by its length, so that the frame header of an EXIF thumbnail inside an APP1 segment is
// never taken for the picture's own.
XL_PLATFORM_API std::optional<PictureFormat> parseJpegSize(std::span<const uint8_t> jpeg);

// Searches a frame for the first MPEG-4 visual object sequence or H.264 SPS that gives a size. Answers -1
// when the frame is shorter than 65 bytes or none does, 0 for MPEG-4 (rate: vop_time_increment_resolution),
// 1 for H.264 (rate: frames per second from the SPS timing, when it has one; otherwise left as it was).
int analyseEsHeader(const uint8_t* data, int length, int& width, int& height, int& rate);

}  // namespace Quelto::Media
