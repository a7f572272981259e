#include <algorithm>

#include "adapters/brands/sony/SonyModels.h"

namespace RPC::HttpRtsp {

namespace {

using Kit::KeepAlive;
using Kit::Size;

constexpr std::string_view kH264Mpeg4[] = {"H.264", "MPEG4"};
constexpr std::string_view kH264[] = {"H.264"};
constexpr std::string_view kJpeg[] = {"JPEG"};

// Sizes as the cameras write them, in the order the host is shown them.
constexpr Size kHd720Down[] = {{1280, 720}, {1024, 576}, {800, 480}, {640, 368}, {320, 192}};
constexpr Size kHd720DownQcif[] = {{1280, 720}, {1024, 576}, {800, 480}, {640, 368}, {320, 192}, {176, 144}};
constexpr Size kHd1080Down[] = {{1920, 1080}, {1280, 720}, {1024, 576}, {800, 480}, {640, 368}, {320, 192}};
constexpr Size kSecondHd[] = {{1280, 720}, {640, 368}, {352, 288}, {320, 192}, {176, 144}};
constexpr Size kSecondVga[] = {{640, 480}, {640, 368}, {384, 288}, {320, 240}, {320, 192}};
constexpr Size kSecondWide[] = {{800, 480}, {640, 368}, {320, 240}};
constexpr Size kPalSd[] = {{704, 576}, {640, 480}, {384, 288}, {320, 240}};
constexpr Size kRh124Main[] = {{1280, 720}, {800, 600}, {704, 576}, {640, 480}, {384, 288}, {320, 240}};
constexpr Size kDh210Main[] = {{1920, 1080}, {1280, 1024}, {1280, 960}, {1280, 720},
                               {1024, 576},  {800, 480},   {640, 368},  {320, 192}};
constexpr Size kVm63Main[] = {{1920, 1080}, {1280, 720}, {1024, 576}, {720, 576}, {704, 576},
                              {720, 480},   {640, 480},  {640, 360},  {352, 288}, {320, 184}};
constexpr Size kVm63Extra[] = {{1280, 720}, {1024, 576}, {720, 576}, {704, 576}, {720, 480},
                               {640, 480},  {640, 360},  {352, 288}, {320, 184}};
constexpr Size kVm60Main[] = {{1280, 1024}, {1280, 960}, {1280, 720}, {1024, 768}, {800, 600}, {720, 576},
                              {704, 576},   {720, 480},  {640, 480},  {352, 288},  {320, 240}};
constexpr Size kVm60Extra[] = {{1280, 720}, {1024, 768}, {800, 600}, {720, 576}, {704, 576},
                               {720, 480},  {640, 480},  {352, 288}, {320, 240}};
constexpr Size kWide21[] = {{1920, 1080}, {1680, 1056}, {1440, 912}, {1376, 768}, {1280, 1024}, {1280, 960},
                            {1280, 800},  {1280, 720},  {1024, 768}, {1024, 576}, {800, 600},   {800, 480},
                            {768, 576},   {720, 576},   {720, 480},  {704, 576},  {640, 480},   {640, 368},
                            {384, 288},   {320, 240},   {320, 192}};
constexpr Size kEr580Extra[] = {{720, 576}, {640, 480}, {640, 368}, {384, 288}, {320, 240}, {320, 192}};
constexpr Size kCh160Main[] = {{768, 576}, {720, 576}, {720, 480}, {704, 576}, {640, 480}, {384, 288}, {320, 240}};
constexpr Size kEp580Extra[] = {{1280, 720}, {640, 480}, {640, 368}, {384, 288}, {320, 240}, {320, 192}};
constexpr Size kEr550Main[] = {{1280, 720}, {1024, 576}, {800, 600}, {800, 480}, {768, 576}, {720, 576}, {720, 480},
                               {704, 576},  {640, 480},  {640, 368}, {384, 288}, {320, 240}, {320, 192}};
constexpr Size kOtherExtra[] = {{1280, 720}, {800, 480}, {640, 368}, {352, 288}, {320, 192}, {176, 144}};

constexpr SonyStreamCaps kDefaultMain{kH264Mpeg4, kHd1080Down};
constexpr SonyStreamCaps kDefaultExtra{kH264Mpeg4, kOtherExtra};
constexpr SonyStreamCaps kVm63{kH264, kVm63Main}, kVm63Second{kH264, kVm63Extra};
constexpr SonyStreamCaps kVm60{kH264, kVm60Main}, kVm60Second{kH264, kVm60Extra};

constexpr SonyModel kModels[] = {
    {.name = "SNC-DH110",
     .keepAlive = KeepAlive::none,
     .main = {kH264Mpeg4, kHd720Down},
     .extra = {kH264Mpeg4, kHd720DownQcif}},
    {.name = "SNC-CH210", .main = kDefaultMain, .extra = {kH264Mpeg4, kSecondHd}},
    {.name = "SNC-CH240", .keepAlive = KeepAlive::getParameter, .main = kDefaultMain, .extra = {kJpeg, kSecondHd}},
    {.name = "SNC-DH240",
     .keepAlive = KeepAlive::getParameter,
     .main = {kH264Mpeg4, kWide21},
     .extra = {kH264Mpeg4, kSecondVga}},
    {.name = "SNC-DH240T", .main = kDefaultMain, .extra = {kH264Mpeg4, kSecondHd}},
    {.name = "SNC-CH135",
     .keepAlive = KeepAlive::getParameter,
     .main = {kH264Mpeg4, kHd720Down},
     .extra = {kH264Mpeg4, kSecondWide}},
    {.name = "SNC-RS46P", .fpsMax = 25, .main = {kH264Mpeg4, kPalSd}, .extra = {kH264Mpeg4, kPalSd}},
    {.name = "SNC-RH124", .fpsMax = 25, .main = {kH264Mpeg4, kRh124Main}, .extra = {kH264Mpeg4, kPalSd}},
    {.name = "SNC-DH210", .main = {kH264Mpeg4, kDh210Main}, .extra = {kH264Mpeg4, kSecondHd}},
    {.name = "SNC-VM630", .main = kVm63, .extra = kVm63Second},
    {.name = "SNC-VB630", .main = kVm63, .extra = kVm63Second},
    {.name = "SNC-VM631", .main = kVm63, .extra = kVm63Second},
    {.name = "SNC-VM600", .main = kVm60, .extra = kVm60Second},
    {.name = "SNC-VB600", .main = kVm60, .extra = kVm60Second},
    {.name = "SNC-VM601", .main = kVm60, .extra = kVm60Second},
    {.name = "SNC-VB600B", .main = kVm60, .extra = kVm60Second},
    {.name = "SNC-VM600B", .main = kVm60, .extra = kVm60Second},
    {.name = "SNC-VM601B", .main = kVm60, .extra = kVm60Second},
    {.name = "SNC-ER580", .main = {kH264, kWide21}, .extra = {kH264, kEr580Extra}},
    {.name = "SNC-CH160", .main = {kH264, kCh160Main}, .extra = {kH264, kSecondVga}},
    {.name = "SNC-EP580", .main = {kH264, kWide21}, .extra = {kH264, kEp580Extra}},
    {.name = "SNC-ER550", .main = {kH264, kEr550Main}, .extra = {kH264, kEp580Extra}},
    {.name = "SNC-VB635", .serialPtz = true, .main = kDefaultMain, .extra = kDefaultExtra},
    {.name = "SNC-EP550", .presetClearByForm = true, .main = kDefaultMain, .extra = kDefaultExtra},
    {.name = "", .main = kDefaultMain, .extra = kDefaultExtra},
};

struct NameRow {
    Size size;
    std::string_view name;
    Size standard;
};

// The camera sizes that have a name; sizes sharing a name share its standard size.
constexpr NameRow kNames[] = {
    {{1280, 720}, "720p", {1280, 720}},   {{1920, 1080}, "1080p", {1920, 1080}}, {{1280, 960}, "1_3M", {1280, 960}},
    {{1280, 1024}, "SXGA", {1280, 1024}}, {{1024, 576}, "XVGA", {1024, 768}},    {{1024, 768}, "XVGA", {1024, 768}},
    {{800, 480}, "SVGA", {800, 600}},     {{800, 600}, "SVGA", {800, 600}},      {{704, 576}, "D1", {704, 576}},
    {{640, 368}, "VGA", {640, 480}},      {{640, 480}, "VGA", {640, 480}},       {{320, 192}, "QVGA", {320, 240}},
    {{320, 240}, "QVGA", {320, 240}},     {{176, 144}, "QCIF", {176, 144}},      {{352, 288}, "CIF", {352, 288}},
    {{384, 288}, "CIF", {352, 288}},
};

}  // namespace

bool SonyStreamCaps::lists(int width, int height) const {
    return std::find(sizes.begin(), sizes.end(), Size{width, height}) != sizes.end();
}

std::span<const SonyModel> sonyModels() { return kModels; }

const SonyModel& sonyModel(std::string_view name) {
    for (const SonyModel& model : kModels)
        if (!model.name.empty() && model.name == name)
            return model;
    return kModels[std::size(kModels) - 1];
}

bool sonySnapsRates(std::string_view model, bool extraStream) {
    const auto holds = [&](std::string_view part) { return model.find(part) != std::string_view::npos; };
    return extraStream ? holds("SNC-VM6") || holds("SNC-VB6") : holds("VM6") || holds("VB6");
}

void sonyFitRates(unsigned& bitRate, unsigned& frameRate) {
    if (frameRate <= 12)
        frameRate = 12;
    else if (frameRate <= 15)
        frameRate = 15;
    else if (frameRate <= 30)
        frameRate = 20;

    static constexpr std::pair<unsigned, unsigned> kBitRates[] = {
        {384, 384}, {512, 512}, {1024, 1000}, {1536, 1500}, {2048, 2000}, {4096, 4000}, {6144, 6000}, {8192, 8000},
    };
    for (const auto& [upTo, rate] : kBitRates) {
        if (bitRate <= upTo) {
            bitRate = rate;
            return;
        }
    }
}

std::optional<SonyResolution> sonyResolutionOf(Size size) {
    for (const NameRow& row : kNames)
        if (row.size == size)
            return SonyResolution{row.name, row.standard};
    return std::nullopt;
}

}  // namespace RPC::HttpRtsp
