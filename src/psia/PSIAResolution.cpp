#include "psia/PSIAResolution.h"

#include "base/Log.h"

namespace RPC::PSIA {

namespace {

struct NamedSize {
    int width;
    int height;
    const char* name;
};

constexpr NamedSize kSizes[] = {
    {160, 90, "QQNHD"},   {160, 112, "QQVGA"},  {160, 128, "QQVGA"},       {176, 120, "QCIF"},
    {176, 144, "QCIF"},   {240, 192, "LTF"},    {320, 180, "QNHD"},        {320, 192, "QVGA"},
    {320, 240, "QVGA"},   {352, 240, "CIF"},    {352, 288, "CIF"},         {384, 288, "CIF"},
    {352, 480, "HD1"},    {352, 576, "HD1"},    {480, 480, "SVCD"},        {640, 360, "NHD"},
    {640, 368, "VGA"},    {640, 480, "VGA"},    {704, 240, "BCIF"},        {704, 288, "BCIF"},
    {704, 480, "D1"},     {704, 576, "D1"},     {720, 480, "D1"},          {720, 576, "D1"},
    {768, 576, "960H"},   {960, 480, "960H"},   {960, 576, "960H"},        {800, 480, "SVGA"},
    {800, 592, "SVGA"},   {800, 600, "SVGA"},   {960, 720, "960_720"},     {1024, 576, "XVGA"},
    {1024, 768, "XVGA"},  {1216, 1024, "1_2M"}, {1280, 720, "720p"},       {1280, 800, "WXGA"},
    {1280, 960, "1_3M"},  {1280, 1024, "SXGA"}, {1408, 1024, "1408_1024"}, {1600, 1024, "WSXGA"},
    {1600, 1200, "UXGA"}, {1872, 1408, "2_5M"}, {1920, 1080, "1080p"},     {1920, 1200, "WUXGA"},
    {2048, 1536, "3M"},   {2432, 2050, "5_0M"}, {2560, 1920, "2560_1920"}, {3296, 2472, "8M"},
    {3744, 1408, "5M"},
};

// Searched in this order, so that a name that holds another stands before it ("1_3M" before "3M", "HD1" before
// "D1", "QQVGA" before "QVGA" and "VGA").
constexpr const char* kSearchOrder[] = {
    "1080p", "720p", "960H",      "1_3M",      "3M",    "HD1",  "D1",   "XVGA", "SVGA", "QQVGA",
    "QVGA",  "VGA",  "WSXGA",     "SXGA",      "WUXGA", "UXGA", "WXGA", "QCIF", "BCIF", "CIF",
    "SVCD",  "LTF",  "2560_1920", "1408_1024", "1_2M",  "5_0M", "2_5M", "8M",   "5M",
};

}  // namespace

std::string WxH2SizeStr(int width, int height) {
    for (const NamedSize& size : kSizes)
        if (size.width == width && size.height == height)
            return size.name;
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
