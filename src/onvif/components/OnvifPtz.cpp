/*
 * Controls one channel of a remote camera by building JSON requests for PTZ and imaging operations
 * and handing them to commonOpList. The constructor picks a profile token and fills two maps, from
 * preset token to name and from tour token to name; the host speaks in numbers, which are turned
 * into names and looked up in those maps to find the device's tokens. Creating and removing
 * presets or tours updates the maps once the device has agreed. Each successful move records its
 * kind in m_lastMove, and stopMove uses that to choose what to stop. Editing a tour means reading
 * it, rebuilding its whole list of spots and writing that back.
 */
#include "onvif/components/OnvifPtz.h"

#include <cstdio>
#include <set>

#include "base/Log.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"
#include "onvif/framework/OnvifProfiles.h"
#include "onvif/services/OnvifText.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::Onvif {

namespace {

constexpr const char* kPtzService = "PTZService";
constexpr const char* kPtzCore = "PtzControl";
constexpr const char* kImagingService = "ImagingService";
constexpr const char* kImagingCore = "ImagingCfg";

// These makers' cameras find presets by their bare number; every other camera's presets are "Preset01" on.
bool namesPresetsByNumber(const std::string& maker) { return maker == "CSST" || maker == "Honeywell"; }

// The width in the format pads with a space, not a zero: 3 gives "Tour 3" and 12 gives "Tour12".
// Tours are found by comparing this exact text, so a change to the format loses the tours already
// known by the old one.
std::string tourName(int tour) {
    char name[32];
    std::snprintf(name, sizeof name, "Tour%2d", tour);
    return name;
}

void logJson(const char* label, const Json::Value& value) {
    XL_LOG(kLogInfo, "Print Json:\n%s=|%s|\n", label, value.toStyledString().c_str());
}

// Both bounds of a range, when the device reported them.
bool range(const Json::Value& value, JsonPath path, double& min, double& max) {
    // Both bounds must be there before either is written, so on false min and max keep what the
    // caller put in them.
    const Json::Value* found = findJson(value, path);
    if (found == nullptr || !found->isObject() || !findJson(*found, {"Min"}) || !findJson(*found, {"Max"}))
        return false;
    min = readDouble(*found, {"Min"});
    max = readDouble(*found, {"Max"});
    return true;
}

// The host's -1 to 1 laid linearly onto the device's range.
double onRange(double min, double max, double value) { return (max - min) * (value + 1) / 2 + min; }

// A spot of a tour as the tour is written back: its preset and how long the device stays there.
Json::Value pointOf(int number, const Json::Value& spot) {
    Json::Value point(Json::objectValue);
    point["PointNum"] = number;
    // A blank or absent token or stay is left out instead of being written as an empty value, and
    // modifyTour leaves it out in turn.
    if (const Json::Value* token = findJson(spot, {"PresetDetail", "PresetToken"}); token && !isBlank(*token))
        point["PointToken"] = *token;
    if (const Json::Value* stay = findJson(spot, {"StayTime"}); stay && !isBlank(*stay))
        point["Duration"] = *stay;
    return point;
}

// Gives a reference into the tour passed in, so that value must outlive the result and stay
// unchanged while it is used. A tour without a spot array yields a shared empty array, which lets
// callers loop without a check of their own.
const Json::Value& spotsOf(const Json::Value& tour) {
    static const Json::Value kNone(Json::arrayValue);
    const Json::Value* spots = findJson(tour, {"PresetTour", "TourSpot"});
    return spots != nullptr && spots->isArray() ? *spots : kNone;
}

// Anything that is not an object, null included, is replaced by an empty object and its old
// content is lost. An object is kept with its members.
Json::Value& asObject(Json::Value& value) {
    if (!value.isObject())
        value = Json::Value(Json::objectValue);
    return value;
}

}  // namespace

