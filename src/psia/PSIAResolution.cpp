#include "psia/PSIAResolution.h"

#include <algorithm>

#include "base/Log.h"
#include "base/ResolutionNames.h"

namespace RPC::PSIA {

namespace {

struct Size {
    int width;
    int height;
};

// The sizes of the shared vocabulary (base/ResolutionNames.h) that PSIA leaves unnamed: a PSIA device's
// "Capability" table has never offered them in "ResolutionTypes", and its "Encode" names them "".
constexpr Size kUnnamed[] = {{1920, 1072}, {960, 540}, {640, 352}, {640, 400}, {320, 176}};

// Searched in this order, so that a name that holds another stands before it ("1_3M" before "3M", "HD1" before
// "D1", "QQVGA" before "QVGA" and "VGA").
constexpr const char* kSearchOrder[] = {
    "1080p", "720p", "960H",      "1_3M",      "3M",    "HD1",  "D1",   "XVGA", "SVGA", "QQVGA",
    "QVGA",  "VGA",  "WSXGA",     "SXGA",      "WUXGA", "UXGA", "WXGA", "QCIF", "BCIF", "CIF",
    "SVCD",  "LTF",  "2560_1920", "1408_1024", "1_2M",  "5_0M", "2_5M", "8M",   "5M",
};

}  // namespace

std::string WxH2SizeStr(int width, int height) {
    // Unlike the adapters and ONVIF, no bound on the sides: "5M" and "8M" are named.
    const bool unnamed = std::any_of(std::begin(kUnnamed), std::end(kUnnamed),
                                     [&](const Size& size) { return size.width == width && size.height == height; });
    if (const std::string_view name = unnamed ? std::string_view{} : nameOfSize(width, height); !name.empty())
        return std::string(name);
    XL_LOG(kLogError, " Warinning::No any resloution be matched: width:%d,height:%d\n", width, height);
    return {};
}

std::string Str2SizeStr(const std::string& text) {
    for (const char* name : kSearchOrder)
        if (text.find(name) != std::string::npos)
            return name;
    if (text.find("1080") != std::string::npos)
        return "1080p";
    if (text.find("720") != std::string::npos)
        return "720p";
    return {};
}

}  // namespace RPC::PSIA
