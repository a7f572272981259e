// The host's names of frame sizes ("D1", "720p", ...; base/ResolutionNames.h) for the sizes that an ONVIF camera
// reports as width and height, and the sizes that a maker's cameras must not be offered.
#pragma once

#include <string>

namespace RPC::Onvif {

// Tests one size for one maker. Lives for one naming call.
class CResolutionFilter {
public:
    explicit CResolutionFilter(std::string manufacturer);

    // "WxH" when the size is within 1 to 3000 on both sides and offered for the maker, else "".
    std::string proc(int width, int height) const;
    // "" when the maker's cameras must not be offered `size`, else `size`.
    std::string filterByManufacturer(const std::string& size) const;

private:
    std::string m_manufacturer;
};

// The host's name of the size, or "" when it has none or the filter drops it.
std::string WxH2ImageSizeStr(int width, int height, std::string manufacturer);

}  // namespace RPC::Onvif
