// The imaging service (version 2.0): settings and their options, focus moves and status.
#include <algorithm>

#include "Service.h"

namespace xlsim {

namespace {

// Finds the imaging state by the request's VideoSourceToken and first brings its focus up to date.
// No timer drives the lens: a running move is worked out here from the time elapsed, so handlers
// must reach Imaging through this function or they would see an old position. The scan does not
// stop at a hit, so of two entries with one token the last is used. An unknown token faults.
Imaging& imagingOf(Call& c, const XmlNode& parent) {
    Imaging* i = nullptr;
    const std::string token = c.required(parent, ns::timg, "VideoSourceToken");
    for (auto& candidate : c.state.imaging)
        if (candidate.videoSourceToken == token)
            i = &candidate;
    if (!i)
        throw SoapFault::invalidArg("ter:NoSource", "no video source " + token);
    // A continuous focus move runs until stopped or the lens reaches its end.
    if (i->focusVelocity != 0) {
        const auto now = c.state.now();
        // Velocity times seconds times 0.5 is the distance covered: a velocity of 0.5 held for 2
        // seconds moves the lens by 0.5, if the range has that much room.
        const double seconds = std::chrono::duration<double>(now - i->focusSince).count();
        const ValueRange r = c.state.imagingOptions.focusPosition;
        i->focusPosition = std::clamp(i->focusPosition + i->focusVelocity * seconds * 0.5, r.min, r.max);
        // The time up to now has been spent on the position, so the start moves along. Otherwise
        // the next call would count the same seconds again.
        i->focusSince = now;
        // Comparing doubles for equality works here because clamp returns the bound itself once
        // the lens reaches or passes it. The move then ends, and getStatus reports IDLE.
        if (i->focusPosition == r.min || i->focusPosition == r.max)
            i->focusVelocity = 0;
    }
    return *i;
}

// This form takes a ValueRange. The media service has its own for two ints; both live in unnamed
// namespaces and do not clash.
void writeRange(XmlWriter& w, std::string_view qname, ValueRange r) {
    w.open(qname).leaf("sch:Min", r.min).leaf("sch:Max", r.max).close();
}

// The options belong to the device and not to one video source.
void getOptions(Call& c) {
    // Called for its fault on an unknown source; the result is not needed.
    imagingOf(c, c.op);
    const ImagingOptions& o = c.state.imagingOptions;
    auto& w = c.out;
    w.open("im:GetOptionsResponse").open("im:ImagingOptions");
    w.open("sch:BacklightCompensation").leaf("sch:Mode", "OFF").leaf("sch:Mode", "ON");
    // The same literal range is checked in setImagingSettings, so change both together.
    writeRange(w, "sch:Level", {0, 100});
    w.close();
    writeRange(w, "sch:Brightness", o.brightness);
    writeRange(w, "sch:ColorSaturation", o.colorSaturation);
    writeRange(w, "sch:Contrast", o.contrast);
    w.open("sch:Exposure").leaf("sch:Mode", "AUTO").leaf("sch:Mode", "MANUAL");
    writeRange(w, "sch:MinIris", o.iris);
    writeRange(w, "sch:MaxIris", o.iris);
    writeRange(w, "sch:Iris", o.iris);
    w.close();
    w.open("sch:Focus");
    for (const auto& m : o.autoFocusModes)
        w.leaf("sch:AutoFocusModes", m);
    writeRange(w, "sch:DefaultSpeed", o.focusSpeed);
    writeRange(w, "sch:NearLimit", o.nearLimit);
    writeRange(w, "sch:FarLimit", o.farLimit);
    w.close();
    for (auto mode : {"ON", "OFF", "AUTO"})
        w.leaf("sch:IrCutFilterModes", mode);
    writeRange(w, "sch:Sharpness", o.sharpness);
    w.open("sch:WideDynamicRange").leaf("sch:Mode", "OFF").leaf("sch:Mode", "ON");
    writeRange(w, "sch:Level", {0, 100});
    w.close();
    w.open("sch:WhiteBalance").leaf("sch:Mode", "AUTO").leaf("sch:Mode", "MANUAL");
    // The options call the gains YrGain and YbGain, the settings CrGain and CbGain. One range
    // serves both.
    writeRange(w, "sch:YrGain", o.whiteBalanceGain);
    writeRange(w, "sch:YbGain", o.whiteBalanceGain);
    w.close();
    w.close().close();
}

void getImagingSettings(Call& c) {
    const ImagingSettings& s = imagingOf(c, c.op).settings;
    auto& w = c.out;
    w.open("im:GetImagingSettingsResponse").open("im:ImagingSettings");
    w.open("sch:BacklightCompensation").leaf("sch:Mode", s.backlightMode).leaf("sch:Level", s.backlightLevel).close();
    w.leaf("sch:Brightness", s.brightness)
        .leaf("sch:ColorSaturation", s.colorSaturation)
        .leaf("sch:Contrast", s.contrast);
    w.open("sch:Exposure")
        .leaf("sch:Mode", s.exposureMode)
        .leaf("sch:MinIris", s.minIris)
        .leaf("sch:MaxIris", s.maxIris)
        .leaf("sch:Iris", s.iris)
        .close();
    w.open("sch:Focus")
        .leaf("sch:AutoFocusMode", s.autoFocusMode)
        .leaf("sch:DefaultSpeed", s.defaultSpeed)
        .leaf("sch:NearLimit", s.nearLimit)
        .leaf("sch:FarLimit", s.farLimit)
        .close();
    w.leaf("sch:IrCutFilter", s.irCutFilter).leaf("sch:Sharpness", s.sharpness);
    w.open("sch:WideDynamicRange").leaf("sch:Mode", s.wideDynamicRange).close();
    w.open("sch:WhiteBalance")
        .leaf("sch:Mode", s.whiteBalanceMode)
        .leaf("sch:CrGain", s.crGain)
        .leaf("sch:CbGain", s.cbGain)
        .close();
    w.close().close();
}

// A value of the request inside its range, or a fault; nothing when the request leaves it out.
std::optional<double> setting(Call& c, const XmlNode& parent, std::string_view name, ValueRange r) {
    const auto v = c.number(parent, ns::tt, name);
    // Both bounds are allowed: with a range of 0 to 100, 100 passes and 101 faults.
    if (v && (*v < r.min || *v > r.max))
        throw SoapFault::invalidArg("ter:SettingsInvalid", std::string(name) + " out of range");
    return v;
}

// Lets the readers below hand over an optional directly: an element missing from the request
// leaves the target as it was. T is deduced from both arguments, so the optional must hold exactly
// the target's type.
template <class T>
void assign(T& target, const std::optional<T>& value) {
    if (value)
        target = *value;
}

// Reads one of a fixed set of words. Surrounding space is dropped but case counts, so " ON " is
// taken as ON while "on" faults. A missing element gives nothing, which assign then skips.
std::optional<std::string> word(const XmlNode& parent, std::string_view name,
                                std::initializer_list<std::string_view> allowed) {
    auto v = parent.childText(ns::tt, name);
    if (!v)
        return std::nullopt;
    const std::string value(trim(*v));
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
        throw SoapFault::invalidArg("ter:SettingsInvalid", std::string(name) + " " + value + " not supported");
    return value;
}

// Merges the request into a copy of the settings and stores the copy in one step at the end. A
// fault on the last value therefore leaves the earlier ones unapplied too.
void setImagingSettings(Call& c) {
    Imaging& i = imagingOf(c, c.op);
    const XmlNode e = c.op.child(ns::timg, "ImagingSettings");
    if (!e)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing ImagingSettings");
    const ImagingOptions& o = c.state.imagingOptions;
    ImagingSettings s = i.settings;
    // Only what the request names changes. Cameras take a lone Iris without its exposure Mode, and so does
    // this one.
    if (const XmlNode b = e.child(ns::tt, "BacklightCompensation")) {
        assign(s.backlightMode, word(b, "Mode", {"OFF", "ON"}));
        assign(s.backlightLevel, setting(c, b, "Level", {0, 100}));
    }
    assign(s.brightness, setting(c, e, "Brightness", o.brightness));
    assign(s.colorSaturation, setting(c, e, "ColorSaturation", o.colorSaturation));
    assign(s.contrast, setting(c, e, "Contrast", o.contrast));
    if (const XmlNode x = e.child(ns::tt, "Exposure")) {
        assign(s.exposureMode, word(x, "Mode", {"AUTO", "MANUAL"}));
        assign(s.minIris, setting(c, x, "MinIris", o.iris));
        assign(s.maxIris, setting(c, x, "MaxIris", o.iris));
        assign(s.iris, setting(c, x, "Iris", o.iris));
    }
    if (const XmlNode f = e.child(ns::tt, "Focus")) {
        if (auto mode = f.childText(ns::tt, "AutoFocusMode")) {
            const std::string m(trim(*mode));
            // The allowed modes come from the device's options at run time, so word(), which takes
            // a fixed list, does not fit here.
            if (std::find(o.autoFocusModes.begin(), o.autoFocusModes.end(), m) == o.autoFocusModes.end())
                throw SoapFault::invalidArg("ter:SettingsInvalid", "focus mode " + m + " not supported");
            s.autoFocusMode = m;
        }
        assign(s.defaultSpeed, setting(c, f, "DefaultSpeed", o.focusSpeed));
        assign(s.nearLimit, setting(c, f, "NearLimit", o.nearLimit));
        assign(s.farLimit, setting(c, f, "FarLimit", o.farLimit));
    }
    assign(s.irCutFilter, word(e, "IrCutFilter", {"ON", "OFF", "AUTO"}));
    assign(s.sharpness, setting(c, e, "Sharpness", o.sharpness));
    if (const XmlNode d = e.child(ns::tt, "WideDynamicRange"))
        assign(s.wideDynamicRange, word(d, "Mode", {"OFF", "ON"}));
    if (const XmlNode wb = e.child(ns::tt, "WhiteBalance")) {
        assign(s.whiteBalanceMode, word(wb, "Mode", {"AUTO", "MANUAL"}));
        assign(s.crGain, setting(c, wb, "CrGain", o.whiteBalanceGain));
        assign(s.cbGain, setting(c, wb, "CbGain", o.whiteBalanceGain));
    }
    c.boolean(c.op, ns::timg, "ForcePersistence");
    // The one place where the settings change. Checks that can fault belong above it.
    i.settings = s;
    c.out.empty("im:SetImagingSettingsResponse");
}

// imagingOf has already advanced the lens, so the position is that of this moment and a move that
// has run to its end shows as IDLE.
void getStatus(Call& c) {
    const Imaging& i = imagingOf(c, c.op);
    c.out.open("im:GetStatusResponse")
        .open("im:Status")
        .open("sch:FocusStatus20")
        .leaf("sch:Position", i.focusPosition)
        .leaf("sch:MoveStatus", i.focusVelocity != 0 ? "MOVING" : "IDLE");
    if (!i.focusError.empty())
        c.out.leaf("sch:Error", i.focusError);
    c.out.close().close().close();
}

void getMoveOptions(Call& c) {
    imagingOf(c, c.op);
    const ImagingOptions& o = c.state.imagingOptions;
    auto& w = c.out;
    w.open("im:GetMoveOptionsResponse").open("im:MoveOptions");
    w.open("sch:Absolute");
    writeRange(w, "sch:Position", o.focusPosition);
    writeRange(w, "sch:Speed", o.focusMoveSpeed);
    w.close().open("sch:Relative");
    writeRange(w, "sch:Distance", o.focusDistance);
    writeRange(w, "sch:Speed", o.focusMoveSpeed);
    w.close().open("sch:Continuous");
    // The same literal range that move() checks for a continuous speed.
    writeRange(w, "sch:Speed", {-1, 1});
    w.close().close().close();
}

// Absolute and relative moves take effect at once: the position jumps and Speed is merely checked.
// A continuous move just records a velocity and a start time, which imagingOf later turns into a
// position. A request with several kinds has them applied in the order absolute, relative,
// continuous.
void move(Call& c) {
    Imaging& i = imagingOf(c, c.op);
    const XmlNode focus = c.op.child(ns::timg, "Focus");
    if (!focus)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing Focus");
    const ImagingOptions& o = c.state.imagingOptions;
    // Reads a number and checks it against its range. With `needed` set a missing value faults,
    // which is why the callers below may dereference the result without a test.
    auto range = [&](const XmlNode& parent, std::string_view name, ValueRange r, bool needed) {
        const auto v = c.number(parent, ns::tt, name);
        if (!v && needed)
            throw SoapFault::sender("ter:InvalidArgs", "", "missing " + std::string(name));
        if (v && (*v < r.min || *v > r.max))
            throw SoapFault::invalidArg("ter:SettingsInvalid", std::string(name) + " out of range");
        return v;
    };
    const XmlNode absolute = focus.child(ns::tt, "Absolute");
    const XmlNode relative = focus.child(ns::tt, "Relative");
    const XmlNode continuous = focus.child(ns::tt, "Continuous");
    if (!absolute && !relative && !continuous)
        throw SoapFault::invalidArg("ter:NoImagingForSource", "no focus move");
    if (absolute) {
        i.focusPosition = *range(absolute, "Position", o.focusPosition, true);
        range(absolute, "Speed", o.focusMoveSpeed, false);
        // Ends a continuous move still running; otherwise the next imagingOf would carry the lens
        // away from the position just set.
        i.focusVelocity = 0;
    }
    if (relative) {
        const double d = *range(relative, "Distance", o.focusDistance, true);
        range(relative, "Speed", o.focusMoveSpeed, false);
        // A distance past the end stops at the end: with positions from 0 to 1, a step of 0.3 from
        // 0.9 gives 1. The start is the current position even during a continuous move, since
        // imagingOf has just updated it.
        i.focusPosition = std::clamp(i.focusPosition + d, o.focusPosition.min, o.focusPosition.max);
        i.focusVelocity = 0;
    }
    if (continuous) {
        // The sign gives the direction, and a speed of 0 halts the lens.
        i.focusVelocity = *range(continuous, "Speed", {-1, 1}, true);
        // Must be set together with the velocity, or the next update would count time from before
        // this move began.
        i.focusSince = c.state.now();
    }
    c.out.empty("im:MoveResponse");
}

void stop(Call& c) {
    // imagingOf adds the distance covered so far before the velocity is cleared, so the lens stops
    // where it is now and not where it was at the last request.
    imagingOf(c, c.op).focusVelocity = 0;
    c.out.empty("im:StopResponse");
}

}  // namespace

// The handlers are private to this source, so one without a row here cannot be reached by its
// name.
std::vector<Operation> imagingOperations() {
    return {
        {ns::timg, "GetOptions", getOptions},
        {ns::timg, "GetImagingSettings", getImagingSettings},
        {ns::timg, "SetImagingSettings", setImagingSettings},
        {ns::timg, "GetStatus", getStatus},
        {ns::timg, "GetMoveOptions", getMoveOptions},
        {ns::timg, "Move", move},
        {ns::timg, "Stop", stop},
    };
}

}  // namespace xlsim
