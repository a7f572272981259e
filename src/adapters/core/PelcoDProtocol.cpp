#include "adapters/core/PelcoDProtocol.h"

#include <cstdio>
#include <cstring>

#include "base/Json.h"

namespace RPC::HttpRtsp {

namespace {

struct CommandRow {
    std::string_view name;
    CPelcoDProtocol::Frame frame;
};

// Every frame addresses camera 1 but "StopPattern"; the tours share the command of "GoToPreset".
constexpr CommandRow kCommands[] = {
    {"TileUp", {0xFF, 0x01, 0x00, 0x08, 0, 0, 0}},         {"TileDown", {0xFF, 0x01, 0x00, 0x10, 0, 0, 0}},
    {"PanLeft", {0xFF, 0x01, 0x00, 0x04, 0, 0, 0}},        {"PanRight", {0xFF, 0x01, 0x00, 0x02, 0, 0, 0}},
    {"LeftUp", {0xFF, 0x01, 0x00, 0x0C, 0, 0, 0}},         {"LeftDown", {0xFF, 0x01, 0x00, 0x14, 0, 0, 0}},
    {"RightUp", {0xFF, 0x01, 0x00, 0x0A, 0, 0, 0}},        {"RightDown", {0xFF, 0x01, 0x00, 0x12, 0, 0, 0}},
    {"ZoomWide", {0xFF, 0x01, 0x00, 0x40, 0, 0, 0}},       {"ZoomTele", {0xFF, 0x01, 0x00, 0x20, 0, 0, 0}},
    {"FocusNear", {0xFF, 0x01, 0x01, 0x00, 0, 0, 0}},      {"FocusFar", {0xFF, 0x01, 0x00, 0x80, 0, 0, 0}},
    {"IrisSmall", {0xFF, 0x01, 0x04, 0x00, 0, 0, 0}},      {"IrisLarge", {0xFF, 0x01, 0x02, 0x00, 0, 0, 0}},
    {"LightOn", {0xFF, 0x01, 0x88, 0x00, 0, 0, 0}},        {"LightOff", {0xFF, 0x01, 0x08, 0x00, 0, 0, 0}},
    {"SetPreset", {0xFF, 0x01, 0x00, 0x03, 0, 0, 0}},      {"ClearPreset", {0xFF, 0x01, 0x00, 0x05, 0, 0, 0}},
    {"GoToPreset", {0xFF, 0x01, 0x00, 0x07, 0, 0, 0}},     {"SetLeftLimit", {0xFF, 0x01, 0x00, 0x11, 0, 0, 0}},
    {"SetRightLimit", {0xFF, 0x01, 0x00, 0x13, 0, 0, 0}},  {"AutoScanOn", {0xFF, 0x01, 0x00, 0x1B, 0, 0, 0}},
    {"AutoScanOff", {0xFF, 0x01, 0x00, 0x1D, 0, 0, 0}},    {"StartTour", {0xFF, 0x01, 0x00, 0x07, 0, 0, 0}},
    {"StopTour", {0xFF, 0x01, 0x00, 0x07, 0, 0, 0}},       {"SetPatternStart", {0xFF, 0x01, 0x00, 0x1F, 0, 0, 0}},
    {"SetPatternStop", {0xFF, 0x01, 0x00, 0x21, 0, 0, 0}}, {"StartPattern", {0xFF, 0x01, 0x00, 0x23, 0, 0, 0}},
    {"StopPattern", {0xFF, 0x00, 0x00, 0x00, 0, 0, 0}},    {"AuxOn", {0xFF, 0x01, 0x00, 0x09, 0, 0, 0}},
    {"AuxOff", {0xFF, 0x01, 0x00, 0x0B, 0, 0, 0}},         {"AutoFocus", {0xFF, 0x01, 0x00, 0x2B, 0, 0, 0}},
    {"AutoIris", {0xFF, 0x01, 0x00, 0x2D, 0, 0, 0}},       {"Stop", {0xFF, 0x01, 0x00, 0x00, 0, 0, 0}},
};

constexpr double kDefaultSpeed = 0.5;
constexpr double kFullSpeed = 63.0;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::optional<CPelcoDProtocol::Frame> CPelcoDProtocol::commandTemplate(std::string_view name) {
    for (const CommandRow& row : kCommands)
        if (row.name == name)
            return row.frame;
    return std::nullopt;
}

std::optional<CPelcoDProtocol::Frame> CPelcoDProtocol::build(const Json::Value& request) {
    if (!RPC::isJsonMember(request, "Command")) {
        std::printf("input has no Command node!\n");
        return std::nullopt;
    }
    const std::string name = RPC::readString(request, {"Command"});
    std::optional<Frame> frame = commandTemplate(name);
    if (!frame) {
        std::printf("get Command fail! Command = %s\n", name.c_str());
        return std::nullopt;
    }
    if (contains(name, "Up") || contains(name, "Down") || contains(name, "Left") || contains(name, "Right")) {
        const double speed = RPC::isJsonMember(request, "Speed") ? RPC::readDouble(request, {"Speed"}) : kDefaultSpeed;
        const double scaled = speed * kFullSpeed;
        // Kept within what the byte can hold before it is cut to it: a speed above 1 still wraps as before.
        const long long whole = scaled > 1e9 ? 0 : scaled < -1e9 ? 0 : static_cast<long long>(scaled);
        (*frame)[4] = (*frame)[5] = static_cast<uint8_t>(whole & 0xFF);
    } else if (contains(name, "Preset")) {
        if (!RPC::isJsonMember(request, "Preset"))
            return std::nullopt;
        const Json::Value& preset = request["Preset"];
        if (!preset.isIntegral() || preset.asLargestInt() < 0 || preset.asLargestInt() > 255)
            return std::nullopt;
        (*frame)[4] = 0;
        (*frame)[5] = static_cast<uint8_t>(preset.asInt());
    }
    unsigned sum = 0;
    for (int i = 1; i <= 5; ++i)
        sum += (*frame)[i];
    (*frame)[6] = static_cast<uint8_t>(sum % 256);
    return frame;
}

bool CPelcoDProtocol::getProtocolContent(const Json::Value& request, char* buffer, int& length) {
    const std::optional<Frame> frame = build(request);
    if (!frame)
        return false;
    if (buffer == nullptr || length < kFrameLength) {
        std::printf("strCommand is NULL or uiLength <= PROCOTOL_LENGTH!\n");
        return false;
    }
    m_frame = *frame;
    std::memcpy(buffer, m_frame.data(), m_frame.size());
    length = kFrameLength;
    return true;
}

}  // namespace RPC::HttpRtsp
