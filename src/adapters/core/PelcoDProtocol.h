// Pelco-D frames for the cameras that pass a serial PTZ line through to a TCP port. A request names a command
// of the table ("TileUp", "GoToPreset", ...), with "Speed" (0 to 1) for moves and "Preset" for presets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <json/json.h>

namespace RPC::HttpRtsp {

class CPelcoDProtocol {
public:
    static constexpr int kFrameLength = 7;
    using Frame = std::array<uint8_t, kFrameLength>;

    // The frame for `request` into `buffer`; `length` holds the room on entry and 7 on success. A preset
    // number goes whole into data 2, so only 0 to 255 can be sent.
    bool getProtocolContent(const Json::Value& request, char* buffer, int& length);

    // The same without a buffer.
    static std::optional<Frame> build(const Json::Value& request);
    // The template of a command name, checksum 0; nothing for a name outside the table.
    static std::optional<Frame> commandTemplate(std::string_view name);

private:
    Frame m_frame{};
};

}  // namespace RPC::HttpRtsp
