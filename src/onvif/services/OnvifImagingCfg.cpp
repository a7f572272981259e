/*
 * Turns JSON requests into SOAP calls of the ONVIF imaging service and turns the replies back into
 * JSON, driven by tables whose rows pair a JSON path with an XML path. Callers enter through
 * execute, which picks the method by operation name. Simple calls go through perform, directly or
 * by way of fetch; the others drive a COnvifExchange themselves in the fixed order open, write,
 * send, receive, and then read where there is a result. The first step that fails skips the rest,
 * and the method returns exchange.fail().
 */
#include "onvif/services/OnvifImagingCfg.h"

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

// The names are the ones callers pass to execute. A new method stays out of reach through execute
// until it has a row here.
constexpr OperationRow<COnvifImagingCfg> kOperations[] = {
    {"GetOptions", &COnvifImagingCfg::GetOptions},
    {"GetImagingSettings", &COnvifImagingCfg::GetImagingSettings},
    {"SetImagingSettings", &COnvifImagingCfg::SetImagingSettings},
    {"GetStatus", &COnvifImagingCfg::GetStatus},
    {"GetMoveOptions", &COnvifImagingCfg::GetMoveOptions},
    {"Move", &COnvifImagingCfg::Move},
    {"Stop", &COnvifImagingCfg::Stop},
};

// In every table the JSON path comes first and the XML path second, whether the row is used to
// write a request or to read a reply.
constexpr Field kSourceToken[] = {{"VideoSourceToken", "timg:VideoSourceToken", text, required}};

// White balance is read as one range; a device that gives modes and gain ranges yields none.
constexpr Field kOptions[] = {
    {"ImagingOptions/Brightness/Min", "ImagingOptions/Brightness/Min", real},
    {"ImagingOptions/Brightness/Max", "ImagingOptions/Brightness/Max", real},
    {"ImagingOptions/Contrast/Min", "ImagingOptions/Contrast/Min", real},
    {"ImagingOptions/Contrast/Max", "ImagingOptions/Contrast/Max", real},
    {"ImagingOptions/ColorSaturation/Min", "ImagingOptions/ColorSaturation/Min", real},
    {"ImagingOptions/ColorSaturation/Max", "ImagingOptions/ColorSaturation/Max", real},
    {"ImagingOptions/Sharpness/Min", "ImagingOptions/Sharpness/Min", real},
    {"ImagingOptions/Sharpness/Max", "ImagingOptions/Sharpness/Max", real},
    {"ImagingOptions/WhiteBalance/Min", "ImagingOptions/WhiteBalance/Min", real},
    {"ImagingOptions/WhiteBalance/Max", "ImagingOptions/WhiteBalance/Max", real},
    {"ImagingOptions/Focus/DefaultSpeed/Min", "ImagingOptions/Focus/DefaultSpeed/Min", real},
    {"ImagingOptions/Focus/DefaultSpeed/Max", "ImagingOptions/Focus/DefaultSpeed/Max", real},
    {"ImagingOptions/Focus/NearLimit/Min", "ImagingOptions/Focus/NearLimit/Min", real},
    {"ImagingOptions/Focus/NearLimit/Max", "ImagingOptions/Focus/NearLimit/Max", real},
    {"ImagingOptions/Focus/FarLimit/Min", "ImagingOptions/Focus/FarLimit/Min", real},
    {"ImagingOptions/Focus/FarLimit/Max", "ImagingOptions/Focus/FarLimit/Max", real},
    {"ImagingOptions/Exposure/Iris/Min", "ImagingOptions/Exposure/Iris/Min", real},
    {"ImagingOptions/Exposure/Iris/Max", "ImagingOptions/Exposure/Iris/Max", real},
};
constexpr Field kMode[] = {{"", ""}};
// The 20 bounds how many modes are taken from one reply. GetOptions reads this row by its index,
// so a second row would have to be read there as well.
constexpr List kAutoFocusModes[] = {
    {"ImagingOptions/Focus/AutoFocusModes", "ImagingOptions/Focus/AutoFocusModes", kMode, 20}};

