// Preset tours of the PTZ service: lists of spots (a preset, the speed to reach it, the time to stay) that the
// device runs by itself. A tour is created empty and filled by rewriting its spot list.
#include <charconv>
#include <string>

#include "onvif/services/OnvifExchange.h"
#include "onvif/services/OnvifPTZControl.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

constexpr Field kGetTours[] = {{"GetTours/ProfileToken", "tptz:ProfileToken"}};
constexpr Field kGetTour[] = {
    {"GetPresetTour/ProfileToken", "tptz:ProfileToken"},
    {"GetPresetTour/PresetTourToken", "tptz:PresetTourToken"},
};

// The tour record as both readers give it. Durations and state words stay as the device writes them; the
// speeds are always there, 0 when the device gives none.
constexpr Field kTour[] = {
    {"Token", "@token"},
    {"Name", "Name"},
    {"Status/State", "Status/State"},
    {"Status/CurrentTourSpot/Speed/PanTilt/x", "Status/CurrentTourSpot/Speed/PanTilt/@x", real, always},
    {"Status/CurrentTourSpot/Speed/PanTilt/y", "Status/CurrentTourSpot/Speed/PanTilt/@y", real, always},
    {"Status/CurrentTourSpot/Speed/PanTilt/space", "Status/CurrentTourSpot/Speed/PanTilt/@space"},
    {"Status/CurrentTourSpot/Speed/Zoom/x", "Status/CurrentTourSpot/Speed/Zoom/@x", real, always},
    {"Status/CurrentTourSpot/Speed/Zoom/space", "Status/CurrentTourSpot/Speed/Zoom/@space"},
    {"AutoStart", "AutoStart"},
    {"StartingCondition/RecurringTime", "StartingCondition/RecurringTime"},
    {"StartingCondition/RecurringDuration", "StartingCondition/RecurringDuration"},
    {"StartingCondition/Direction", "StartingCondition/Direction"},
};
constexpr const char* kPresetToken = "PresetDetail/PresetToken";
constexpr Field kSpot[] = {
    {"Speed/PanTilt/x", "Speed/PanTilt/@x", real, always},
    {"Speed/PanTilt/y", "Speed/PanTilt/@y", real, always},
    {"Speed/PanTilt/space", "Speed/PanTilt/@space"},
    {"Speed/Zoom/x", "Speed/Zoom/@x", real, always},
    {"Speed/Zoom/space", "Speed/Zoom/@space"},
    {"StayTime", "StayTime"},
    {kPresetToken, kPresetToken},
};
constexpr List kSpots = {"TourSpot", "TourSpot", kSpot};

constexpr Field kGetTourOptions[] = {
    {"GetTourOptions/ProfileToken", "tptz:ProfileToken"},
    {"GetTourOptions/PresetTourToken", "tptz:PresetTourToken"},
};
constexpr Field kTourOptions[] = {
    {"Options/AutoStart", "Options/AutoStart"},
    {"Options/StartingCondition/RecurringTime/Min", "Options/StartingCondition/RecurringTime/Min"},
    {"Options/StartingCondition/RecurringTime/Max", "Options/StartingCondition/RecurringTime/Max"},
    {"Options/TourSpot/PresetDetail/Home", "Options/TourSpot/PresetDetail/Home"},
    {"Options/TourSpot/PresetDetail/PanTiltPositionSpace/XRange/Min",
     "Options/TourSpot/PresetDetail/PanTiltPositionSpace/XRange/Min", real, always},
    {"Options/TourSpot/PresetDetail/PanTiltPositionSpace/XRange/Max",
     "Options/TourSpot/PresetDetail/PanTiltPositionSpace/XRange/Max", real, always},
    {"Options/TourSpot/PresetDetail/PanTiltPositionSpace/YRange/Min",
     "Options/TourSpot/PresetDetail/PanTiltPositionSpace/YRange/Min", real, always},
    {"Options/TourSpot/PresetDetail/PanTiltPositionSpace/YRange/Max",
     "Options/TourSpot/PresetDetail/PanTiltPositionSpace/YRange/Max", real, always},
    {"Options/TourSpot/PresetDetail/ZoomPositionSpace/XRange/Min",
     "Options/TourSpot/PresetDetail/ZoomPositionSpace/XRange/Min", real, always},
    {"Options/TourSpot/PresetDetail/ZoomPositionSpace/XRange/Max",
     "Options/TourSpot/PresetDetail/ZoomPositionSpace/XRange/Max", real, always},
};
constexpr Field kDirection[] = {{"", ""}};
constexpr List kDirections[] = {
    {"Options/StartingCondition/Direction", "Options/StartingCondition/Direction", kDirection}};

