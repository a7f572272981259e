// The PTZ commands of the adapter as typed values, their command-value form ({"Pan": {"cmd": "LeftUp"},
// "Speed": 3}, which the host may hand to start and stop), and the turn of a host vector into a direction and
// a speed.
#pragma once

#include <optional>
#include <string_view>

#include <json/json.h>

#include "xenolink/IPtz.h"

namespace RPC::HttpRtsp::Kit {

enum class PtzKind { pan, zoom, focus, iris, preset };

enum class PtzWord {
    up,
    down,
    left,
    right,
    leftUp,
    leftDown,
    rightUp,
    rightDown,
    stop,  // pan
    autoPanOn,
    autoPanOff,  // pan: the camera's automatic pan
    wide,
    tele,  // zoom
    nearer,
    farther,  // focus: "Near", "Far"
    smaller,
    larger,  // iris: "Small", "Large"
    set,
    goTo,
    clean,  // preset
};

struct PtzCommand {
    PtzKind kind = PtzKind::pan;
    PtzWord word = PtzWord::stop;
    int index = 0;          // presets
    unsigned speed = 0;     // in the brand's own steps
    bool hasSpeed = false;  // whether the value carried "Speed"

    bool operator==(const PtzCommand&) const = default;

    // {"Pan": {"cmd": "Left"}, "Speed": 4} and the like.
    Json::Value toJson() const;
    // The first member present in `order` decides; nothing for a value without one or with a word that its
    // member does not know.
    static std::optional<PtzCommand> fromJson(const Json::Value& command);

    bool isMove() const { return kind == PtzKind::pan || kind == PtzKind::zoom; }
};

// The word as the command value spells it ("LeftUp", "Tele", "Near", "Goto", ...).
std::string_view ptzWordText(PtzWord word);
// The member name of a kind ("Pan", "Zoom", "Focus", "Iris", "Preset").
std::string_view ptzKindText(PtzKind kind);

// How a brand turns the magnitudes of a host vector (-1 to 1) into its speed: the largest magnitude among the
// components it reads, times `factor`, truncated, then kept within `minimum` and `maximum`. Scaling comes
// before truncating, so that 0.9 moves faster than 0.1.
struct SpeedRule {
    double factor = 8;
    int minimum = 1;
    int maximum = 8;
    bool zoomCounts = false;  // whether the zoom magnitude joins pan and tilt for a pan command
};

unsigned scaledSpeed(double magnitude, const SpeedRule& rule);

// A pan command from the signs of pan and tilt; with both 0, a zoom command from the sign of zoom; nothing for
// the zero vector. The speed follows `rule` (a zoom takes its own magnitude).
std::optional<PtzCommand> commandForVector(const Quelto::Comm::IPtz::Space& vector, const SpeedRule& rule);

// The direction of signs (x right, y up); stop for (0, 0).
PtzWord directionOf(float x, float y);

}  // namespace RPC::HttpRtsp::Kit
