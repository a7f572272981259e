// The metadata and analytics configurations and the on-screen displays of the media service. The
// configuration manager keeps a channel title and a time title on the device as text OSDs with these.
#include "onvif/services/OnvifExchange.h"
#include "onvif/services/OnvifOthersMediaCfg.h"
#include "onvif/services/OnvifRecord.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

// An OSD as CreateOSD and SetOSD write it, below trt:OSD, in the order of the schema. Colours and positions
// are attributes, so their numbers go out as "%g" prints them.
constexpr Field kOsdRequest[] = {
    {"token", "@token"},
    {"VideoSourceConfigurationToken", "tt:VideoSourceConfigurationToken"},
    {"Type", "tt:Type"},
    {"Position/Type", "tt:Position/tt:Type"},
    {"Position/Pos/x", "tt:Position/tt:Pos/@x", real},
    {"Position/Pos/y", "tt:Position/tt:Pos/@y", real},
    {"TextString/Type", "tt:TextString/tt:Type"},
    {"TextString/DateFormat", "tt:TextString/tt:DateFormat"},
    {"TextString/TimeFormat", "tt:TextString/tt:TimeFormat"},
    {"TextString/FontSize", "tt:TextString/tt:FontSize", integer},
    {"TextString/FontColor/Color/X", "tt:TextString/tt:FontColor/tt:Color/@X", real},
    {"TextString/FontColor/Color/Y", "tt:TextString/tt:FontColor/tt:Color/@Y", real},
    {"TextString/FontColor/Color/Z", "tt:TextString/tt:FontColor/tt:Color/@Z", real},
    {"TextString/FontColor/Color/Colorspace", "tt:TextString/tt:FontColor/tt:Color/@Colorspace"},
    {"TextString/FontColor/Transparent", "tt:TextString/tt:FontColor/@Transparent", integer},
    {"TextString/BackgroundColor/Color/X", "tt:TextString/tt:BackgroundColor/tt:Color/@X", real},
    {"TextString/BackgroundColor/Color/Y", "tt:TextString/tt:BackgroundColor/tt:Color/@Y", real},
    {"TextString/BackgroundColor/Color/Z", "tt:TextString/tt:BackgroundColor/tt:Color/@Z", real},
    {"TextString/BackgroundColor/Color/Colorspace", "tt:TextString/tt:BackgroundColor/tt:Color/@Colorspace"},
    {"TextString/BackgroundColor/Transparent", "tt:TextString/tt:BackgroundColor/@Transparent", integer},
    {"TextString/PlainText", "tt:TextString/tt:PlainText"},
    {"Image", "tt:Image", fragment},
};

// An OSD as GetOSD and GetOSDs read it. The text is read only when the OSD has one, and a colour only when the
// text has it; a colour's components are then always there, as whole numbers.
constexpr Field kOsdFields[] = {
    {"token", "@token"},
    {"VideoSourceConfigurationToken", "VideoSourceConfigurationToken"},
    {"Type", "Type"},
    {"Position/Type", "Position/Type"},
    {"Position/Pos/x", "Position/Pos/@x", real},
    {"Position/Pos/y", "Position/Pos/@y", real},
    {"Image/ImgPath", "Image/ImgPath"},
};

constexpr Field kOsdText[] = {
    {"Type", "Type"},
    {"DateFormat", "DateFormat"},
    {"TimeFormat", "TimeFormat"},
    {"FontSize", "FontSize", integer},
    {"PlainText", "PlainText"},
};

constexpr Field kOsdColor[] = {
    {"Color/X", "Color/@X", integer, always}, {"Color/Y", "Color/@Y", integer, always},
    {"Color/Z", "Color/@Z", integer, always}, {"Color/Colorspace", "Color/@Colorspace"},
    {"Transparent", "@Transparent", integer},
};

constexpr Section kOsdSections[] = {
    {"TextString", "TextString", kOsdText},
    {"TextString/FontColor", "TextString/FontColor", kOsdColor},
    {"TextString/BackgroundColor", "TextString/BackgroundColor", kOsdColor},
};

constexpr Record kOsdReply{.fields = kOsdFields, .sections = kOsdSections};

constexpr Field kOsdToken[] = {{"OSDToken", "trt:OSDToken", text, required}};
constexpr Field kConfigurationToken[] = {{"ConfigurationToken", "trt:ConfigurationToken", text, required}};
constexpr Field kCreatedToken[] = {{"OSDToken", "OSDToken"}};

#define XL_MAXIMUM(name) \
    { "OSDOptions/MaximumNumberOfOSDs/" name, "OSDOptions/MaximumNumberOfOSDs/@" name, integer, always }

constexpr Field kOsdMaximum[] = {XL_MAXIMUM("Total"), XL_MAXIMUM("Image"), XL_MAXIMUM("PlainText"),
                                 XL_MAXIMUM("Date"),  XL_MAXIMUM("Time"),  XL_MAXIMUM("DateAndTime")};

#undef XL_MAXIMUM

constexpr Field kColorListEntry[] = {
    {"X", "@X", real, always},
    {"Y", "@Y", real, always},
    {"Z", "@Z", real, always},
    {"Colorspace", "@Colorspace"},
};

constexpr Field kColorspaceRangeEntry[] = {
    {"X/Min", "X/Min", real, always}, {"X/Max", "X/Max", real, always}, {"Y/Min", "Y/Min", real, always},
    {"Y/Max", "Y/Max", real, always}, {"Z/Min", "Z/Min", real, always}, {"Z/Max", "Z/Max", real, always},
    {"Colorspace", "Colorspace"},
};

constexpr Field kIntegerRange[] = {
    {"Min", "Min", integer, always},
    {"Max", "Max", integer, always},
};