// Tries the "Main" stream's profile first and "Extra" second, and takes the first that carries a
// PTZConfiguration. If neither does, it returns early with the profile token, manufacturer and
// both name maps unfilled; the object still exists and its methods can still be called.
COnvifPtz::COnvifPtz(int channel, const Quelto::Component::ServerInfo& info) : m_serverInfo(info), m_channel(channel) {
    COnvifInfoCenter& cache = COnvifInfoCenter::instance();
    Json::Value profile(Json::objectValue);
    profile["RemoteChannel"] = channel;
    profile["streamType"] = "Main";
    // The profile value is both question and answer: it goes in with channel and stream type and
    // is then searched for what was found. A failed lookup is only logged, since the check for
    // PTZConfiguration below decides what happens.
    if (!cache.getProfile(m_serverInfo, profile))
        XL_LOG(kLogError, "[LINE]\n");
    if (!isJsonMember(profile, "PTZConfiguration")) {
        // Starts from a fresh object so that nothing from the "Main" answer is left in the "Extra"
        // question.
        profile = Json::Value(Json::objectValue);
        profile["RemoteChannel"] = channel;
        profile["streamType"] = "Extra";
        if (!cache.getProfile(m_serverInfo, profile))
            XL_LOG(kLogError, "[LINE]\n");
        if (!isJsonMember(profile, "PTZConfiguration")) {
            XL_LOG(kLogWarning,
                   "getProfile for Ptz fail! PTZCfg may not be added to the Profile OR The RPC may not "
                   "support PTZ!\n");
            XL_LOG(kLogError, "[ERRLN]\n");
            return;
        }
    }
    // This token goes into the PTZ requests for moves, status, presets and tours, so it has to be
    // set before getPresets and getTours run below.
    m_profileToken = jsonText(profile, "token");

    // The lists themselves are dropped here; the calls are made because they fill m_presetNames
    // and m_tourNames.
    Json::Value presets(Json::objectValue);
    getPresets(presets);
    // presetName depends on this value to choose between its two naming styles, so it must be
    // known before a preset is addressed by number.
    m_manufacturer = cache.getDeviceInfoItem(m_serverInfo, "Manufacturer");
    Json::Value tours(Json::objectValue);
    getTours(tours);
}

COnvifPtz::~COnvifPtz() = default;

// Does not delete the object and sends nothing to the device, so a movement under way is not
// stopped by it.
void COnvifPtz::destroy() {}

Quelto::Bascor::CVersion COnvifPtz::getVersion() {
    return Quelto::Component::makeVersion("OnvifClientPtz", Quelto::Component::Versions::kOnvif);
}

// ---- helpers

bool COnvifPtz::ptzOperation(Json::Value& request, Json::Value& reply, const char* operation) const {
    return commonOpList(m_serverInfo, request, reply, kPtzService, kPtzCore, operation);
}

// The reply is thrown away, so callers learn only whether the operation succeeded.
bool COnvifPtz::imagingOperation(Json::Value& request, const char* operation) const {
    Json::Value reply(Json::objectValue);
    return commonOpList(m_serverInfo, request, reply, kImagingService, kImagingCore, operation);
}

// Overwrites whatever the caller passed in and asks for the "Main" stream, even when the
// constructor took its token from "Extra". The lookup is repeated on each call; nothing is kept in
// the object.
bool COnvifPtz::mainProfile(Json::Value& profile) const {
    profile = Json::Value(Json::objectValue);
    profile["RemoteChannel"] = m_channel;
    profile["streamType"] = "Main";
    return COnvifInfoCenter::instance().getProfile(m_serverInfo, profile);
}

// Searches the map backwards, from name to tokens, by going through all entries. Names need not be
// unique on a device, so the result may hold several tokens; it is empty when the name is unknown.
// The tokens are copies, so callers may erase map entries while looping over them.
std::vector<std::string> COnvifPtz::presetTokens(const std::string& name) const {
    std::vector<std::string> tokens;
    for (const auto& [token, presetName] : m_presetNames)
        if (presetName == name)
            tokens.push_back(token);
    return tokens;
}

// Compares against the name held in m_tourNames, which is either the device's own or the one
// setTour gave. No request is sent, so a tour that getTours or setTour has not recorded is not
// found.
std::vector<std::string> COnvifPtz::tourTokens(int tour) const {
    const std::string name = tourName(tour);
    std::vector<std::string> tokens;
    for (const auto& [token, entry] : m_tourNames)
        if (entry.name == name)
            tokens.push_back(token);
    return tokens;
}

// Preset 5 becomes "5" for the makers that number their presets and "Preset05" for the others; 100
// becomes "Preset100", as the width is only a minimum. Setting, recalling and removing a preset
// all go through this name, so they must keep using the same format.
std::string COnvifPtz::presetName(int preset) const {
    char name[32];
    std::snprintf(name, sizeof name, namesPresetsByNumber(m_manufacturer) ? "%d" : "Preset%02d", preset);
    return name;
}

// ---- what ONVIF does not offer