// The modes are the device's words (the schema's enumerations for a device that follows it).
constexpr Field kSettings[] = {
    {"ImagingSettings/Brightness", "ImagingSettings/Brightness", real},
    {"ImagingSettings/Contrast", "ImagingSettings/Contrast", real},
    {"ImagingSettings/ColorSaturation", "ImagingSettings/ColorSaturation", real},
    {"ImagingSettings/Sharpness", "ImagingSettings/Sharpness", real},
    {"ImagingSettings/WhiteBalance/Mode", "ImagingSettings/WhiteBalance/Mode"},
    {"ImagingSettings/WhiteBalance/CrGain", "ImagingSettings/WhiteBalance/CrGain", real},
    {"ImagingSettings/WhiteBalance/CbGain", "ImagingSettings/WhiteBalance/CbGain", real},
    {"ImagingSettings/BacklightCompensation/Mode", "ImagingSettings/BacklightCompensation/Mode"},
    {"ImagingSettings/BacklightCompensation/Level", "ImagingSettings/BacklightCompensation/Level", real},
    {"ImagingSettings/Exposure/MinIris", "ImagingSettings/Exposure/MinIris", real},
    {"ImagingSettings/Exposure/MaxIris", "ImagingSettings/Exposure/MaxIris", real},
    {"ImagingSettings/Exposure/Iris", "ImagingSettings/Exposure/Iris", real},
    {"ImagingSettings/Focus/AutoFocusMode", "ImagingSettings/Focus/AutoFocusMode"},
    {"ImagingSettings/Focus/DefaultSpeed", "ImagingSettings/Focus/DefaultSpeed", real},
    {"ImagingSettings/Focus/NearLimit", "ImagingSettings/Focus/NearLimit", real},
    {"ImagingSettings/Focus/FarLimit", "ImagingSettings/Focus/FarLimit", real},
};

// In the schema's order. An iris goes without an exposure mode, as cameras take it. Nothing else (backlight,
// white balance, wide dynamic range, IR cut filter, persistence) is sent.
constexpr Field kNewSettings[] = {
    {"Brightness", "tt:Brightness", real},
    {"ColorSaturation", "tt:ColorSaturation", real},
    {"Contrast", "tt:Contrast", real},
    {"Exposure/Iris", "tt:Exposure/tt:Iris", real},
    {"Focus/AutoFocusMode", "tt:Focus/tt:AutoFocusMode"},
    {"Focus/DefaultSpeed", "tt:Focus/tt:DefaultSpeed", real},
    {"Focus/NearLimit", "tt:Focus/tt:NearLimit", real},
    {"Focus/FarLimit", "tt:Focus/tt:FarLimit", real},
    {"Sharpness", "tt:Sharpness", real},
};

// Imaging 1.0 devices answer ImagingStatus/FocusStatus, 2.0 devices Status/FocusStatus20; both read alike.
constexpr Field kStatus10[] = {
    {"ImagingStatus/FocusStatus/Position", "ImagingStatus/FocusStatus/Position", real},
    {"ImagingStatus/FocusStatus/MoveStatus", "ImagingStatus/FocusStatus/MoveStatus"},
    {"ImagingStatus/FocusStatus/Error", "ImagingStatus/FocusStatus/Error"},
};
// The left column is the same as in kStatus10 and only the reply paths differ, so callers see one
// shape: a Status/FocusStatus20/Position of 0.5 comes out as ImagingStatus/FocusStatus/Position
// 0.5.
constexpr Field kStatus20[] = {
    {"ImagingStatus/FocusStatus/Position", "Status/FocusStatus20/Position", real},
    {"ImagingStatus/FocusStatus/MoveStatus", "Status/FocusStatus20/MoveStatus"},
    {"ImagingStatus/FocusStatus/Error", "Status/FocusStatus20/Error"},
};

