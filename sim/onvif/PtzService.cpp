// The PTZ service: moves (continuous, absolute, relative), stop and status, presets and home, auxiliary
// commands, preset tours, nodes and configurations, and the maker's auxiliary-switch extension.
#include <algorithm>
#include <cmath>

#include "Service.h"
#include "TimeText.h"

namespace xlsim {

namespace {

// Answers ONVIF PTZ requests against simulated nodes held in c.state, where positions are worked
// out on demand instead of by a timer. A handler that acts on a profile starts with nodeOf, which
// follows profile, PTZ configuration and node, and has settle bring a running move up to date. The
// handler then reads the request, throws a SoapFault on bad input, changes the node and writes to
// c.out. Absolute, relative, preset and home moves land at once and clear the velocity, so a
// continuous move is the one movement that takes time. ptzOperations publishes the handlers by
// namespace and name.
constexpr std::string_view kPositionSpace = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
constexpr std::string_view kZoomPositionSpace = "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";
constexpr std::string_view kTranslationSpace = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationGenericSpace";
constexpr std::string_view kZoomTranslationSpace = "http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace";
constexpr std::string_view kVelocitySpace = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
constexpr std::string_view kZoomVelocitySpace = "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
constexpr std::string_view kSpeedSpace = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace";
constexpr std::string_view kZoomSpeedSpace = "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace";

// How far a full-speed continuous move travels in a second, in the generic spaces.
constexpr double kTravelPerSecond = 0.5;

// Brings a running continuous move up to `now`.
void settle(PtzNode& n, Clock::time_point now) {
    // At rest there is nothing to add. moveSince is not advanced here and goes stale while the
    // node stands still, which is why continuousMove has to set it afresh.
    if (n.velocity.pan == 0 && n.velocity.tilt == 0 && n.velocity.zoom == 0)
        return;
    // Travel ends at the deadline even when nobody asked in between: a move with a 5 s timeout
    // that is first looked at after 8 s counts 5 s.
    const auto until = n.moveUntil && *n.moveUntil < now ? *n.moveUntil : now;
    const double seconds = std::chrono::duration<double>(until - n.moveSince).count();
    // Two calls at the same instant add no travel.
    if (seconds > 0) {
        // Speed times seconds times kTravelPerSecond, held at the end of the range. From pan 0.7,
        // velocity 0.4 for 3 s adds 0.4 * 3 * 0.5 = 0.6, and the sum of 1.3 stops at 1.0. Zoom has
        // its lower end at 0, not -1.
        n.position.pan = std::clamp(n.position.pan + n.velocity.pan * seconds * kTravelPerSecond, -1.0, 1.0);
        n.position.tilt = std::clamp(n.position.tilt + n.velocity.tilt * seconds * kTravelPerSecond, -1.0, 1.0);
        n.position.zoom = std::clamp(n.position.zoom + n.velocity.zoom * seconds * kTravelPerSecond, 0.0, 1.0);
    }
    // The time up to here is now part of the position. Without this step the next call would add
    // the same stretch again.
    n.moveSince = until;
    // Once the deadline has passed the velocity goes to zero, so getStatus reports IDLE and later
    // calls leave at the first test.
    if (n.moveUntil && *n.moveUntil <= now) {
        n.velocity = {};
        n.moveUntil.reset();
    }
}

// Finds the node a request means through its ProfileToken; profileNs is the namespace that element
// is looked up in, which differs for the auxiliary-switch requests. The result refers into
// c.state.ptzNodes, so changes made through it are kept. Handlers rely on the position being
// current once this returns.
PtzNode& nodeOf(Call& c, std::string_view profileNs = ns::tptz) {
    const Profile* p = findToken(c.state.media.profiles, c.required(c.op, profileNs, "ProfileToken"));
    if (!p)
        throw SoapFault::invalidArg("ter:NoProfile", "no such profile");
    // The lookup may end at either step: the profile's token may match no configuration, or the
    // configuration may name a node that does not exist. Both give the same NoPTZProfile fault.
    const PtzConfiguration* config = findToken(c.state.media.ptzConfigurations, p->ptz);
    PtzNode* node = config ? findToken(c.state.ptzNodes, config->nodeToken) : nullptr;
    if (!node)
        throw SoapFault::invalidArg("ter:NoPTZProfile", "the profile has no PTZ configuration");
    // Settling comes before the handler touches the node, because a new velocity or a stop would
    // otherwise change the speed for time that has already gone by.
    settle(*node, c.state.now());
    return *node;
}

// Coordinates and space as the request gave them, with absent attributes left empty so that
// callers can choose between a default and a fault. A Zoom element uses x alone.
struct Vec2 {
    std::optional<double> x, y;
    std::optional<std::string> space;
};

// An absent element gives nullopt, while an element without attributes gives a Vec2 with empty
// members. Callers use the difference to leave an axis group alone or to ask for its coordinates.
std::optional<Vec2> readVector(Call& c, const XmlNode& parent, std::string_view name) {
    const XmlNode e = parent.child(ns::tt, name);
    if (!e)
        return std::nullopt;
    return Vec2{c.numberAttr(e, "x"), c.numberAttr(e, "y"), e.attr("space")};
}

// A request that names no space is taken to use the generic one. A named space must equal the
// expected URI once surrounding blanks are trimmed; there is no conversion between spaces.
void checkSpace(const std::optional<std::string>& space, std::string_view expected, std::string_view what) {
    if (space && trim(*space) != expected)
        throw SoapFault::invalidArg("ter:SpaceNotSupported", std::string(what) + " space not supported");
}

// Both limits are allowed values, so 1 passes for a range of -1 to 1. A missing value is a fault
// too, so callers for whom a coordinate is optional test it before calling. The subcode lets one
// check serve velocity, position, translation, speed and tour faults.
double inRange(std::optional<double> v, double min, double max, std::string_view subcode) {
    if (!v)
        throw SoapFault::invalidArg(std::string(subcode), "missing coordinate");
    if (*v < min || *v > max)
        throw SoapFault::invalidArg(std::string(subcode), "coordinate out of range");
    return *v;
}

// A speed element (PTZSpeed) is accepted when it lies in the speed spaces.
void checkSpeed(Call& c, const XmlNode& speed) {
    // Speed is optional in the requests that carry it, so an absent element passes. The numbers
    // are checked and then dropped: they do not alter how the simulated node moves.
    if (!speed)
        return;
    if (auto pt = readVector(c, speed, "PanTilt")) {
        checkSpace(pt->space, kSpeedSpace, "speed");
        // A speed may give one axis and omit the other, so each is checked when present. Speeds
        // have no direction and start at 0, unlike velocities, which run from -1 to 1.
        if (pt->x)
            inRange(pt->x, 0, 1, "ter:InvalidSpeed");
        if (pt->y)
            inRange(pt->y, 0, 1, "ter:InvalidSpeed");
    }
    if (auto z = readVector(c, speed, "Zoom")) {
        checkSpace(z->space, kZoomSpeedSpace, "zoom speed");
        if (z->x)
            inRange(z->x, 0, 1, "ter:InvalidSpeed");
    }
}

// Writes a position as one element named qname with PanTilt and Zoom inside, each carrying the
// space its numbers are in. Status, presets and tour spots share it, so they report positions in
// the same form.
void writeVector(XmlWriter& w, std::string_view qname, const PtzVector& v, std::string_view panSpace,
                 std::string_view zoomSpace) {
    w.open(qname);
    w.open("sch:PanTilt")
        .attr("x", formatNumber(v.pan))
        .attr("y", formatNumber(v.tilt))
        .attr("space", panSpace)
        .close();
    w.open("sch:Zoom").attr("x", formatNumber(v.zoom)).attr("space", zoomSpace).close();
    w.close();
}

// Starts a move that runs until its deadline. No position is computed here: the handler stores
// velocity, start and end, and settle turns them into travel when the node is next looked up.
// Everything is checked before the node's velocity changes, so a faulty request leaves a running
// move going.
void continuousMove(Call& c) {
    PtzNode& n = nodeOf(c);
    const XmlNode velocity = c.op.child(ns::tptz, "Velocity");
    if (!velocity)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing Velocity");
    PtzVector v;
    if (auto pt = readVector(c, velocity, "PanTilt")) {
        checkSpace(pt->space, kVelocitySpace, "velocity");
        // A missing coordinate means no movement on that axis: a PanTilt with x 0.3 and no y gives
        // pan 0.3 and tilt 0.
        v.pan = pt->x ? inRange(pt->x, -1, 1, "ter:InvalidVelocity") : 0;
        v.tilt = pt->y ? inRange(pt->y, -1, 1, "ter:InvalidVelocity") : 0;
    }
    if (auto z = readVector(c, velocity, "Zoom")) {
        checkSpace(z->space, kZoomVelocitySpace, "zoom velocity");
        v.zoom = z->x ? inRange(z->x, -1, 1, "ter:InvalidVelocity") : 0;
    }
    // The time limit comes from the request's Timeout if there is one, else from the
    // configuration's default if that parses, else it is these 5 seconds.
    std::chrono::milliseconds timeout{5000};
    const PtzConfiguration* config = nullptr;
    for (const auto& p : c.state.media.ptzConfigurations)
        if (p.nodeToken == n.token)
            config = &p;
    // nodeOf returns the node alone, so the configuration is found again through the node token. A
    // default that does not parse is passed over without a fault, since the client did not send
    // it.
    if (config)
        if (auto d = parseDuration(config->defaultTimeout))
            timeout = *d;
    if (auto t = c.op.childText(ns::tptz, "Timeout")) {
        auto d = parseDuration(*t);
        // A Timeout sent by the client must parse and be longer than zero; a bad one is refused
        // instead of falling back to the default.
        if (!d || d->count() <= 0)
            throw SoapFault::invalidArg("ter:TimeoutNotSupported", "bad Timeout");
        timeout = *d;
    }
    // The new velocity replaces the old one as a whole. The three fields belong together: without
    // a new moveSince, settle would count the time the node stood still as travel, and without
    // moveUntil the move would have no end of its own.
    n.velocity = v;
    n.moveSince = c.state.now();
    n.moveUntil = n.moveSince + timeout;
    c.out.empty("pz:ContinuousMoveResponse");
}

// Halts the node where it has got to by now, since nodeOf has already added the travel up to this
// moment. The deadline stays in place for an axis group that keeps moving.
void stop(Call& c) {
    PtzNode& n = nodeOf(c);
    // A Stop that names neither flag stops both groups. With PanTilt false and Zoom left out, zoom
    // halts while pan and tilt run on to their deadline.
    const bool panTilt = c.boolean(c.op, ns::tptz, "PanTilt").value_or(true);
    const bool zoom = c.boolean(c.op, ns::tptz, "Zoom").value_or(true);
    if (panTilt)
        n.velocity.pan = n.velocity.tilt = 0;
    if (zoom)
        n.velocity.zoom = 0;
    c.out.empty("pz:StopResponse");
}

// Jumps to the given position and ends a running continuous move. PanTilt and Zoom may each be
// left out, but a PanTilt that is present needs both x and y, because inRange faults on a missing
// coordinate.
void absoluteMove(Call& c) {
    PtzNode& n = nodeOf(c);
    const XmlNode position = c.op.child(ns::tptz, "Position");
    if (!position)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing Position");
    checkSpeed(c, c.op.child(ns::tptz, "Speed"));
    // Working on a copy keeps the present value of an axis group the request leaves out. It also
    // means that a good PanTilt followed by a bad Zoom moves nothing.
    PtzVector target = n.position;
    if (auto pt = readVector(c, position, "PanTilt")) {
        checkSpace(pt->space, kPositionSpace, "position");
        target.pan = inRange(pt->x, -1, 1, "ter:InvalidPosition");
        target.tilt = inRange(pt->y, -1, 1, "ter:InvalidPosition");
    }
    if (auto z = readVector(c, position, "Zoom")) {
        checkSpace(z->space, kZoomPositionSpace, "zoom position");
        target.zoom = inRange(z->x, 0, 1, "ter:InvalidPosition");
    }
    n.position = target;
    // Without this, a continuous move still under way would carry the node off the target at the
    // next lookup.
    n.velocity = {};
    c.out.empty("pz:AbsoluteMoveResponse");
}

// Adds a translation to the settled position and lands there at once. Unlike in absoluteMove, a
// missing x or y is allowed and counts as no shift on that axis.
void relativeMove(Call& c) {
    PtzNode& n = nodeOf(c);
    const XmlNode translation = c.op.child(ns::tptz, "Translation");
    if (!translation)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing Translation");
    checkSpeed(c, c.op.child(ns::tptz, "Speed"));
    PtzVector target = n.position;
    if (auto pt = readVector(c, translation, "PanTilt")) {
        checkSpace(pt->space, kTranslationSpace, "translation");
        // The translation is range-checked first and the sum is then clamped, so a shift that
        // overshoots is no fault: pan 0.8 with x 0.5 gives 1.3 and ends at 1.0.
        target.pan = std::clamp(target.pan + (pt->x ? inRange(pt->x, -2, 2, "ter:InvalidTranslation") : 0), -1.0, 1.0);
        target.tilt =
            std::clamp(target.tilt + (pt->y ? inRange(pt->y, -2, 2, "ter:InvalidTranslation") : 0), -1.0, 1.0);
    }
    if (auto z = readVector(c, translation, "Zoom")) {
        checkSpace(z->space, kZoomTranslationSpace, "zoom translation");
        target.zoom = std::clamp(target.zoom + (z->x ? inRange(z->x, -1, 1, "ter:InvalidTranslation") : 0), 0.0, 1.0);
    }
    // Written once both groups have been checked, so a fault in Zoom does not leave pan and tilt
    // shifted.
    n.position = target;
    n.velocity = {};
    c.out.empty("pz:RelativeMoveResponse");
}

// Reports position and movement as of now. A continuous move whose deadline has passed shows as
// IDLE, as nodeOf has cleared its velocity by the time the answer is written.
void getStatus(Call& c) {
    PtzNode& n = nodeOf(c);
    // Pan and tilt share one status, so movement on either makes it MOVING. Zoom is a single axis
    // and passes 0 as the second value.
    auto moving = [](double a, double b) { return a != 0 || b != 0 ? "MOVING" : "IDLE"; };
    c.out.open("pz:GetStatusResponse").open("pz:PTZStatus");
    writeVector(c.out, "sch:Position", n.position, kPositionSpace, kZoomPositionSpace);
    c.out.open("sch:MoveStatus")
        .leaf("sch:PanTilt", moving(n.velocity.pan, n.velocity.tilt))
        .leaf("sch:Zoom", moving(n.velocity.zoom, 0))
        .close();
    c.out.leaf("sch:UtcTime", formatDateTime(c.state.now())).close().close();
}

// Saves the current position, either over the preset named by PresetToken or as a new one when no
// token is sent. Position and name are stored last, after the token, the name and the room have
// been checked.
void setPreset(Call& c) {
    PtzNode& n = nodeOf(c);
    const auto name = c.op.childText(ns::tptz, "PresetName");
    const auto token = c.op.childText(ns::tptz, "PresetToken");
    Preset* preset = nullptr;
    // A token must belong to an existing preset: clients cannot choose the token of a new one.
    if (token) {
        preset = findToken(n.presets, trim(*token));
        if (!preset)
            throw SoapFault::invalidArg("ter:NoToken", "no preset " + std::string(trim(*token)));
    }
    // Names must not repeat. Leaving out the preset being overwritten lets a client save it again
    // under its own name; for a new preset the pointer is null, so every stored preset is
    // compared.
    if (name)
        for (const auto& p : n.presets)
            if (p.name == *name && &p != preset)
                throw SoapFault::invalidArg("ter:PresetExist", "name already taken");
    if (!preset) {
        // The limit applies to new presets alone, so an existing one can still be overwritten when
        // the node is full.
        if (static_cast<int>(n.presets.size()) >= n.maxPresets)
            throw SoapFault::receiver("ter:Action", "ter:TooManyPresets", "no room for another preset");
        std::string fresh;
        // The counter only moves forward and skips tokens already in use: with nextPreset at 3 and
        // a preset "3" present, the new token is "4" and the counter is left at 5.
        do
            fresh = std::to_string(n.nextPreset++);
        while (findToken(n.presets, fresh));
        n.presets.push_back({fresh, "Preset " + fresh, {}});
        // The pointer is taken after push_back, because growing the vector can move its elements.
        preset = &n.presets.back();
    }
    // A new preset without a PresetName keeps its made-up name, such as "Preset 4"; an overwritten
    // one keeps the name it had.
    if (name)
        preset->name = *name;
    preset->position = n.position;
    c.out.open("pz:SetPresetResponse").leaf("pz:PresetToken", preset->token).close();
}

// Finds the preset a request names, or faults. The reference points into n.presets and stops being
// valid when that vector grows or loses an element.
Preset& presetOf(Call& c, PtzNode& n) {
    Preset* p = findToken(n.presets, c.required(c.op, ns::tptz, "PresetToken"));
    if (!p)
        throw SoapFault::invalidArg("ter:NoToken", "no such preset");
    return *p;
}

// Jumps to the stored position. The preset lookup and the speed check come first, so a fault from
// either leaves the velocity as it was.
void gotoPreset(Call& c) {
    PtzNode& n = nodeOf(c);
    const Preset& p = presetOf(c, n);
    checkSpeed(c, c.op.child(ns::tptz, "Speed"));
    n.position = p.position;
    n.velocity = {};
    c.out.empty("pz:GotoPresetResponse");
}

void removePreset(Call& c) {
    PtzNode& n = nodeOf(c);
    const Preset& p = presetOf(c, n);
    // The distance from the start of the vector's storage is the index: a preset two places past
    // data() is erased at begin() + 2. After the erase p no longer refers to the removed preset,
    // so it must not be used.
    n.presets.erase(n.presets.begin() + (&p - n.presets.data()));
    c.out.empty("pz:RemovePresetResponse");
}

// Lists the presets in stored order. An empty list still gives a valid answer, with no Preset
// elements in it.
void getPresets(Call& c) {
    PtzNode& n = nodeOf(c);
    c.out.open("pz:GetPresetsResponse");
    for (const auto& p : n.presets) {
        c.out.open("pz:Preset").attr("token", p.token).leaf("sch:Name", p.name);
        writeVector(c.out, "sch:PTZPosition", p.position, kPositionSpace, kZoomPositionSpace);
        c.out.close();
    }
    c.out.close();
}

// Home is a position of its own on the node, apart from the presets, so no token is needed and no
// preset limit applies.
void gotoHomePosition(Call& c) {
    PtzNode& n = nodeOf(c);
    checkSpeed(c, c.op.child(ns::tptz, "Speed"));
    n.position = n.home;
    n.velocity = {};
    c.out.empty("pz:GotoHomePositionResponse");
}

void setHomePosition(Call& c) {
    PtzNode& n = nodeOf(c);
    // During a continuous move this stores the point reached by now, and the move goes on.
    n.home = n.position;
    c.out.empty("pz:SetHomePositionResponse");
}

// Accepts a command when it equals an entry in the node's list, then records it in auxiliaryLog
// and echoes it as the response. Nothing else on the node changes, so the log is the trace a
// command leaves here.
void sendAuxiliaryCommand(Call& c) {
    PtzNode& n = nodeOf(c);
    const std::string command = c.required(c.op, ns::tptz, "AuxiliaryData");
    if (std::find(n.auxiliaryCommands.begin(), n.auxiliaryCommands.end(), command) == n.auxiliaryCommands.end())
        throw SoapFault::invalidArg("ter:InvalidAuxiliaryCommand", "command not supported: " + command);
    n.auxiliaryLog.push_back(command);
    c.out.open("pz:SendAuxiliaryCommandResponse").leaf("pz:AuxiliaryResponse", command).close();
}

// ---- nodes and configurations -------------------------------------------------------------------------------

void writeSpace(XmlWriter& w, std::string_view qname, std::string_view uri, ValueRange x, std::optional<ValueRange> y) {
    w.open(qname).leaf("sch:URI", uri);
    w.open("sch:XRange").leaf("sch:Min", x.min).leaf("sch:Max", x.max).close();
    if (y)
        w.open("sch:YRange").leaf("sch:Min", y->min).leaf("sch:Max", y->max).close();
    w.close();
}

// Writes the supported spaces for both the node description and the configuration options, so the
// two cannot drift apart. The values are fixed and do not depend on the node.
void writeSpaces(XmlWriter& w, std::string_view qname) {
    w.open(qname);
    writeSpace(w, "sch:AbsolutePanTiltPositionSpace", kPositionSpace, {-1, 1}, ValueRange{-1, 1});
    writeSpace(w, "sch:AbsoluteZoomPositionSpace", kZoomPositionSpace, {0, 1}, std::nullopt);
    writeSpace(w, "sch:RelativePanTiltTranslationSpace", kTranslationSpace, {-1, 1}, ValueRange{-1, 1});
    writeSpace(w, "sch:RelativeZoomTranslationSpace", kZoomTranslationSpace, {-1, 1}, std::nullopt);
    writeSpace(w, "sch:ContinuousPanTiltVelocitySpace", kVelocitySpace, {-1, 1}, ValueRange{-1, 1});
    writeSpace(w, "sch:ContinuousZoomVelocitySpace", kZoomVelocitySpace, {-1, 1}, std::nullopt);
    writeSpace(w, "sch:PanTiltSpeedSpace", kSpeedSpace, {0, 1}, std::nullopt);
    writeSpace(w, "sch:ZoomSpeedSpace", kZoomSpeedSpace, {0, 1}, std::nullopt);
    w.close();
}

// Describes what a node can do, not where it is. That is why getNodes and getNode can call it
// without settling the node first.
void writeNode(XmlWriter& w, std::string_view qname, const PtzNode& n) {
    w.open(qname).attr("token", n.token).attr("FixedHomePosition", "false").leaf("sch:Name", n.name);
    writeSpaces(w, "sch:SupportedPTZSpaces");
    w.leaf("sch:MaximumNumberOfPresets", n.maxPresets).leafBool("sch:HomeSupported", true);
    for (const auto& a : n.auxiliaryCommands)
        w.leaf("sch:AuxiliaryCommands", a);
    w.close();
}

void getNodes(Call& c) {
    c.out.open("pz:GetNodesResponse");
    for (const auto& n : c.state.ptzNodes)
        writeNode(c.out, "pz:PTZNode", n);
    c.out.close();
}

void getNode(Call& c) {
    // The node is looked up by its own token, so one that no profile uses can be read as well.
    const PtzNode* n = findToken(c.state.ptzNodes, c.required(c.op, ns::tptz, "NodeToken"));
    if (!n)
        throw SoapFault::invalidArg("ter:NoEntity", "no such node");
    c.out.open("pz:GetNodeResponse");
    writeNode(c.out, "pz:PTZNode", *n);
    c.out.close();
}

void getConfigurations(Call& c) {
    c.out.open("pz:GetConfigurationsResponse");
    for (const auto& p : c.state.media.ptzConfigurations)
        writePtzConfiguration(c.out, "pz:PTZConfiguration", p, useCount(c.state, &Profile::ptz, p.token));
    c.out.close();
}

void getConfiguration(Call& c) {
    const PtzConfiguration* p =
        findToken(c.state.media.ptzConfigurations, c.required(c.op, ns::tptz, "PTZConfigurationToken"));
    if (!p)
        throw SoapFault::invalidArg("ter:NoConfig", "no such configuration");
    c.out.open("pz:GetConfigurationResponse");
    writePtzConfiguration(c.out, "pz:PTZConfiguration", *p, useCount(c.state, &Profile::ptz, p->token));
    c.out.close();
}

void getConfigurationOptions(Call& c) {
    // The token is checked for existence only; the options that follow are the same for whichever
    // configuration is named.
    if (!findToken(c.state.media.ptzConfigurations, c.required(c.op, ns::tptz, "ConfigurationToken")))
        throw SoapFault::invalidArg("ter:NoConfig", "no such configuration");
    c.out.open("pz:GetConfigurationOptionsResponse").open("pz:PTZConfigurationOptions");
    writeSpaces(c.out, "sch:Spaces");
    c.out.open("sch:PTZTimeout").leaf("sch:Min", "PT1S").leaf("sch:Max", "PT60S").close();
    c.out.close().close();
}

// ---- preset tours -------------------------------------------------------------------------------------------

void writeSpeed(XmlWriter& w, const TourSpot& s) {
    if (!s.speed)
        return;
    w.open("sch:Speed");
    w.open("sch:PanTilt").attr("x", formatNumber(s.speed->pan)).attr("y", formatNumber(s.speed->tilt));
    if (s.panTiltSpace)
        w.attr("space", *s.panTiltSpace);
    w.close().open("sch:Zoom").attr("x", formatNumber(s.speed->zoom));
    if (s.zoomSpace)
        w.attr("space", *s.zoomSpace);
    w.close().close();
}

// A spot has one kind of target, tested in this order: preset token, position, home. Home is what
// remains when the other two are unset, so the spot's home flag is not read here.
void writeSpot(XmlWriter& w, std::string_view qname, const TourSpot& s) {
    w.open(qname).open("sch:PresetDetail");
    if (!s.presetToken.empty())
        w.leaf("sch:PresetToken", s.presetToken);
    else if (s.position)
        writeVector(w, "sch:PTZPosition", *s.position, kPositionSpace, kZoomPositionSpace);
    else
        w.leafBool("sch:Home", true);
    w.close();
    writeSpeed(w, s);
    w.leafIf("sch:StayTime", s.stayTime).close();
}

void writeTour(XmlWriter& w, std::string_view qname, const PresetTour& t) {
    w.open(qname).attr("token", t.token);
    if (!t.name.empty())
        w.leaf("sch:Name", t.name);
    w.open("sch:Status").leaf("sch:State", t.state);
    // While a tour is not Idle its first spot is reported as the current one, as no progress
    // through the spots is tracked. The empty test protects front(): modifyPresetTour can remove
    // the spots of a running tour.
    if (t.state != "Idle" && !t.spots.empty())
        writeSpot(w, "sch:CurrentTourSpot", t.spots.front());
    w.close();
    w.leafBool("sch:AutoStart", t.autoStart);
    w.open("sch:StartingCondition");
    if (t.recurringTime)
        w.leaf("sch:RecurringTime", *t.recurringTime);
    w.leafIf("sch:RecurringDuration", t.recurringDuration).leaf("sch:Direction", t.direction).close();
    for (const auto& s : t.spots)
        writeSpot(w, "sch:TourSpot", s);
    w.close();
}

// Finds the tour a request names among the tours of this node, or faults. As with presetOf, the
// reference lasts until n.tours grows or loses an element.
PresetTour& tourOf(Call& c, PtzNode& n) {
    PresetTour* t = findToken(n.tours, c.required(c.op, ns::tptz, "PresetTourToken"));
    if (!t)
        throw SoapFault::invalidArg("ter:NoToken", "no such preset tour");
    return *t;
}

void getPresetTours(Call& c) {
    PtzNode& n = nodeOf(c);
    c.out.open("pz:GetPresetToursResponse");
    for (const auto& t : n.tours)
        writeTour(c.out, "pz:PresetTour", t);
    c.out.close();
}

void getPresetTour(Call& c) {
    PtzNode& n = nodeOf(c);
    const PresetTour& t = tourOf(c, n);
    c.out.open("pz:GetPresetTourResponse");
    writeTour(c.out, "pz:PresetTour", t);
    c.out.close();
}

void getPresetTourOptions(Call& c) {
    PtzNode& n = nodeOf(c);
    // The tour token is optional here. When sent it must exist, and tourOf is called just for its
    // fault; the options do not depend on the tour.
    if (c.op.child(ns::tptz, "PresetTourToken"))
        tourOf(c, n);
    auto& w = c.out;
    w.open("pz:GetPresetTourOptionsResponse").open("pz:Options").leafBool("sch:AutoStart", true);
    w.open("sch:StartingCondition");
    w.open("sch:RecurringTime").leaf("sch:Min", 1).leaf("sch:Max", 10).close();
    w.open("sch:RecurringDuration").leaf("sch:Min", "PT10S").leaf("sch:Max", "PT10M").close();
    for (auto d : {"Forward", "Backward", "Random"})
        w.leaf("sch:Direction", d);
    w.close();
    w.open("sch:TourSpot").open("sch:PresetDetail");
    // Spots may refer to presets that exist on this node, so the list is built from the current
    // ones and changes as presets come and go.
    for (const auto& p : n.presets)
        w.leaf("sch:PresetToken", p.token);
    w.leafBool("sch:Home", true);
    writeSpace(w, "sch:PanTiltPositionSpace", kPositionSpace, {-1, 1}, ValueRange{-1, 1});
    writeSpace(w, "sch:ZoomPositionSpace", kZoomPositionSpace, {0, 1}, std::nullopt);
    w.close();
    w.open("sch:StayTime").leaf("sch:Min", "PT0S").leaf("sch:Max", "PT1H").close();
    w.close().close().close();
}

// Creates a tour with no spots. The client fills it through modifyPresetTour, and
// operatePresetTour refuses to start it before that.
void createPresetTour(Call& c) {
    PtzNode& n = nodeOf(c);
    if (n.tours.size() >= 16)
        throw SoapFault::receiver("ter:Action", "ter:TooManyPresetTours", "no room for a tour");
    std::string token;
    // Works like the preset counter: tokens in use are skipped, so "Tour_2" is passed over if a
    // tour already has it.
    do
        token = "Tour_" + std::to_string(n.nextTour++);
    while (findToken(n.tours, token));
    PresetTour tour;
    tour.token = token;
    n.tours.push_back(tour);
    c.out.open("pz:CreatePresetTourResponse").leaf("pz:PresetTourToken", token).close();
}

// Turns one TourSpot element into a stored spot and faults on a bad part. It changes nothing on
// the node, so modifyPresetTour can give up halfway through a list.
TourSpot readSpot(Call& c, const PtzNode& n, const XmlNode& e) {
    TourSpot s;
    const XmlNode detail = e.child(ns::tt, "PresetDetail");
    if (!detail)
        throw SoapFault::invalidArg("ter:InvalidPresetTour", "a tour spot needs a PresetDetail");
    // The first target found wins: a token hides a PTZPosition, and a position hides Home. The
    // token must name a preset that exists on the node now.
    if (auto token = detail.childText(ns::tt, "PresetToken")) {
        s.presetToken = trim(*token);
        if (!findToken(n.presets, s.presetToken))
            throw SoapFault::invalidArg("ter:InvalidPresetTour", "no preset " + s.presetToken);
    } else if (const XmlNode position = detail.child(ns::tt, "PTZPosition")) {
        PtzVector v;
        if (auto pt = readVector(c, position, "PanTilt")) {
            v.pan = inRange(pt->x, -1, 1, "ter:InvalidPresetTour");
            v.tilt = inRange(pt->y, -1, 1, "ter:InvalidPresetTour");
        }
        if (auto z = readVector(c, position, "Zoom"))
            v.zoom = inRange(z->x, 0, 1, "ter:InvalidPresetTour");
        s.position = v;
    } else if (c.boolean(detail, ns::tt, "Home").value_or(false)) {
        s.home = true;
    } else {
        throw SoapFault::invalidArg("ter:InvalidPresetTour", "a tour spot names no preset");
    }
    if (const XmlNode speed = e.child(ns::tt, "Speed")) {
        // The ranges are checked before the values are copied, so what is stored lies in 0 to 1. A
        // missing coordinate is stored as 0.
        checkSpeed(c, speed);
        PtzVector v;
        if (auto pt = readVector(c, speed, "PanTilt")) {
            v.pan = pt->x.value_or(0);
            v.tilt = pt->y.value_or(0);
            s.panTiltSpace = pt->space;
        }
        if (auto z = readVector(c, speed, "Zoom")) {
            v.zoom = z->x.value_or(0);
            s.zoomSpace = z->space;
        }
        s.speed = v;
    }
    // The duration is parsed just to check it. The trimmed text is what is stored, so the client
    // reads back its own spelling.
    if (auto stay = e.childText(ns::tt, "StayTime")) {
        if (!parseDuration(*stay))
            throw SoapFault::invalidArg("ter:InvalidPresetTour", "bad StayTime");
        s.stayTime = std::string(trim(*stay));
    }
    return s;
}

// Edits a copy of the stored tour and puts it back at the end, so a fault in a later spot leaves
// the stored tour as it was. State cannot be set here; operatePresetTour changes it.
void modifyPresetTour(Call& c) {
    PtzNode& n = nodeOf(c);
    const XmlNode e = c.op.child(ns::tptz, "PresetTour");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing PresetTour");
    PresetTour* stored = findToken(n.tours, trim(e.attr("token").value_or("")));
    if (!stored)
        throw SoapFault::invalidArg("ter:NoToken", "no such preset tour");
    PresetTour t = *stored;
    // Status is the device's to report; a tour without Status, AutoStart or StartingCondition keeps them.
    if (auto name = e.childText(ns::tt, "Name"))
        t.name = *name;
    if (auto autoStart = c.boolean(e, ns::tt, "AutoStart"))
        t.autoStart = *autoStart;
    if (const XmlNode start = e.child(ns::tt, "StartingCondition")) {
        if (auto r = c.integer(start, ns::tt, "RecurringTime")) {
            // Both ends are allowed, matching the 1 to 10 that getPresetTourOptions reports.
            if (*r < 1 || *r > 10)
                throw SoapFault::invalidArg("ter:InvalidPresetTour", "RecurringTime out of range");
            t.recurringTime = *r;
        }
        if (auto d = start.childText(ns::tt, "RecurringDuration")) {
            if (!parseDuration(*d))
                throw SoapFault::invalidArg("ter:InvalidPresetTour", "bad RecurringDuration");
            t.recurringDuration = std::string(trim(*d));
        }
        if (auto d = start.childText(ns::tt, "Direction")) {
            const std::string direction(trim(*d));
            if (direction != "Forward" && direction != "Backward" && direction != "Random")
                throw SoapFault::invalidArg("ter:InvalidPresetTour", "direction " + direction);
            t.direction = direction;
        }
    }
    // Spots are replaced as a whole, unlike the fields above: a request without TourSpot elements
    // leaves the tour empty.
    t.spots.clear();
    for (const XmlNode& spot : e.children(ns::tt, "TourSpot"))
        t.spots.push_back(readSpot(c, n, spot));
    *stored = t;
    c.out.empty("pz:ModifyPresetTourResponse");
}

// Changes the state text and nothing more; the node does not move. Start needs at least one spot
// and also resumes a paused tour, Stop is accepted in whatever state the tour is, and Pause is
// refused when the tour is Idle.
void operatePresetTour(Call& c) {
    PtzNode& n = nodeOf(c);
    PresetTour& t = tourOf(c, n);
    const std::string operation = c.required(c.op, ns::tptz, "Operation");
    if (operation == "Start") {
        if (t.spots.empty())
            throw SoapFault::invalidArg("ter:ActivationFailed", "the tour has no spots");
        t.state = "Touring";
    } else if (operation == "Stop") {
        t.state = "Idle";
    } else if (operation == "Pause") {
        if (t.state == "Idle")
            throw SoapFault::invalidArg("ter:ActivationFailed", "the tour is not running");
        t.state = "Paused";
    } else {
        throw SoapFault::invalidArg("ter:InvalidPresetTourOperation", "operation " + operation);
    }
    c.out.empty("pz:OperatePresetTourResponse");
}

void removePresetTour(Call& c) {
    PtzNode& n = nodeOf(c);
    const PresetTour& t = tourOf(c, n);
    // The index comes from the element's address, as in removePreset, and t must not be used after
    // the erase.
    n.tours.erase(n.tours.begin() + (&t - n.tours.data()));
    c.out.empty("pz:RemovePresetTourResponse");
}

// ---- the maker's auxiliary switches ------------------------------------------------------------------------

void getAuxSwitches(Call& c) {
    // These requests carry their ProfileToken in the maker's namespace, so the default of nodeOf
    // would not find it.
    PtzNode& n = nodeOf(c, ns::auxSwitches);
    c.out.open("ax:GetPtzAuxSwitchesResponse");
    for (const auto& s : n.switches)
        c.out.open("ax:PtzAuxSwitch")
            .attr("token", s.token)
            .leaf("axt:Type", s.type)
            .leaf("axt:State", s.state)
            .close();
    c.out.close();
}

void setAuxSwitchState(Call& c) {
    PtzNode& n = nodeOf(c, ns::auxSwitches);
    AuxSwitch* s = findToken(n.switches, c.required(c.op, ns::auxSwitches, "PtzAuxSwitchToken"));
    if (!s)
        throw SoapFault::invalidArg("ter:NoToken", "no such switch");
    const std::string state = c.required(c.op, ns::auxSwitches, "State");
    // The spelling must match exactly. The check comes before the assignment, so a refused value
    // leaves the switch as it was.
    if (state != "Open" && state != "Close")
        throw SoapFault::invalidArg("", "State is Open or Close");
    s->state = state;
    c.out.empty("ax:SetPtzAuxSwitchStateResponse");
}

}  // namespace

// Pairs each request name with its handler. The handlers are local to this source file, so a new
// one cannot be reached from outside until it has a row here.
std::vector<Operation> ptzOperations() {
    return {
        {ns::tptz, "ContinuousMove", continuousMove},
        {ns::tptz, "Stop", stop},
        {ns::tptz, "AbsoluteMove", absoluteMove},
        {ns::tptz, "RelativeMove", relativeMove},
        {ns::tptz, "GetStatus", getStatus},
        {ns::tptz, "SetPreset", setPreset},
        {ns::tptz, "GotoPreset", gotoPreset},
        {ns::tptz, "RemovePreset", removePreset},
        {ns::tptz, "GetPresets", getPresets},
        {ns::tptz, "GotoHomePosition", gotoHomePosition},
        {ns::tptz, "SetHomePosition", setHomePosition},
        {ns::tptz, "SendAuxiliaryCommand", sendAuxiliaryCommand},
        {ns::tptz, "GetNodes", getNodes},
        {ns::tptz, "GetNode", getNode},
        {ns::tptz, "GetConfigurations", getConfigurations},
        {ns::tptz, "GetConfiguration", getConfiguration},
        {ns::tptz, "GetConfigurationOptions", getConfigurationOptions},
        {ns::tptz, "GetPresetTours", getPresetTours},
        {ns::tptz, "GetPresetTour", getPresetTour},
        {ns::tptz, "GetPresetTourOptions", getPresetTourOptions},
        {ns::tptz, "CreatePresetTour", createPresetTour},
        {ns::tptz, "ModifyPresetTour", modifyPresetTour},
        {ns::tptz, "OperatePresetTour", operatePresetTour},
        {ns::tptz, "RemovePresetTour", removePresetTour},
        {ns::auxSwitches, "GetPtzAuxSwitches", getAuxSwitches},
        {ns::auxSwitches, "SetPtzAuxSwitchState", setAuxSwitchState},
    };
}

}  // namespace xlsim