bool COnvifPtz::getProtocolList(Json::Value&) { return false; }
// These answer false at once, send nothing and leave their arguments untouched. For isMoving,
// false therefore means that there is no answer, not that the camera stands still.
bool COnvifPtz::reset() { return false; }
bool COnvifPtz::moveAbsolutely(const Space&) { return false; }
bool COnvifPtz::moveRelatively(const Space&) { return false; }
bool COnvifPtz::moveDirectly(const Space&) { return false; }
bool COnvifPtz::isMoving(bool&) { return false; }
bool COnvifPtz::attachStatusProc(const StatusProc&) { return false; }
bool COnvifPtz::detachStatusProc(const StatusProc&) { return false; }
bool COnvifPtz::setFocusMode(bool) { return false; }
bool COnvifPtz::setFocusPoint(float, float) { return false; }
bool COnvifPtz::setIrisMode(bool) { return false; }
bool COnvifPtz::setIrisValue(float) { return false; }
bool COnvifPtz::setHomePosition() { return false; }
bool COnvifPtz::gotoHomePosition() { return false; }
bool COnvifPtz::startPatternRecord(int, const char*) { return false; }
bool COnvifPtz::stopPatternRecord(int) { return false; }
bool COnvifPtz::removePattern(int) { return false; }
bool COnvifPtz::startPatternReplay(int) { return false; }
bool COnvifPtz::stopPatternReplay(int) { return false; }
bool COnvifPtz::menuControl(const char*) { return false; }

// ---- capabilities

bool COnvifPtz::getCurrentProtocolCaps(Json::Value&) {
    // Attaches the first PTZ configuration the device lists to the "Main" profile and then adopts
    // that profile's token for later requests. The caller's JSON argument is not filled in; the
    // result is only whether all steps succeeded.
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::getCurrentProtocolCaps", false, [&] {
        Json::Value request(Json::objectValue), configurations(Json::objectValue);
        if (!ptzOperation(request, configurations, "GetPTZCfgs"))
            return false;
        Json::Value profile;
        if (!mainProfile(profile))
            return false;
        const std::string profileToken = jsonText(profile, "token");
        const std::string configuration = readString(configurations, {"PTZConfiguration", 0, "token"});
        // Tokens that came back empty are left out of the request, not sent as empty strings.
        if (!profileToken.empty())
            request["token"] = profileToken;
        if (!configuration.empty())
            request["PTZConfiguration"]["token"] = configuration;
        Json::Value reply(Json::objectValue);
        if (!commonOpList(m_serverInfo, request, reply, "MediaService", "MediaCfg", "AddPTZCfgToProfile"))
            return false;
        // Set only after the device has accepted the configuration, but before the profiles are
        // read again, so it stays changed even if that last step fails.
        m_profileToken = profileToken;
        Json::Value in(Json::objectValue), out(Json::objectValue);
        if (!getProfiles(m_serverInfo, in, out)) {
            XL_LOG(kLogInfo, "after getCurrentProtocolCaps Profiles fail!\n");
            return false;
        }
        return true;
    });
}

// ---- moves

bool COnvifPtz::moveContinuously(const Space& speed, int) {
    // The speeds go out as given, without scaling or clamping, and the second argument is ignored.
    // Pan, tilt and zoom are sent together, so an axis left at 0 is sent as 0 and not omitted.
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::moveContinuously", false, [&] {
        Json::Value request(Json::objectValue), reply(Json::objectValue);
        Json::Value& move = request["ContinuousMove"];
        move["ProfileToken"] = m_profileToken;
        move["Velocity"]["PanTilt"]["x"] = static_cast<double>(speed.pan);
        move["Velocity"]["PanTilt"]["y"] = static_cast<double>(speed.tilt);
        move["Velocity"]["Zoom"]["x"] = static_cast<double>(speed.zoom);
        if (!ptzOperation(request, reply, "ContinuousMove"))
            return false;
        // Recorded only on success: after a refused move, stopMove still aims at the movement that
        // was started before it.
        m_lastMove = Movement::ptz;
        return true;
    });
}

bool COnvifPtz::stopMove() {
    // What is sent depends on the last successful movement: a PTZ stop, an imaging stop for focus,
    // or nothing at all. m_lastMove is not reset here, so a second call sends the same stop again.
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::stopMove", false, [&] {
        Json::Value request(Json::objectValue);
        if (m_lastMove == Movement::ptz) {
            request["Stop"]["ProfileToken"] = m_profileToken;
            // Both are stopped whichever axis was moving, because m_lastMove does not tell pan and
            // tilt from zoom.
            request["Stop"]["PanTilt"] = true;
            request["Stop"]["Zoom"] = true;
            Json::Value reply(Json::objectValue);
            return ptzOperation(request, reply, "PTZStop");
        }
        if (m_lastMove == Movement::focus) {
            Json::Value profile;
            if (!mainProfile(profile))
                return false;
            // Imaging operations address the video source and not the profile, so its token is
            // taken from the "Main" profile's video source configuration.
            const std::string source = readString(profile, {"VideoSourceConfiguration", "SourceToken"});
            if (!source.empty())
                request["VideoSourceToken"] = source;
            return imagingOperation(request, "Stop");
        }
        // An iris change is over once made.
        return true;
    });
}

