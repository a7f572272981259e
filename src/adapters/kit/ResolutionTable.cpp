#include "adapters/kit/ResolutionTable.h"

#include <algorithm>

namespace RPC::HttpRtsp::Kit {

namespace {

struct NamedSize {
    std::string_view name;
    int width;
    int height;
};

// The shared vocabulary: a name stands for each of its sizes; the first name that holds a size names it.
constexpr NamedSize kVocabulary[] = {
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

}  // namespace

std::optional<Size> parseSize(std::string_view text) {
    const auto number = [](std::string_view digits) -> std::optional<int> {
        if (digits.empty() || digits.size() > 6)
            return std::nullopt;
        int value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const size_t x = text.find('x');
    if (x == std::string_view::npos)
        return std::nullopt;
    const auto width = number(text.substr(0, x));
    const auto height = number(text.substr(x + 1));
    if (!width || !height)
        return std::nullopt;
    return Size{*width, *height};
}

std::string_view resolutionNameOf(int width, int height) {
    if (width < 1 || width > 3000 || height < 1 || height > 3000)
        return {};
    for (const NamedSize& size : kVocabulary)
        if (size.width == width && size.height == height)
            return size.name;
    return {};
}

std::optional<Resolution> ResolutionTable::byName(std::string_view name) const {
    for (const Resolution& row : m_rows)
        if (row.name == name)
            return row;
    return std::nullopt;
}

std::optional<Resolution> ResolutionTable::bySize(int width, int height) const {
    for (const Resolution& row : m_rows)
        if (row.width == width && row.height == height)
            return row;
    return std::nullopt;
}

std::optional<Resolution> ResolutionTable::pick(int width, int height,
                                                const std::vector<std::string_view>& offered) const {
    const auto isOffered = [&](std::string_view name) {
        return std::find(offered.begin(), offered.end(), name) != offered.end();
    };
    for (const Resolution& row : m_rows)
        if (row.width == width && row.height == height && isOffered(row.name))
            return row;
    const std::string_view shared = resolutionNameOf(width, height);
    if (shared.empty())
        return std::nullopt;
    for (const Resolution& row : m_rows)
        if (isOffered(row.name) && resolutionNameOf(row.width, row.height) == shared)
            return row;
    return std::nullopt;
}

}  // namespace RPC::HttpRtsp::Kit