constexpr Field kCreateTour[] = {{"CreateTour/ProfileToken", "tptz:ProfileToken"}};
constexpr Field kNewTourToken[] = {{"PresetTourToken", "PresetTourToken"}};

// In the schema's order of a tour: status, auto start, starting condition, then the spots; the token is an
// attribute. The name, the recurring duration and the current spot's stay time are not sent.
constexpr Field kModifyTour[] = {
    {"ModifyTour/ProfileToken", "tptz:ProfileToken"},
    {"ModifyTour/Tour/Status/State", "tptz:PresetTour/tt:Status/tt:State"},
    {"ModifyTour/Tour/Status/CurrentTourSpot/PresetDetail/PresetToken",
     "tptz:PresetTour/tt:Status/tt:CurrentTourSpot/tt:PresetDetail/tt:PresetToken"},
    {"ModifyTour/Tour/Status/CurrentTourSpot/Speed/PanTilt/x",
     "tptz:PresetTour/tt:Status/tt:CurrentTourSpot/tt:Speed/tt:PanTilt/@x", real},
    {"ModifyTour/Tour/Status/CurrentTourSpot/Speed/PanTilt/y",
     "tptz:PresetTour/tt:Status/tt:CurrentTourSpot/tt:Speed/tt:PanTilt/@y", real},
    {"ModifyTour/Tour/Status/CurrentTourSpot/Speed/PanTilt/space",
     "tptz:PresetTour/tt:Status/tt:CurrentTourSpot/tt:Speed/tt:PanTilt/@space"},
    {"ModifyTour/Tour/Status/CurrentTourSpot/Speed/Zoom/x",
     "tptz:PresetTour/tt:Status/tt:CurrentTourSpot/tt:Speed/tt:Zoom/@x", real},
    {"ModifyTour/Tour/Status/CurrentTourSpot/Speed/Zoom/space",
     "tptz:PresetTour/tt:Status/tt:CurrentTourSpot/tt:Speed/tt:Zoom/@space"},
    {"ModifyTour/Tour/AutoStart", "tptz:PresetTour/tt:AutoStart", boolean},
    {"ModifyTour/Tour/StartingCondition/RecurringTime", "tptz:PresetTour/tt:StartingCondition/tt:RecurringTime",
     integer},
    {"ModifyTour/Tour/StartingCondition/Direction", "tptz:PresetTour/tt:StartingCondition/tt:Direction"},
};
constexpr const char* kModifySpots = "ModifyTour/Tour/TourSpot";
constexpr const char* kModifySpot = "./tptz:PresetTour/tt:TourSpot";
// A spot's preset token may be an integer (as the tour reader gives a numeric one) or a text.
constexpr Field kWriteSpot[] = {
    {kPresetToken, "tt:PresetDetail/tt:PresetToken"},
    {"Speed/PanTilt/x", "tt:Speed/tt:PanTilt/@x", real},
    {"Speed/PanTilt/y", "tt:Speed/tt:PanTilt/@y", real},
    {"Speed/PanTilt/space", "tt:Speed/tt:PanTilt/@space"},
    {"Speed/Zoom/x", "tt:Speed/tt:Zoom/@x", real},
    {"Speed/Zoom/space", "tt:Speed/tt:Zoom/@space"},
    {"StayTime", "tt:StayTime"},
};
constexpr Field kModifyTourToken[] = {{"ModifyTour/Tour/Token", "tptz:PresetTour/@token"}};

constexpr Field kOperateTour[] = {
    {"OperateTour/ProfileToken", "tptz:ProfileToken"},
    {"OperateTour/TourToken", "tptz:PresetTourToken"},
    {"OperateTour/Operation", "tptz:Operation"},  // "Start", "Stop" or "Pause", passed as given
};

constexpr Field kRemoveTour[] = {
    {"RemoveTour/ProfileToken", "tptz:ProfileToken"},
    {"RemoveTour/TourToken", "tptz:PresetTourToken"},
};

bool present(const Json::Value* value) {
    return value != nullptr && !value->isNull() && !((value->isArray() || value->isObject()) && value->empty());
}