bool COnvifPtz::getStatus(Json::Value& status) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::getStatus", false, [&] {
        // The host's table must take the status where it goes.
        auto fits = [](const Json::Value& value, bool array) {
            // A null counts as fitting because jsoncpp turns it into an array or object on first
            // write, whereas indexing a value of another type is an error.
            return value.isNull() || (array ? value.isArray() : value.isObject());
        };
        // Checked before the device is asked, so a table that cannot take the result costs no
        // request and is left as it was. The order matters: MoveStatus is looked up inside
        // PTZStatus only once that is known to be null or an object.
        if (status.isObject() && (!fits(member(status, "Postion"), true) || !fits(member(status, "PTZStatus"), false) ||
                                  !fits(member(member(status, "PTZStatus"), "MoveStatus"), false))) {
            XL_LOG(kLogError, "COnvifPtz::getStatus: the table has no room for the status\n");
            return false;
        }
        Json::Value request(Json::objectValue), reply(Json::objectValue);
        request["GetStatus"]["ProfileToken"] = m_profileToken;
        if (!ptzOperation(request, reply, "GetPTZStatus")) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        // Reached only after the device has answered, so a failed request leaves the caller's
        // status alone. A status that is not an object is replaced here.
        Json::Value& out = asObject(status);
        // Pan and tilt lie within -1 and 1 and zoom within 0 and 1; anything else reads as 0.
        if (const Json::Value* x = findJson(reply, {"PTZStatus", "Position", "PanTilt", "x"})) {
            const double pan = readDouble(*x, {});
            // The small margin lets rounding through: 1.0000004 is kept as it is, not cut to 1,
            // while 1.2 becomes 0.
            out["Postion"][0] = pan > -1.000001 && pan < 1.000001 ? pan : 0.0;
        }
        if (const Json::Value* y = findJson(reply, {"PTZStatus", "Position", "PanTilt", "y"})) {
            const double tilt = readDouble(*y, {});
            out["Postion"][1] = tilt > -1.000001 && tilt < 1.000001 ? tilt : 0.0;
        }
        if (const Json::Value* x = findJson(reply, {"PTZStatus", "Position", "Zoom", "x"})) {
            const double zoom = readDouble(*x, {});
            // There is no margin at the lower end, so a zoom of -0.0000004 becomes 0.
            out["Postion"][2] = zoom >= 0 && zoom < 1.000001 ? zoom : 0.0;
        }
        // Copied just as the device reports them; an axis missing from the reply is not written.
        for (const char* axis : {"PanTilt", "Zoom"})
            if (const Json::Value* moving = findJson(reply, {"PTZStatus", "MoveStatus", axis}))
                out["PTZStatus"]["MoveStatus"][axis] = *moving;
        if (const Json::Value* time = findJson(reply, {"PTZStatus", "UtcTime"}))
            out["PTZStatus"]["UtcTime"] = *time;
        return true;
    });
}

// ---- focus and iris

bool COnvifPtz::focusManually(float speed) {
    // Needs three answers before it can move: the video source from the profile, proof that the
    // device offers manual focus, and the range of speeds it accepts. Failing to obtain the
    // profile, the imaging options or the move options ends the call before anything moves.
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::focusManually", false, [&] {
        Json::Value profile;
        if (!mainProfile(profile))
            return false;
        COnvifInfoCenter& cache = COnvifInfoCenter::instance();
        Json::Value options(Json::objectValue);
        options["RemoteChannel"] = m_channel;
        options["streamType"] = "Main";
        if (!cache.getImagingCapsInfo(m_serverInfo, options, true)) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        bool manual = false;
        // The comparison ignores case, so "MANUAL" and "Manual" both count. A missing list, or one
        // that is not an array, counts as no manual focus.
        if (const Json::Value* modes = findJson(options, {"ImagingOptions", "Focus", "AutoFocusModes"});
            modes != nullptr && modes->isArray())
            for (const Json::Value& mode : *modes)
                manual = manual || (mode.isString() && toLower(mode.asString()) == "manual");
        if (!manual) {
            XL_LOG(kLogInfo, "The IPC do not support manually set focus\n");
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }

        const std::string source = readString(profile, {"VideoSourceConfiguration", "SourceToken"});
        Json::Value moveOptions(Json::objectValue);
        if (!source.empty())
            moveOptions["VideoSourceToken"] = source;
        if (!cache.getMoveOptionsInfo(m_serverInfo, moveOptions, true)) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        double min = 0, max = 0;
        // With a reported range of -7 to 7, a speed of 0.5 becomes 14 * 1.5 / 2 - 7 = 3.5. Without
        // a complete range the host's speed is sent unchanged.
        const double value =
            range(moveOptions, {"MoveOptions", "Continuous", "Speed"}, min, max) ? onRange(min, max, speed) : speed;
        Json::Value request(Json::objectValue);
        request["Move"]["Focus"]["Continuous"]["Speed"] = value;
        if (!source.empty())
            request["Move"]["VideoSourceToken"] = source;
        if (!imagingOperation(request, "Move")) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        // Makes the next stopMove send an imaging stop instead of a PTZ stop.
        m_lastMove = Movement::focus;
        return true;
    });
}

