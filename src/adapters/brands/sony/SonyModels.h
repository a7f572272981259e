// What sets one Sony model apart from the others: one row per model, found by the exact model name, and the
// row that serves every model the table does not name.
#pragma once

#include <span>
#include <string_view>

#include "adapters/kit/ResolutionTable.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// What one stream of a model offers: its codecs and its image sizes, in the order the host is shown them.
struct SonyStreamCaps {
    std::span<const std::string_view> codecs;
    std::span<const Kit::Size> sizes;

    bool lists(int width, int height) const;
};

struct SonyModel {
    std::string_view name;  // empty for the row of every other model
    Kit::KeepAlive keepAlive = Kit::KeepAlive::options;
    // PTZ goes as Pelco-D frames through the camera's serial port, which has no preset limit.
    bool serialPtz = false;
    // A preset is cleared by a POST of the preset form rather than by the GET of "PresetClear".
    bool presetClearByForm = false;
    int fpsMax = 30;
    SonyStreamCaps main{};
    SonyStreamCaps extra{};
};

// The row of exactly that model name; the last row for any other name, also an empty one.
const SonyModel& sonyModel(std::string_view name);
// Every row, the default last.
std::span<const SonyModel> sonyModels();

// The models whose encoders take only some frame and bit rates: a name containing "VM6" or "VB6" for the main
// stream, "SNC-VM6" or "SNC-VB6" for the extra one.
bool sonySnapsRates(std::string_view model, bool extraStream);
// The frame and bit rates those encoders take.
void sonyFitRates(unsigned& bitRate, unsigned& frameRate);

// The host's resolution name of a camera size and the standard size it stands for; nothing when it has none.
struct SonyResolution {
    std::string_view name;
    Kit::Size standard;
};
std::optional<SonyResolution> sonyResolutionOf(Kit::Size size);

}  // namespace RPC::HttpRtsp
