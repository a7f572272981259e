// Drives the readers of picture headers in what cameras send: H.264 sequence parameter sets, MPEG-4 video object
// layers, JPEG frame headers (the one walker of marker segments that streams and snapshots share), and the
// analyser that picks one of them from a frame's first bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "platform/media/EsAnalyser.h"

using namespace Quelto::Media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    const auto bytes = input.rest();
    switch (choice % 4) {
        case 0:
            parseH264Sps(bytes);
            break;
        case 1:
            parseMpeg4Vol(bytes);
            break;
        case 2:
            parseJpegSize(bytes);
            break;
        default: {
            int width = 0, height = 0, rate = 0;
            analyseEsHeader(bytes.data(), static_cast<int>(bytes.size()), width, height, rate);
            break;
        }
    }
    return 0;
}