bool COnvifPtz::adjustIris(float change) {
    // Sets the iris to a place within the device's range that depends on the argument alone; the
    // present iris value is not read.
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::adjustIris", false, [&] {
        Json::Value profile;
        if (!mainProfile(profile))
            return false;
        Json::Value options(Json::objectValue);
        options["RemoteChannel"] = m_channel;
        options["streamType"] = "Main";
        if (!COnvifInfoCenter::instance().getImagingCapsInfo(m_serverInfo, options, true)) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        double min = 0, max = 0;
        // Unlike focus, there is no fallback here: without both bounds the iris cannot be placed,
        // so the call is refused.
        if (!range(options, {"ImagingOptions", "Exposure", "Iris"}, min, max)) {
            XL_LOG(kLogInfo, "The IPC do not support manually set Iris\n");
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        // With bounds 0 and 10, a change of -0.5 becomes 10 * 0.5 / 2 + 0 = 2.5. An argument
        // outside -1 to 1 is not clamped and lands outside the bounds.
        const double value = onRange(min, max, change);
        XL_LOG(kLogInfo, "minIris=%f, maxIris=%f, change=%f, IrisValue=%f \n", min, max, static_cast<double>(change),
               value);
        Json::Value request(Json::objectValue);
        const std::string source = readString(profile, {"VideoSourceConfiguration", "SourceToken"});
        if (!source.empty())
            request["VideoSourceToken"] = source;
        request["ImagingSettings"]["Exposure"]["Iris"] = value;
        if (!imagingOperation(request, "SetImagingSettings")) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        // After this a stopMove succeeds without sending anything, until another PTZ or focus move
        // is made.
        m_lastMove = Movement::iris;
        return true;
    });
}

// ---- presets

bool COnvifPtz::getPresets(Json::Value& presets) {
    // Besides handing the reply to the caller, this merges it into m_presetNames: new tokens are
    // added and known ones take the device's current name, while tokens absent from the reply keep
    // their entries. On failure neither the map nor the caller's value changes.
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::getPresets", false, [&] {
        Json::Value request(Json::objectValue), reply(Json::objectValue);
        request["GetPresets"]["ProfileToken"] = m_profileToken;
        if (!ptzOperation(request, reply, "GetPTZPresets")) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        if (const Json::Value* list = findJson(reply, {"Preset"}); list != nullptr && list->isArray())
            for (const Json::Value& preset : *list)
                m_presetNames[jsonText(preset, "token")] = jsonText(preset, "Name");
        presets = reply;
        return true;
    });
}

bool COnvifPtz::setPreset(int preset, const char*) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::setPreset", false, [&] {
        // The map decides between overwriting and creating, so an empty one is filled first. The
        // outcome of that attempt is not checked; if the map stays empty, the preset is treated as
        // new.
        if (m_presetNames.empty()) {
            Json::Value presets(Json::objectValue);
            getPresets(presets);
        }
        XL_LOG(kLogError, "COnvifPtz::setPreset, preset: %d\n", preset);
        // The name is built from the number; the one passed as second argument is ignored.
        const std::string name = presetName(preset);
        Json::Value request(Json::objectValue), reply(Json::objectValue);
        Json::Value& set = request["SetPreset"];
        // A preset of that name is overwritten in place.
        const std::vector<std::string> tokens = presetTokens(name);
        const bool known = !tokens.empty();
        // Where several presets share the name, only the first one found is overwritten. Without a
        // token the device is asked to create a preset and picks the token itself.
        if (known)
            set["PresetToken"] = tokens.front();
        set["ProfileToken"] = m_profileToken;
        set["PresetName"] = name;
        if (!ptzOperation(request, reply, "SetPTZPreset")) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        // A new preset's token is known only from the reply and must be kept here, or gotoPreset
        // and removePreset could not find it. For an overwritten preset the map already holds this
        // pair.
        if (!known)
            m_presetNames[jsonText(reply, "PresetToken")] = name;
        return true;
    });
}

