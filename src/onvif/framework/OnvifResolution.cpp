#include "onvif/framework/OnvifResolution.h"

#include <algorithm>
#include <array>

#include "base/Log.h"

namespace RPC::Onvif {

namespace {

// Searched from the top: a size takes the name of the first row that holds it exactly.
struct NamedSize {
    const char* name;
    int width, height;
};

constexpr NamedSize kResolutionNames[] = {
    {"D1", 720, 576},          {"D1", 720, 480},      {"D1", 704, 576},      {"D1", 704, 480},
    {"HD1", 352, 576},         {"HD1", 352, 480},     {"BCIF", 704, 288},    {"BCIF", 704, 240},
    {"CIF", 352, 288},         {"CIF", 352, 240},     {"CIF", 384, 288},     {"QCIF", 176, 144},
    {"QCIF", 176, 120},        {"VGA", 640, 480},     {"VGA", 640, 368},     {"QVGA", 320, 240},
    {"QVGA", 320, 192},        {"SVCD", 480, 480},    {"QQVGA", 160, 128},   {"QQVGA", 160, 112},
    {"SVGA", 800, 592},        {"SVGA", 800, 600},    {"SVGA", 800, 480},    {"XVGA", 1024, 768},
    {"XVGA", 1024, 576},       {"WXGA", 1280, 800},   {"SXGA", 1280, 1024},  {"WSXGA", 1600, 1024},
    {"UXGA", 1600, 1200},      {"WUXGA", 1920, 1200}, {"LTF", 240, 192},     {"720p", 1280, 720},
    {"1080p", 1920, 1080},     {"1080p", 1920, 1072}, {"1_3M", 1280, 960},   {"2_5M", 1872, 1408},
    {"3M", 2048, 1536},        {"5_0M", 2432, 2050},  {"1_2M", 1216, 1024},  {"1408_1024", 1408, 1024},
    {"2560_1920", 2560, 1920}, {"960H", 960, 576},    {"960H", 960, 480},    {"960H", 768, 576},
    {"960_720", 960, 720},     {"NHD", 640, 360},     {"QNHD", 320, 180},    {"QQNHD", 160, 90},
    {"960_540", 960, 540},     {"640_352", 640, 352}, {"640_400", 640, 400}, {"320_176", 320, 176},
};

struct MakerFilter {
    const char* manufacturer;  // compared exactly
    std::array<const char*, 6> dropped;
};

// Sony's cameras list sizes that their encoders refuse once chosen.
constexpr MakerFilter kMakerFilters[] = {
    {"Sony", {"320x192", "640x368", "720x480", "720x576", "800x480", "1024x576"}},
};

constexpr int kLargestSide = 3000;

}  // namespace

CResolutionFilter::CResolutionFilter(std::string manufacturer) : m_manufacturer(std::move(manufacturer)) {}

std::string CResolutionFilter::proc(int width, int height) const {
    if (width <= 0 || width > kLargestSide || height <= 0 || height > kLargestSide) {
        XL_LOG(kLogError, "invalid argus width=%d,height=%d\n", width, height);
        return {};
    }
    return filterByManufacturer(std::to_string(width) + "x" + std::to_string(height));
}

std::string CResolutionFilter::filterByManufacturer(const std::string& size) const {
    for (const MakerFilter& filter : kMakerFilters) {
        if (m_manufacturer != filter.manufacturer)
            continue;
        if (std::any_of(filter.dropped.begin(), filter.dropped.end(),
                        [&](const char* dropped) { return dropped != nullptr && size == dropped; }))
            return {};
    }
    return size;
}

std::string WxH2ImageSizeStr(int width, int height, std::string manufacturer) {
    if (CResolutionFilter(std::move(manufacturer)).proc(width, height).empty())
        return {};
    for (const NamedSize& row : kResolutionNames)
        if (row.width == width && row.height == height)
            return row.name;
    XL_LOG(kLogError, "Warinning::No any resloution be matched: width:%d,height:%d\n", width, height);
    return {};
}

}  // namespace RPC::Onvif
