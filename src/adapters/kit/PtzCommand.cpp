#include "adapters/kit/PtzCommand.h"

#include <algorithm>
#include <cmath>

#include "base/Json.h"

namespace RPC::HttpRtsp::Kit {

namespace {

struct WordRow {
    PtzKind kind;
    PtzWord word;
    std::string_view text;
};

constexpr WordRow kWords[] = {
    {PtzKind::pan, PtzWord::up, "Up"},
    {PtzKind::pan, PtzWord::down, "Down"},
    {PtzKind::pan, PtzWord::left, "Left"},
    {PtzKind::pan, PtzWord::right, "Right"},
    {PtzKind::pan, PtzWord::leftUp, "LeftUp"},
    {PtzKind::pan, PtzWord::leftDown, "LeftDown"},
    {PtzKind::pan, PtzWord::rightUp, "RightUp"},
    {PtzKind::pan, PtzWord::rightDown, "RightDown"},
    {PtzKind::pan, PtzWord::stop, "Stop"},
    {PtzKind::zoom, PtzWord::wide, "Wide"},
    {PtzKind::zoom, PtzWord::tele, "Tele"},
    {PtzKind::focus, PtzWord::nearer, "Near"},
    {PtzKind::focus, PtzWord::farther, "Far"},
    {PtzKind::iris, PtzWord::smaller, "Small"},
    {PtzKind::iris, PtzWord::larger, "Large"},
    {PtzKind::preset, PtzWord::set, "Set"},
    {PtzKind::preset, PtzWord::goTo, "Goto"},
    {PtzKind::preset, PtzWord::clean, "Clean"},
    {PtzKind::pan, PtzWord::autoPanOn, "AutoPanOn"},
    {PtzKind::pan, PtzWord::autoPanOff, "AutoPanOff"},
};

// The members of a command value, in the order the first present one decides.
constexpr PtzKind kOrder[] = {PtzKind::pan, PtzKind::preset, PtzKind::zoom, PtzKind::focus, PtzKind::iris};

}  // namespace

std::string_view ptzWordText(PtzWord word) {
    for (const WordRow& row : kWords)
        if (row.word == word)
            return row.text;
    return {};
}

std::string_view ptzKindText(PtzKind kind) {
    switch (kind) {
        case PtzKind::pan:
            return "Pan";
        case PtzKind::zoom:
            return "Zoom";
        case PtzKind::focus:
            return "Focus";
        case PtzKind::iris:
            return "Iris";
        case PtzKind::preset:
            return "Preset";
    }
    return {};
}

Json::Value PtzCommand::toJson() const {
    Json::Value command(Json::objectValue);
    Json::Value& member = command[std::string(ptzKindText(kind))];
    member["cmd"] = std::string(ptzWordText(word));
    if (kind == PtzKind::preset)
        member["index"] = index;
    if (hasSpeed)
        command["Speed"] = static_cast<Json::Int>(std::min<unsigned>(speed, 0x7FFFFFFF));
    return command;
}

std::optional<PtzCommand> PtzCommand::fromJson(const Json::Value& command) {
    if (!command.isObject())
        return std::nullopt;
    for (const PtzKind kind : kOrder) {
        const std::string name(ptzKindText(kind));
        if (!command.isMember(name) || !command[name].isObject())
            continue;
        const std::string cmd = RPC::readString(command, {name, "cmd"});
        for (const WordRow& row : kWords) {
            if (row.kind != kind || row.text != cmd)
                continue;
            PtzCommand typed;
            typed.kind = kind;
            typed.word = row.word;
            typed.index = RPC::readInt(command, {name, "index"});
            typed.hasSpeed = RPC::isJsonMember(command, "Speed");
            typed.speed = RPC::readUInt(command, {"Speed"});
            return typed;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

unsigned scaledSpeed(double magnitude, const SpeedRule& rule) {
    const double scaled = std::fabs(magnitude) * rule.factor;
    long long speed = std::isfinite(scaled) ? static_cast<long long>(std::min(scaled, 1e9)) : rule.maximum;
    speed = std::clamp<long long>(speed, rule.minimum, rule.maximum);
    return static_cast<unsigned>(std::max<long long>(speed, 0));
}

PtzWord directionOf(float x, float y) {
    if (x > 0)
        return y > 0 ? PtzWord::rightUp : y < 0 ? PtzWord::rightDown : PtzWord::right;
    if (x < 0)
        return y > 0 ? PtzWord::leftUp : y < 0 ? PtzWord::leftDown : PtzWord::left;
    return y > 0 ? PtzWord::up : y < 0 ? PtzWord::down : PtzWord::stop;
}

std::optional<PtzCommand> commandForVector(const Quelto::Comm::IPtz::Space& vector, const SpeedRule& rule) {
    const auto valid = [](float v) { return std::isfinite(v); };
    if (!valid(vector.pan) || !valid(vector.tilt) || !valid(vector.zoom))
        return std::nullopt;
    PtzCommand command;
    command.hasSpeed = true;
    if (vector.pan != 0 || vector.tilt != 0) {
        command.kind = PtzKind::pan;
        command.word = directionOf(vector.pan, vector.tilt);
        double magnitude = std::max(std::fabs(vector.pan), std::fabs(vector.tilt));
        if (rule.zoomCounts)
            magnitude = std::max<double>(magnitude, std::fabs(vector.zoom));
        command.speed = scaledSpeed(magnitude, rule);
        return command;
    }
    if (vector.zoom != 0) {
        command.kind = PtzKind::zoom;
        command.word = vector.zoom > 0 ? PtzWord::tele : PtzWord::wide;
        command.speed = scaledSpeed(vector.zoom, rule);
        return command;
    }
    return std::nullopt;
}

}  // namespace RPC::HttpRtsp::Kit