bool COnvifPtz::gotoPreset(int preset) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::gotoPreset", false, [&] {
        XL_LOG(kLogInfo, "COnvifPtz::gotoPreset, preset: %d\n", preset);
        // Looks only in the map and does not ask the device first, so the preset must have been
        // seen by getPresets or made by setPreset. If several share the name, the first one found
        // is used.
        const std::vector<std::string> tokens = presetTokens(presetName(preset));
        if (tokens.empty()) {
            XL_LOG(kLogError, "The preset[%d] is not exist!", preset);
            return false;
        }
        Json::Value request(Json::objectValue), reply(Json::objectValue);
        request["GotoPreset"]["PresetToken"] = tokens.front();
        request["GotoPreset"]["ProfileToken"] = m_profileToken;
        return ptzOperation(request, reply, "GotoPTZPreset");
    });
}

bool COnvifPtz::removePreset(int preset) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::removePreset", false, [&] {
        XL_LOG(kLogInfo, "COnvifPtz::removePreset, preset: %d\n", preset);
        const std::vector<std::string> tokens = presetTokens(presetName(preset));
        if (tokens.empty()) {
            XL_LOG(kLogError, "The preset[%d] is not exist!", preset);
            return false;
        }
        // Every device preset of that name goes.
        for (const std::string& token : tokens) {
            Json::Value request(Json::objectValue), reply(Json::objectValue);
            request["RemovePreset"]["PresetToken"] = token;
            request["RemovePreset"]["ProfileToken"] = m_profileToken;
            if (!ptzOperation(request, reply, "RemovePTZPreset"))
                return false;
            // The entry goes only after the device has removed the preset. If a later token fails,
            // those before it are gone on both sides and the rest remain on both, so a repeated
            // call carries on from there.
            m_presetNames.erase(token);
        }
        return true;
    });
}

// ---- tours

bool COnvifPtz::getTours(Json::Value& tours) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::getTours", false, [&] {
        Json::Value request(Json::objectValue), reply(Json::objectValue);
        request["GetTours"]["ProfileToken"] = m_profileToken;
        if (!ptzOperation(request, reply, "GetPresetTours")) {
            XL_LOG(kLogError, "Get Onvif PTZ Tours failed\n");
            return false;
        }
        // The device does not learn the names that setTour gives, and the host addresses those tours by them.
        if (const Json::Value* list = findJson(reply, {"PresetTour"}); list != nullptr && list->isArray()) {
            for (const Json::Value& tour : *list) {
                // Indexing creates the entry for a token seen for the first time. An entry whose
                // name setTour gave keeps it, and the others follow the device's name at each
                // call.
                TourName& entry = m_tourNames[jsonText(tour, "Token")];
                if (!entry.given)
                    entry.name = jsonText(tour, "Name");
            }
        }
        tours = reply;
        return true;
    });
}

// For a tour number with no known token the loop does not run: the result is true and out is left
// as passed in. Callers that start with an empty object then see a tour without spots, so true
// alone does not prove that the tour exists.
bool COnvifPtz::readTour(int tour, Json::Value& out) {
    for (const std::string& token : tourTokens(tour)) {
        Json::Value request(Json::objectValue), reply(Json::objectValue);
        request["GetPresetTour"]["ProfileToken"] = m_profileToken;
        request["GetPresetTour"]["PresetTourToken"] = token;
        if (!ptzOperation(request, reply, "GetPresetTour")) {
            XL_LOG(kLogError, "Get Onvif PTZ Tour failed\n");
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        out = reply;
    }
    return true;
}

bool COnvifPtz::setTour(int tour, const char*) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::setTour", false, [&] {
        // Two tours under one number could not be told apart, so a number already in use is
        // refused before the device is asked.
        if (!tourTokens(tour).empty()) {
            XL_LOG(kLogError, "Onvif PTZ Tour name is exist\n");
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        Json::Value request(Json::objectValue), reply(Json::objectValue);
        request["CreateTour"]["ProfileToken"] = m_profileToken;
        if (!ptzOperation(request, reply, "CreatePresetTour")) {
            XL_LOG(kLogError, "Create Onvif PTZ Tour failed\n");
            return false;
        }
        // The create request carries no name, so the link between number and token exists only in
        // this map. For tour 3 it stores "Tour 3" marked as given, and that mark stops getTours
        // from replacing it with the device's own name.
        m_tourNames[jsonText(reply, "PresetTourToken")] = {tourName(tour), true};
        return true;
    });
}

