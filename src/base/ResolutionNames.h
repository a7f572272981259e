// The host's names of frame sizes ("D1", "720p", "1_3M", ...), one vocabulary for every protocol. A name stands
// for each of its sizes and every size has one name, so a size is named by the one row that holds it exactly;
// there is no nearest match. A protocol that names fewer sizes says which beside its own lookup.
#pragma once

#include <string_view>

namespace RPC {

struct NamedSize {
    std::string_view name;
    int width = 0;
    int height = 0;
};

inline constexpr NamedSize kResolutionNames[] = {
    {"D1", 720, 576},          {"D1", 720, 480},      {"D1", 704, 576},          {"D1", 704, 480},
    {"HD1", 352, 576},         {"HD1", 352, 480},     {"BCIF", 704, 288},        {"BCIF", 704, 240},
    {"CIF", 352, 288},         {"CIF", 352, 240},     {"CIF", 384, 288},         {"QCIF", 176, 144},
    {"QCIF", 176, 120},        {"VGA", 640, 480},     {"VGA", 640, 368},         {"QVGA", 320, 240},
    {"QVGA", 320, 192},        {"SVCD", 480, 480},    {"QQVGA", 160, 128},       {"QQVGA", 160, 112},
    {"SVGA", 800, 592},        {"SVGA", 800, 600},    {"SVGA", 800, 480},        {"XVGA", 1024, 768},
    {"XVGA", 1024, 576},       {"WXGA", 1280, 800},   {"SXGA", 1280, 1024},      {"WSXGA", 1600, 1024},
    {"UXGA", 1600, 1200},      {"WUXGA", 1920, 1200}, {"LTF", 240, 192},         {"720p", 1280, 720},
    {"1080p", 1920, 1080},     {"1080p", 1920, 1072}, {"1_3M", 1280, 960},       {"2_5M", 1872, 1408},
    {"5M", 3744, 1408},        {"3M", 2048, 1536},    {"5_0M", 2432, 2050},      {"1_2M", 1216, 1024},
    {"1408_1024", 1408, 1024}, {"8M", 3296, 2472},    {"2560_1920", 2560, 1920}, {"960H", 960, 576},
    {"960H", 960, 480},        {"960H", 768, 576},    {"960_720", 960, 720},     {"NHD", 640, 360},
    {"QNHD", 320, 180},        {"QQNHD", 160, 90},    {"960_540", 960, 540},     {"640_352", 640, 352},
    {"640_400", 640, 400},     {"320_176", 320, 176},
};

// The name of exactly that size; empty for a size without one.
constexpr std::string_view nameOfSize(int width, int height) {
    for (const NamedSize& size : kResolutionNames)
        if (size.width == width && size.height == height)
            return size.name;
    return {};
}

}  // namespace RPC