#define XL_COLOR_LISTS(color)                                                                              \
    {"OSDOptions/TextOption/" color "/Color/ColorList", "OSDOptions/TextOption/" color "/Color/ColorList", \
     kColorListEntry},                                                                                     \
    {                                                                                                      \
        "OSDOptions/TextOption/" color "/Color/ColorspaceRange",                                           \
            "OSDOptions/TextOption/" color "/Color/ColorspaceRange", kColorspaceRangeEntry                 \
    }

constexpr List kOsdOptionLists[] = {
    {"OSDOptions/Type", "OSDOptions/Type", kTextItem},
    {"OSDOptions/PositionOption", "OSDOptions/PositionOption", kTextItem},
    {"OSDOptions/TextOption/Type", "OSDOptions/TextOption/Type", kTextItem},
    {"OSDOptions/TextOption/DateFormat", "OSDOptions/TextOption/DateFormat", kTextItem},
    {"OSDOptions/TextOption/TimeFormat", "OSDOptions/TextOption/TimeFormat", kTextItem},
    XL_COLOR_LISTS("FontColor"),
    XL_COLOR_LISTS("BackgroundColor"),
    {"OSDOptions/ImageOption/ImagePath", "OSDOptions/ImageOption/ImagePath", kTextItem},
};

#undef XL_COLOR_LISTS

constexpr Section kOsdOptionSections[] = {
    {"OSDOptions/TextOption/FontSizeRange", "OSDOptions/TextOption/FontSizeRange", kIntegerRange},
    {"OSDOptions/TextOption/FontColor/Transparent", "OSDOptions/TextOption/FontColor/Transparent", kIntegerRange},
    {"OSDOptions/TextOption/BackgroundColor/Transparent", "OSDOptions/TextOption/BackgroundColor/Transparent",
     kIntegerRange},
};

constexpr Record kOsdOptionsReply{.fields = kOsdMaximum, .lists = kOsdOptionLists, .sections = kOsdOptionSections};

// Of the configurations only the first is read.
constexpr Field kMetadataConfiguration[] = {
    {"Configurations/Name", "Configurations/Name"},
    {"Configurations/UseCount", "Configurations/UseCount", integer, always},
    {"Configurations/Events/Filter/TopicExpression", "Configurations/Events/Filter/TopicExpression"},
    {"Configurations/Events/Filter/MessageContent", "Configurations/Events/Filter/MessageContent"},
    {"Configurations/Analytics", "Configurations/Analytics", boolean, always},
    {"Configurations/Multicast/Address/Type", "Configurations/Multicast/Address/Type"},
    {"Configurations/Multicast/Address/IPv4Address", "Configurations/Multicast/Address/IPv4Address"},
    {"Configurations/Multicast/Port", "Configurations/Multicast/Port", integer, always},
    {"Configurations/Multicast/TTL", "Configurations/Multicast/TTL", integer, always},
    {"Configurations/Multicast/AutoStart", "Configurations/Multicast/AutoStart", boolean, always},
};

// The input's "OSD" below trt:OSD; an OSD that is no object writes nothing.
bool writeOsd(COnvifExchange& exchange, const Json::Value& in) {
    const Json::Value* osd = findMember(in, "OSD");
    return osd == nullptr || !osd->isObject() || exchange.write(kOsdRequest, *osd, "./trt:OSD");
}

constexpr RecordList kOsdList{"OSDs", "OSDs", kOsdReply};

}  // namespace

int COnvifOthersMediaCfg::GetMetadataCfgs(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media,
                   {.request = "trt:GetMetadataConfigurations", .out = kMetadataConfiguration}, in, out,
                   __PRETTY_FUNCTION__);
}

// Not supported: nothing is sent.
int COnvifOthersMediaCfg::GetVideoAnalyticsCfgs(const Json::Value&, Json::Value&) { return kCoreFailed; }

int COnvifOthersMediaCfg::CreateOSD(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::media, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "trt:CreateOSD") || !writeOsd(exchange, in) || !exchange.send() || !exchange.receive())
        return exchange.fail();
    Json::Value result(Json::objectValue);
    exchange.read(kCreatedToken, result);
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifOthersMediaCfg::SetOSD(const Json::Value& in, Json::Value&) {
    COnvifExchange exchange(key(), NamespaceSet::media, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "trt:SetOSD") || findMember(in, "OSD/token") == nullptr || !writeOsd(exchange, in))
        return exchange.fail();
    exchange.request().dump();
    if (!exchange.send() || !exchange.receive(false))
        return exchange.fail();
    return kCoreOk;
}

int COnvifOthersMediaCfg::GetOSD(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media, {.request = "trt:GetOSD", .in = kOsdToken}, in, out, __PRETTY_FUNCTION__,
                   [](COnvifExchange& exchange, Json::Value& result) {
                       Json::Value osd(Json::objectValue);
                       if (!readRecord(exchange, kOsdReply, osd, "./OSD"))
                           return false;
                       if (!osd.empty())
                           result["OSD"] = std::move(osd);
                       return true;
                   });
}

int COnvifOthersMediaCfg::GetOSDs(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media, {.request = "trt:GetOSDs", .in = kConfigurationToken}, in, out,
                   __PRETTY_FUNCTION__, recordReader(kOsdList));
}

int COnvifOthersMediaCfg::DeleteOSD(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media, {.request = "trt:DeleteOSD", .in = kOsdToken}, in, out,
                   __PRETTY_FUNCTION__);
}

int COnvifOthersMediaCfg::GetOSDOptions(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media, {.request = "trt:GetOSDOptions", .in = kConfigurationToken}, in, out,
                   __PRETTY_FUNCTION__, recordReader(kOsdOptionsReply));
}

}  // namespace RPC::Onvif