bool COnvifPtz::removeTour(int tour) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::removeTour", false, [&] {
        const std::vector<std::string> tokens = tourTokens(tour);
        if (tokens.empty()) {
            XL_LOG(kLogError, "The Tour is not exist!");
            return false;
        }
        // As with presets, every tour under the name is removed and each entry is dropped only
        // after the device agrees. A failure ends the loop with the remaining tours still known.
        for (const std::string& token : tokens) {
            Json::Value request(Json::objectValue), reply(Json::objectValue);
            request["RemoveTour"]["TourToken"] = token;
            request["RemoveTour"]["ProfileToken"] = m_profileToken;
            if (!ptzOperation(request, reply, "RemovePresetTour")) {
                XL_LOG(kLogError, "Remove Onvif PTZ Tour failed\n");
                return false;
            }
            m_tourNames.erase(token);
        }
        return true;
    });
}

// Sends the operation to each tour bearing the number's name and stops at the first failure; tours
// handled before that are not put back. startTour and stopTour differ only in the operation they
// pass and their log text.
bool COnvifPtz::operateTour(int tour, const char* operation) {
    const std::vector<std::string> tokens = tourTokens(tour);
    if (tokens.empty()) {
        XL_LOG(kLogError, "The Tour is not exist!\n");
        return false;
    }
    for (const std::string& token : tokens) {
        Json::Value request(Json::objectValue), reply(Json::objectValue);
        request["OperateTour"]["ProfileToken"] = m_profileToken;
        request["OperateTour"]["TourToken"] = token;
        request["OperateTour"]["Operation"] = operation;
        if (!ptzOperation(request, reply, "OperatePresetTour")) {
            XL_LOG(kLogError, "operate Onvif PTZ Tour failed\n");
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
    }
    return true;
}

bool COnvifPtz::startTour(int tour) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::startTour", false, [&] {
        if (operateTour(tour, "Start"))
            return true;
        XL_LOG(kLogError, "start PTZ Tour failed\n");
        return false;
    });
}

bool COnvifPtz::stopTour(int tour) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::stopTour", false, [&] {
        if (operateTour(tour, "Stop"))
            return true;
        XL_LOG(kLogError, "stop PTZ Tour failed\n");
        return false;
    });
}

// Expects an object whose "Point" array holds PointToken and Duration, the form pointOf produces,
// and maps these back to the preset token and StayTime. PointNum is not read: the order of the
// array decides the order of the spots.
bool COnvifPtz::modifyTour(int tour, const Json::Value& points) {
    const std::vector<std::string> tokens = tourTokens(tour);
    if (tokens.empty()) {
        XL_LOG(kLogError, "The Tour is not exist!");
        return false;
    }
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    Json::Value& modify = request["ModifyTour"];
    modify["Tour"]["Token"] = tokens.front();
    modify["ProfileToken"] = m_profileToken;
    // The list replaces the tour's spots: each keeps its preset and its stay.
    Json::Value spots(Json::arrayValue);
    // Without a "Point" array the request still carries an empty spot list, so callers must pass
    // every spot that is to stay.
    if (const Json::Value* list = findJson(points, {"Point"}); list != nullptr && list->isArray()) {
        for (const Json::Value& point : *list) {
            Json::Value spot(Json::objectValue);
            if (const Json::Value* token = findJson(point, {"PointToken"}); token && !isBlank(*token))
                spot["PresetDetail"]["PresetToken"] = *token;
            if (const Json::Value* stay = findJson(point, {"Duration"}); stay && !isBlank(*stay))
                spot["StayTime"] = *stay;
            spots.append(spot);
        }
    }
    modify["Tour"]["TourSpot"] = spots;
    if (!ptzOperation(request, reply, "ModifyPresetTour")) {
        XL_LOG(kLogError, "modify Onvif PTZ Tour failed\n");
        return false;
    }
    return true;
}