// These ranges belong to the values that kFocusMove sends: the Absolute/Position pair goes with
// its Absolute/Position, the Relative/Distance pair with its Relative/Distance, and so on.
constexpr Field kMoveOptions[] = {
    {"MoveOptions/Absolute/Position/Min", "MoveOptions/Absolute/Position/Min", real},
    {"MoveOptions/Absolute/Position/Max", "MoveOptions/Absolute/Position/Max", real},
    {"MoveOptions/Absolute/Speed/Min", "MoveOptions/Absolute/Speed/Min", real},
    {"MoveOptions/Absolute/Speed/Max", "MoveOptions/Absolute/Speed/Max", real},
    {"MoveOptions/Relative/Distance/Min", "MoveOptions/Relative/Distance/Min", real},
    {"MoveOptions/Relative/Distance/Max", "MoveOptions/Relative/Distance/Max", real},
    {"MoveOptions/Relative/Speed/Min", "MoveOptions/Relative/Speed/Min", real},
    {"MoveOptions/Relative/Speed/Max", "MoveOptions/Relative/Speed/Max", real},
    {"MoveOptions/Continuous/Speed/Min", "MoveOptions/Continuous/Speed/Min", real},
    {"MoveOptions/Continuous/Speed/Max", "MoveOptions/Continuous/Speed/Max", real},
};

// Shared by the table below and by the check at the start of Move, so that both look in the same
// place.
constexpr const char* kMoveSourceToken = "Move/VideoSourceToken";
constexpr Field kMoveSource[] = {{kMoveSourceToken, "timg:VideoSourceToken", text, required}};
// Every kind of move that the input names is written; the caller chooses one.
constexpr Field kFocusMove[] = {
    {"Absolute/Position", "tt:Absolute/tt:Position", real}, {"Absolute/Speed", "tt:Absolute/tt:Speed", real},
    {"Relative/Distance", "tt:Relative/tt:Distance", real}, {"Relative/Speed", "tt:Relative/tt:Speed", real},
    {"Continuous/Speed", "tt:Continuous/tt:Speed", real},
};

// The numbers of a group as they are written: a member that is there but null counts as 0.
Json::Value withNullsAsZero(const Json::Value& group, std::span<const Field> fields) {
    // Works on a copy, so the caller's input keeps its nulls. A group that is itself null, which
    // group() lets through, becomes an empty object here.
    Json::Value values = group.isObject() ? group : Json::Value(Json::objectValue);
    // Only members that are present, null and numeric change. With kNewSettings, {"Brightness":
    // null, "Focus": {"AutoFocusMode": null}} gets a Brightness of 0.0, while the mode stays null
    // because it is not a real, and the absent Contrast stays absent.
    for (const Field& field : fields) {
        if (const Json::Value* value = findMember(values, field.json);
            value != nullptr && value->isNull() && field.kind == real)
            makeMember(values, field.json) = 0.0;
    }
    return values;
}

// A group that the request must carry: an object, or null for an empty one.
const Json::Value* group(const Json::Value& in, const char* path) {
    // A null pointer stands both for a missing group and for one of the wrong type, such as
    // "Focus": 3, and callers treat the two alike as a failure. A JSON null is different: it gives
    // a valid pointer.
    const Json::Value* value = findMember(in, path);
    return value != nullptr && (value->isObject() || value->isNull()) ? value : nullptr;
}

// For operations that send just the source token and copy the reply by table. The caller passes
// its own function name, since __PRETTY_FUNCTION__ taken in here would name this helper instead of
// the operation.
int fetch(const OnvifCoreKey& key, const char* request, std::span<const Field> fields, const Json::Value& in,
          Json::Value& out, const char* function, std::span<const List> lists = {}) {
    return perform(key, NamespaceSet::imaging, {.request = request, .in = kSourceToken, .out = fields, .lists = lists},
                   in, out, function);
}

}  // namespace

int COnvifImagingCfg::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

// Does the steps itself instead of calling fetch, because it also needs the reply's raw iris text
// before the fields are read.
int COnvifImagingCfg::GetOptions(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::imaging, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "timg:GetOptions") || !exchange.write(kSourceToken, in) || !exchange.send() ||
        !exchange.receive())
        return exchange.fail();
    for (const char* bound : {"Min", "Max"}) {
        // With bound "Min" and a reply text of 0 this logs "MinIris=0". A device without iris
        // bounds gives no text, and then nothing is logged. The text comes from the device, so it
        // passes through peerExcerpt on its way to the log.
        const std::string path = std::string("./ImagingOptions/Exposure/Iris/") + bound;
        if (const char* text = exchange.reply().getString(path.c_str()))
            XL_LOG(kLogInfo, "%sIris=%s\n", bound, RPC::peerExcerpt(text).c_str());
    }
    // Fields are collected in a local object and merged at the end, so `out` is not touched on the
    // failure path above. Once the reply has been received, options it lacks do not make the call
    // fail.
    Json::Value result(Json::objectValue);
    exchange.read(kOptions, result);
    exchange.read(kAutoFocusModes[0], result);
    mergeInto(out, result);
    return kCoreOk;
}

