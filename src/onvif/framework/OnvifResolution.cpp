#include "onvif/framework/OnvifResolution.h"

#include <algorithm>
#include <array>

#include "base/Log.h"
#include "base/ResolutionNames.h"

namespace RPC::Onvif {

namespace {

struct MakerFilter {
    const char* manufacturer;  // compared exactly
    std::array<const char*, 6> dropped;
};

// Sony's cameras list sizes that their encoders refuse once chosen.
constexpr MakerFilter kMakerFilters[] = {
    {"Sony", {"320x192", "640x368", "720x480", "720x576", "800x480", "1024x576"}},
};

// Larger sizes are refused before they are named: "5M" (3744x1408) and "8M" (3296x2472) of the shared
// vocabulary are never given for an ONVIF camera.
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
    if (const std::string_view name = nameOfSize(width, height); !name.empty())
        return std::string(name);
    XL_LOG(kLogError, "Warinning::No any resloution be matched: width:%d,height:%d\n", width, height);
    return {};
}

}  // namespace RPC::Onvif