bool COnvifPtz::addTourPoint(int tour, int, int preset, int, float) {
    // Only the tour and preset numbers are used; the other three arguments are ignored, so the
    // added spot carries no stay time.
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::addTourPoint", false, [&] {
        // The present position becomes the preset, which then joins the tour behind its spots.
        if (!setPreset(preset, "")) {
            XL_LOG(kLogError, "set Present ERROR!\n");
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        Json::Value presets(Json::objectValue);
        // Brings the map in line with the device before tokens are looked up by name below. Its
        // result is not checked, as the map already holds what setPreset recorded.
        getPresets(presets);
        logJson("presets", presets);
        Json::Value current(Json::objectValue);
        if (!readTour(tour, current)) {
            XL_LOG(kLogError, "get Tour info failed!\n");
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        logJson("pointOnTour", current);

        Json::Value points(Json::objectValue);
        // The reference points into points, so each append below lands there. Assigning an array
        // first makes "Point" exist even if no spot is added.
        Json::Value& list = points["Point"] = Json::Value(Json::arrayValue);
        std::set<std::string> inTour;
        const Json::Value& spots = spotsOf(current);
        for (Json::ArrayIndex i = 0; i < spots.size(); ++i) {
            list.append(pointOf(static_cast<int>(i) + 1, spots[i]));
            inTour.insert(readString(spots[i], {"PresetDetail", "PresetToken"}));
        }
        for (const std::string& token : presetTokens(presetName(preset))) {
            // A preset already on the tour is not added twice. When all its tokens are there, the
            // tour is written back with the same spots and the call still succeeds.
            if (inTour.count(token) != 0)
                continue;
            Json::Value point(Json::objectValue);
            point["PointNum"] = static_cast<int>(list.size());
            point["PointToken"] = token;
            list.append(point);
        }
        logJson("jsSopt", points);
        if (!modifyTour(tour, points)) {
            XL_LOG(kLogError, "Modify Onvif Tours failed\n");
            return false;
        }
        return true;
    });
}

bool COnvifPtz::removeTourPoint(int tour, int, int point) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::removeTourPoint", false, [&] {
        Json::Value current(Json::objectValue);
        if (!readTour(tour, current)) {
            XL_LOG(kLogError, "get Tour info failed!\n");
            return false;
        }
        const Json::Value& spots = spotsOf(current);
        // Points count from 1, so a tour of three spots accepts 1 to 3. An empty or unknown tour
        // has size 0 and refuses every number.
        if (point < 1 || point > static_cast<int>(spots.size())) {
            XL_LOG(kLogError, "Tours do not have the presetIndex=%d,pointSize=%d\n", point,
                   static_cast<int>(spots.size()));
            return false;
        }
        Json::Value points(Json::objectValue);
        Json::Value& list = points["Point"] = Json::Value(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < spots.size(); ++i) {
            // Kept spots are copied with their old place as number: removing point 2 of three
            // leaves numbers 1 and 3, and their order in the list is what modifyTour goes by.
            const int position = static_cast<int>(i) + 1;
            if (position != point) {
                list.append(pointOf(position, spots[i]));
                continue;
            }
            // The spot goes; the preset numbered as its place goes with it only when the spot is that preset.
            const auto preset = m_presetNames.find(readString(spots[i], {"PresetDetail", "PresetToken"}));
            // Taking out point 2 also deletes the preset if that spot's preset is named
            // "Preset02"; one named "Preset07" stays on the device. removePreset erases map
            // entries, so the iterator must not be used after that call.
            if (preset != m_presetNames.end() && preset->second == presetName(point) && !removePreset(point)) {
                XL_LOG(kLogError, "remove point presetIndex=%d\n", point);
                // The tour has not been written yet, so it keeps its spots when the preset cannot
                // be removed. The reverse does not hold: if modifyTour fails below, a removed
                // preset stays removed.
                return false;
            }
        }
        logJson("jsSopt", points);
        if (!modifyTour(tour, points)) {
            XL_LOG(kLogError, "Modify Onvif Tours failed\n");
            return false;
        }
        return true;
    });
}

// ---- auxiliary switches

bool COnvifPtz::auxControl(const char* name, bool on) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifPtz::auxControl", false, [&] {
        Json::Value profile;
        if (!mainProfile(profile)) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        Json::Value request(Json::objectValue), reply(Json::objectValue);
        // Uses the token of the "Main" profile fetched just above, not m_profileToken, so this
        // works from a current lookup even when the constructor found no PTZ profile.
        request["AUXSwitches"]["ProfileToken"] = member(profile, "token");
        // A null name is sent as an empty string instead of being handed to the JSON value as a
        // null pointer.
        request["AUXSwitches"]["Type"] = name != nullptr ? name : "";
        request["AUXSwitches"]["State"] = on ? "Open" : "Close";
        if (!ptzOperation(request, reply, "SendAuxiliaryCommand")) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        return true;
    });
}

}  // namespace RPC::Onvif
