// The picture size that a JPEG picture declares, for the private frame head of a snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace RPC {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size from the first baseline start-of-frame marker (0xFF 0xC0) whose fields lie inside the picture.
// Progressive and the other kinds of frame are not read.
std::optional<PictureSize> baselineJpegSize(std::span<const uint8_t> picture);

}  // namespace RPC