// The result uses the outer key that SetImagingSettings expects, and the keys that both tables
// have are spelled alike, so a value such as ImagingSettings/Exposure/Iris can be passed back.
// Exposure/MinIris and Exposure/MaxIris are read here but have no row in kNewSettings.
int COnvifImagingCfg::GetImagingSettings(const Json::Value& in, Json::Value& out) {
    return fetch(key(), "timg:GetImagingSettings", kSettings, in, out, __PRETTY_FUNCTION__);
}

// The output parameter is unnamed because the operation returns nothing but its status.
int COnvifImagingCfg::SetImagingSettings(const Json::Value& in, Json::Value&) {
    COnvifExchange exchange(key(), NamespaceSet::imaging, __PRETTY_FUNCTION__);
    const Json::Value* settings = group(in, "ImagingSettings");
    // The order matters: `settings` is tested before it is dereferenced, and the ImagingSettings
    // element is set without text before the members are written beneath it. An input of
    // {"Brightness": null} in the group therefore sends a brightness of 0, not "leave as it is";
    // to leave a setting out, its member must be absent.
    if (!exchange.open(in, "timg:SetImagingSettings") || !exchange.write(kSourceToken, in) || settings == nullptr ||
        exchange.request().setText("./timg:ImagingSettings", nullptr) != 0 ||
        !exchange.write(kNewSettings, withNullsAsZero(*settings, kNewSettings), "./timg:ImagingSettings") ||
        !exchange.send() || !exchange.receive(false))
        return exchange.fail();
    return kCoreOk;
}

int COnvifImagingCfg::GetStatus(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::imaging, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "timg:GetStatus") || !exchange.write(kSourceToken, in) || !exchange.send() ||
        !exchange.receive())
        return exchange.fail();
    Json::Value result(Json::objectValue);
    // The device's version is not asked for: both tables are tried on the same reply, and the one
    // whose paths occur there supplies the values. This works as long as rows without a match
    // leave the result alone.
    exchange.read(kStatus10, result);
    exchange.read(kStatus20, result);
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifImagingCfg::GetMoveOptions(const Json::Value& in, Json::Value& out) {
    return fetch(key(), "timg:GetMoveOptions", kMoveOptions, in, out, __PRETTY_FUNCTION__);
}

int COnvifImagingCfg::Move(const Json::Value& in, Json::Value&) {
    COnvifExchange exchange(key(), NamespaceSet::imaging, __PRETTY_FUNCTION__);
    // The token is looked for before the request is opened, so exchange.fail() can be reached here
    // with an exchange that was never opened.
    if (findMember(in, kMoveSourceToken) == nullptr || !exchange.open(in, "timg:Move") ||
        !exchange.write(kMoveSource, in))
        return exchange.fail();
    // The group may be null, in which case timg:Focus goes out with no move in it, but it may not
    // be missing. Inside it null means zero: {"Absolute": {"Position": null}} asks for a move to
    // position 0.
    const Json::Value* focus = group(in, "Move/Focus");
    if (focus == nullptr || exchange.request().setText("./timg:Focus", nullptr) != 0 ||
        !exchange.write(kFocusMove, withNullsAsZero(*focus, kFocusMove), "./timg:Focus") || !exchange.send() ||
        !exchange.receive(false))
        return exchange.fail();
    return kCoreOk;
}

// No table for the reply is given, so the returned status is the whole outcome.
int COnvifImagingCfg::Stop(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::imaging, {.request = "timg:Stop", .in = kSourceToken, .selectResponse = false},
                   in, out, __PRETTY_FUNCTION__);
}

}  // namespace RPC::Onvif