// A token that is a decimal number and prints back unchanged goes to the caller as that number, as callers
// have always had it; any other token ("Preset_A", "007") stays text, so that writing it back finds it again.
void numberTokens(Json::Value& tour) {
    if (!tour.isObject() || !tour.isMember("TourSpot") || !tour["TourSpot"].isArray())
        return;
    for (Json::Value& spot : tour["TourSpot"]) {
        const Json::Value* token = findMember(spot, kPresetToken);
        if (token == nullptr || !token->isString())
            continue;
        const std::string text = token->asString();
        int number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc{} && end == text.data() + text.size() && std::to_string(number) == text)
            makeMember(spot, kPresetToken) = number;
    }
}

// Each spot that has something to say becomes the next TourSpot; a spot without a member is left out and the
// spots after it still go.
bool writeSpots(COnvifExchange& exchange, const Json::Value* spots) {
    if (spots == nullptr || spots->isNull())
        return true;
    if (!spots->isArray())
        return false;
    int written = 0;
    for (const Json::Value& spot : *spots) {
        if (spot.isNull())
            continue;
        if (!spot.isObject())
            return false;
        const Json::Value* token = findMember(spot, kPresetToken);
        if (present(token) && !token->isString() && token->type() != Json::intValue && token->type() != Json::uintValue)
            return false;
        bool empty = true;
        for (const Field& field : kWriteSpot)
            empty = empty && !present(findMember(spot, field.json));
        if (empty)
            continue;
        const std::string base = std::string(kModifySpot) + "[" + std::to_string(written++) + "]";
        if (exchange.request().setText(base.c_str(), nullptr) != 0 || !exchange.write(kWriteSpot, spot, base))
            return false;
    }
    return true;
}

}  // namespace

int COnvifPTZControl::GetPTZPresetTours(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::ptz, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tptz:GetPresetTours") || !exchange.write(kGetTours, in) || !exchange.send())
        return exchange.fail();
    if (!exchange.receive(false))
        return exchange.fail("GetPresetToursResponse fail\n");
    Json::Value tours(Json::arrayValue);
    const int count = exchange.reply().getCount("./PresetTour");
    for (int i = 0; i < count; ++i) {
        const std::string base = "./PresetTour[" + std::to_string(i) + "]";
        Json::Value tour(Json::objectValue);
        exchange.read(kTour, tour, base);
        exchange.read(kSpots, tour, base);
        tours.append(std::move(tour));
    }
    if (!tours.empty())
        makeMember(out, "PresetTour") = std::move(tours);
    return kCoreOk;
}

int COnvifPTZControl::GetPTZPresetTour(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::ptz, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tptz:GetPresetTour") || !exchange.write(kGetTour, in) || !exchange.send() ||
        !exchange.receive(false))
        return exchange.fail();
    Json::Value tour(Json::objectValue);
    exchange.read(kTour, tour, "./PresetTour");
    exchange.read(kSpots, tour, "./PresetTour");
    numberTokens(tour);
    makeMember(out, "PresetTour") = std::move(tour);
    return kCoreOk;
}

int COnvifPTZControl::GetPresetTourOptions(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::ptz,
                   {.request = "tptz:GetPresetTourOptions",
                    .in = kGetTourOptions,
                    .out = kTourOptions,
                    .lists = kDirections,
                    .selectResponse = false,
                    .failLine = "GetPresetTourOptionsResponse fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifPTZControl::CreatePTZPresetTour(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::ptz,
                   {.request = "tptz:CreatePresetTour",
                    .in = kCreateTour,
                    .out = kNewTourToken,
                    .selectResponse = false,
                    .failLine = "CreatePTZPresetTour fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifPTZControl::ModifyPresetTour(const Json::Value& in, Json::Value&) {
    COnvifExchange exchange(key(), NamespaceSet::ptz, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tptz:ModifyPresetTour") || !exchange.write(kModifyTour, in) ||
        !writeSpots(exchange, findMember(in, kModifySpots)) || !exchange.write(kModifyTourToken, in) ||
        !exchange.send() || !exchange.receive(false))
        return exchange.fail();
    return kCoreOk;
}

int COnvifPTZControl::OperatePresetTour(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::ptz,
                   {.request = "tptz:OperatePresetTour", .in = kOperateTour, .selectResponse = false}, in, out,
                   __PRETTY_FUNCTION__);
}

int COnvifPTZControl::RemovePresetTour(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::ptz,
                   {.request = "tptz:RemovePresetTour", .in = kRemoveTour, .selectResponse = false}, in, out,
                   __PRETTY_FUNCTION__);
}

}  // namespace RPC::Onvif
