/*
 * Reads and writes video encoder configurations through the media service, and the video format
 * through a maker's extension. Most of it is tables that pair a JSON name with an XML path;
 * perform or a COnvifExchange walks them in either direction. GetVideoEncoderCfg and
 * SetVideoEncoderCfg form a round trip: the first reports "MJPEG" for "JPEG", and encoderRequest
 * turns it back and drops the codec blocks that do not belong. The two video-format methods start
 * with openVideoFormat, which addresses the device service and prepares the "hon" elements before
 * a parameter may be written.
 */
#include "onvif/services/OnvifVideoCfg.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/Settings.h"
#include "onvif/services/OnvifExchange.h"
#include "onvif/services/OnvifRecord.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

// The names on the left are the framework's and shorter than those sent: "GetVideoEncoderCfg" goes
// out as trt:GetVideoEncoderConfiguration. The framework's names must stay as they are, even if a
// method is renamed.
constexpr OperationRow<COnvifVideoCfg> kOperations[] = {
    {"GetVideoEncoderCfg", &COnvifVideoCfg::GetVideoEncoderCfg},
    {"SetVideoEncoderCfg", &COnvifVideoCfg::SetVideoEncoderCfg},
    {"GetVideoEncoderCfgOptions", &COnvifVideoCfg::GetVideoEncoderCfgOptions},
    {"GetCompatibleVideoEncoderCfgs", &COnvifVideoCfg::GetCompatibleVideoEncoderCfgs},
    {"GetVideoFormat", &COnvifVideoCfg::GetVideoFormat},
    {"SetVideoFormat", &COnvifVideoCfg::SetVideoFormat},
};

// An absent token still sends the element, empty.
constexpr Field kConfigurationToken[] = {
    {"VideoConfigurationToken", "trt:ConfigurationToken", text, byDefault, ""},
};

// The token goes to the top of the output, and each codec's GOP length is always there: the framework writes
// this record back through SetVideoEncoderCfg under the same names.
constexpr Field kEncoderReply[] = {
    {"VideoConfigurationToken", "Configuration/@token"},
    {"Configuration/Name", "Configuration/Name"},
    {"Configuration/UseCount", "Configuration/UseCount", integer, always},
    {"Configuration/Encoding", "Configuration/Encoding", text, required},
    {"Configuration/Resolution/Width", "Configuration/Resolution/Width", integer, always},
    {"Configuration/Resolution/Height", "Configuration/Resolution/Height", integer, always},
    {"Configuration/Quality", "Configuration/Quality", real, always},
    {"Configuration/RateControl/FrameRateLimit", "Configuration/RateControl/FrameRateLimit", integer, always},
    {"Configuration/RateControl/EncodingInterval", "Configuration/RateControl/EncodingInterval", integer, always},
    {"Configuration/RateControl/BitrateLimit", "Configuration/RateControl/BitrateLimit", integer, always},
    {"Configuration/H264/GovLength", "Configuration/H264/GovLength", integer, always},
    {"Configuration/H264/H264Profile", "Configuration/H264/H264Profile"},
    {"Configuration/MPEG4/GovLength", "Configuration/MPEG4/GovLength", integer, always},
    {"Configuration/MPEG4/MPEG4Profile", "Configuration/MPEG4/Mpeg4Profile"},
    {"Configuration/Multicast/Address/Type", "Configuration/Multicast/Address/Type"},
    {"Configuration/Multicast/Address/IPv4Address", "Configuration/Multicast/Address/IPv4Address"},
    {"Configuration/Multicast/Address/IPv6Address", "Configuration/Multicast/Address/IPv6Address"},
    {"Configuration/Multicast/Port", "Configuration/Multicast/Port", integer, always},
    {"Configuration/Multicast/TTL", "Configuration/Multicast/TTL", integer, always},
    {"Configuration/Multicast/AutoStart", "Configuration/Multicast/AutoStart", boolean, always},
    {"Configuration/SessionTimeout", "Configuration/SessionTimeout"},
};

// In the order of the media schema, with ForcePersistence after the configuration.
constexpr Field kEncoderRequest[] = {
    {"Configuration/Name", "trt:Configuration/tt:Name"},
    {"Configuration/UseCount", "trt:Configuration/tt:UseCount", integer},
    {"VideoConfigurationToken", "trt:Configuration/@token"},
    {"Configuration/Encoding", "trt:Configuration/tt:Encoding"},
    {"Configuration/Resolution/Width", "trt:Configuration/tt:Resolution/tt:Width", integer},
    {"Configuration/Resolution/Height", "trt:Configuration/tt:Resolution/tt:Height", integer},
    {"Configuration/Quality", "trt:Configuration/tt:Quality", real},
    {"Configuration/RateControl/FrameRateLimit", "trt:Configuration/tt:RateControl/tt:FrameRateLimit", integer},
    {"Configuration/RateControl/EncodingInterval", "trt:Configuration/tt:RateControl/tt:EncodingInterval", integer},
    {"Configuration/RateControl/BitrateLimit", "trt:Configuration/tt:RateControl/tt:BitrateLimit", integer},
    {"Configuration/MPEG4/GovLength", "trt:Configuration/tt:MPEG4/tt:GovLength", integer},
    {"Configuration/MPEG4/MPEG4Profile", "trt:Configuration/tt:MPEG4/tt:Mpeg4Profile"},
    {"Configuration/H264/GovLength", "trt:Configuration/tt:H264/tt:GovLength", integer},
    {"Configuration/H264/H264Profile", "trt:Configuration/tt:H264/tt:H264Profile"},
    {"Configuration/Multicast/Address/Type", "trt:Configuration/tt:Multicast/tt:Address/tt:Type"},
    {"Configuration/Multicast/Address/IPv4Address", "trt:Configuration/tt:Multicast/tt:Address/tt:IPv4Address"},
    {"Configuration/Multicast/Address/IPv6Address", "trt:Configuration/tt:Multicast/tt:Address/tt:IPv6Address"},
    {"Configuration/Multicast/Port", "trt:Configuration/tt:Multicast/tt:Port", integer},
    {"Configuration/Multicast/TTL", "trt:Configuration/tt:Multicast/tt:TTL", integer},
    {"Configuration/Multicast/AutoStart", "trt:Configuration/tt:Multicast/tt:AutoStart", boolean},
    {"Configuration/SessionTimeout", "trt:Configuration/tt:SessionTimeout"},
    {"ForcePersistence", "trt:ForcePersistence", boolean},
};

// Describes a codec block that may be sent only in part of the cases; encoderRequest uses it to
// decide which blocks to remove.
struct CodecBlock {
    const char* encoding;  // the Encoding that selects the block, and the block's member
    // The member inside the block that has to be given for the block to be sent.
    const char* profile;
};

// JPEG has no row, since its configuration has no block of its own. With "JPEG" as the encoding
// neither row matches, and both blocks are removed.
constexpr CodecBlock kCodecBlocks[] = {{"MPEG4", "MPEG4Profile"}, {"H264", "H264Profile"}};

// Neither token is marked required, unlike the one in kProfileToken: the options may be asked for
// by configuration, by profile, by both or by neither.
constexpr Field kOptionsRequest[] = {
    {"VideoConfigurationToken", "trt:ConfigurationToken"},
    {"ProfileToken", "trt:ProfileToken"},
};

constexpr Field kResolution[] = {
    {"Width", "Width", integer, always},
    {"Height", "Height", integer, always},
};

// A list, because a codec may offer several resolutions; its paths are relative to the codec
// section that holds it.
constexpr List kResolutionsAvailable[] = {{"ResolutionsAvailable", "ResolutionsAvailable", kResolution}};

// Expands to two rows, so XL_RANGE("FrameRateRange") gives "FrameRateRange/Min" and
// "FrameRateRange/Max", both integers that are always reported. The argument must be a string
// literal, as the suffix is joined to it at compile time. The same text serves as JSON name and
// XML path.
#define XL_RANGE(name) \
    {name "/Min", name "/Min", integer, always}, { name "/Max", name "/Max", integer, always }

constexpr Field kQualityRange[] = {XL_RANGE("Options/QualityRange")};
// JPEG has no GOP in the schema; its range reads 0 and 0 unless a device sends one.
constexpr Field kJpegOptions[] = {XL_RANGE("GovLengthRange"), XL_RANGE("FrameRateRange"),
                                  XL_RANGE("EncodingIntervalRange")};
// Differs from the JPEG rows by the list of supported profiles, whose name is spelled "Mpeg4"
// here, while kEncoderReply reports the profile as "MPEG4Profile".
constexpr Field kMpeg4Options[] = {XL_RANGE("GovLengthRange"),
                                   XL_RANGE("FrameRateRange"),
                                   XL_RANGE("EncodingIntervalRange"),
                                   {"Mpeg4ProfilesSupported", "Mpeg4ProfilesSupported"}};
constexpr Field kH264Options[] = {XL_RANGE("GovLengthRange"),
                                  XL_RANGE("FrameRateRange"),
                                  XL_RANGE("EncodingIntervalRange"),
                                  {"H264ProfilesSupported", "H264ProfilesSupported"}};

#undef XL_RANGE

// Each section puts its own path before those of its tables, so "GovLengthRange/Min" is read at
// "Options/H264/GovLengthRange/Min". This lets the codecs share kResolutionsAvailable.
constexpr Section kCodecOptions[] = {
    {"Options/H264", "Options/H264", kH264Options, kResolutionsAvailable},
    {"Options/MPEG4", "Options/MPEG4", kMpeg4Options, kResolutionsAvailable},
    {"Options/JPEG", "Options/JPEG", kJpegOptions, kResolutionsAvailable},
};

// The quality range stands outside the sections because it belongs to the options as a whole, not
// to one codec.
constexpr Record kOptionsReply{.fields = kQualityRange, .sections = kCodecOptions};

constexpr Operation kOptions{.request = "trt:GetVideoEncoderConfigurationOptions",
                             .in = kOptionsRequest,
                             .failLine = "GetVideoEncoderConfigurationOptions fail!\n",
                             .echoIn = true};

// Marked required, as the question is which configurations suit this very profile.
constexpr Field kProfileToken[] = {{"ProfileToken", "trt:ProfileToken", text, required}};

// Not the names of GetVideoEncoderCfg: "token" inside each entry, the quality under "Resolution", the MPEG-4
// profile as ONVIF spells it, every multicast address in an array, and "JPEG" as the device writes it.
constexpr Field kCompatibleFields[] = {
    {"Name", "Name"},
    {"UseCount", "UseCount", integer, always},
    {"token", "@token"},
    {"Encoding", "Encoding"},
    {"Resolution/Width", "Resolution/Width", integer, always},
    {"Resolution/Height", "Resolution/Height", integer, always},
    {"Resolution/Quality", "Quality", real, always},
    {"Multicast/Address/Type", "Multicast/Address/Type"},
    {"Multicast/Port", "Multicast/Port", integer, always},
    {"Multicast/TTL", "Multicast/TTL", integer, always},
    {"Multicast/AutoStart", "Multicast/AutoStart", boolean, always},
    {"SessionTimeout", "SessionTimeout"},
};

// Read as lists of plain text, so that several addresses of one kind are all kept; kEncoderReply
// reads the same elements as single values.
constexpr List kCompatibleAddresses[] = {
    {"Multicast/Address/IPv4Address", "Multicast/Address/IPv4Address", kTextItem},
    {"Multicast/Address/IPv6Address", "Multicast/Address/IPv6Address", kTextItem},
};

constexpr Field kRateControl[] = {
    {"FrameRateLimit", "FrameRateLimit", integer, always},
    {"EncodingInterval", "EncodingInterval", integer, always},
    {"BitrateLimit", "BitrateLimit", integer, always},
};
constexpr Field kCompatibleMpeg4[] = {{"GovLength", "GovLength", integer, always}, {"Mpeg4Profile", "Mpeg4Profile"}};
constexpr Field kCompatibleH264[] = {{"GovLength", "GovLength", integer, always}, {"H264Profile", "H264Profile"}};

// Sections of each configuration, with paths relative to its entry. All their integers are marked
// always, the profiles are not.
constexpr Section kCompatibleSections[] = {
    {"RateControl", "RateControl", kRateControl},
    {"MPEG4", "MPEG4", kCompatibleMpeg4},
    {"H264", "H264", kCompatibleH264},
};

// Repeats the fields, lists and sections above for each Configurations element of the reply.
constexpr RecordList kCompatibleReply{
    "Configurations", "Configurations", {kCompatibleFields, kCompatibleAddresses, kCompatibleSections}};

// The framework says "VideoFormat" where the device says "Mode". The reply is read without a
// prefix, while the request has to carry "hon".
constexpr Field kVideoFormatReply[] = {{"VideoFormat", "Mode"}};
constexpr Field kVideoFormatRequest[] = {{"VideoFormat", "hon:Mode", text, required}};

// The placeholder takes the key's IP address; GetVideoFormat uses this line when sending fails.
constexpr const char* kOffline = "Device[%s] isn't on line or port is error!\n";

// The maker's video-format elements go out with the prefix "hon", declared only when the site names its URI.
bool openVideoFormat(COnvifExchange& exchange, const OnvifCoreKey& key, const Json::Value& in, const char* element,
                     Security security) {
    // The address comes from the key, not from the input. Without one the function fails before a
    // request is opened.
    const std::optional<std::string> endpoint = deviceServiceAddress(key);
    if (!endpoint || !exchange.openAt(*endpoint, in, element, security))
        return false;
    const std::string& uri = settings().onvifVideoFormatNamespace;
    // With no URI configured the prefix stays undeclared, and the context is still where openAt
    // left it, so the parameters can be written at once.
    if (uri.empty())
        return true;
    // Declaring moves the context to the Envelope; the operation element, found again, is where the
    // parameters go.
    auto& request = exchange.request();
    // The order matters: the namespace is added first because it moves the context, then the Body
    // is selected, and a path such as "/hon:GetVideoFormat" leads back to the operation element.
    // Any step that does not return 0 makes the whole function fail.
    return request.addNamespace("hon", uri.c_str()) == 0 && request.selectPart(Quelto::SOAPFramework::kPartBody) &&
           request.setText((std::string("/") + element).c_str(), nullptr) == 0;
}

// The request as it goes out: "MJPEG", the name GetVideoEncoderCfg reports, is the schema's "JPEG", and only the
// block of the codec that the encoding names is sent, and only with its profile.
Json::Value encoderRequest(const Json::Value& in) {
    // Works on a copy, since the caller's input is const and its "MJPEG" and codec blocks must
    // stay as they were.
    Json::Value request = in;
    const Json::Value* given = findMember(in, "Configuration");
    // Without a Configuration object there is nothing to adjust. Going on would also be wrong for
    // JsonCpp, where setting or removing a member is allowed only on an object or null.
    if (given == nullptr || !given->isObject())
        return request;
    Json::Value& configuration = request["Configuration"];
    const Json::Value* encoding = findMember(configuration, "Encoding");
    // Copied before the encoding is changed below, so the loop compares the name as given. An
    // absent encoding, or one that is not a string, becomes an empty name that matches no codec,
    // and both blocks go.
    const std::string name = encoding != nullptr && encoding->isString() ? encoding->asString() : std::string();
    if (name == "MJPEG")
        configuration["Encoding"] = "JPEG";
    for (const CodecBlock& block : kCodecBlocks) {
        const std::string profile = std::string(block.encoding) + "/" + block.profile;
        // With "H264" and a given H264/H264Profile, the MPEG4 block is removed and the H264 block
        // stays; without the profile both are removed. The removal matters in the round trip,
        // because GetVideoEncoderCfg reports a GOP length for both codecs, whichever one is in
        // use.
        if (name != block.encoding || !isGiven(findMember(configuration, profile)))
            configuration.removeMember(block.encoding);
    }
    return request;
}

}  // namespace

int COnvifVideoCfg::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

// Opens, sends and receives by hand instead of through perform, because the encoding still has to
// be renamed after the read.
int COnvifVideoCfg::GetVideoEncoderCfg(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::media, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "trt:GetVideoEncoderConfiguration") || !exchange.write(kConfigurationToken, in) ||
        !exchange.send())
        return exchange.fail();
    if (!exchange.receive())
        return exchange.fail("GetVideoEncoderConfiguration fail!\n");
    // Read straight into the output: what precedes a missing Encoding stays there.
    if (!exchange.read(kEncoderReply, out))
        return exchange.fail("\n");
    // The read above returned true, so the required Encoding is present and this lookup adds no
    // new member. Other names than "JPEG" pass through unchanged.
    Json::Value& encoding = out["Configuration"]["Encoding"];
    if (encoding == "JPEG")
        encoding = "MJPEG";
    return kCoreOk;
}

// The adjusted copy from encoderRequest is a temporary that lives until perform returns. Nothing
// but success or failure is wanted from the reply, so the response element is not selected.
int COnvifVideoCfg::SetVideoEncoderCfg(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media,
                   {.request = "trt:SetVideoEncoderConfiguration",
                    .in = kEncoderRequest,
                    .selectResponse = false,
                    .failLine = "SetVideoEncoderConfiguration fail!\n"},
                   encoderRequest(in), out, __PRETTY_FUNCTION__);
}

// The codec sections are described by a Record, so they are read by the reader passed last and not
// by tables inside kOptions.
int COnvifVideoCfg::GetVideoEncoderCfgOptions(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media, kOptions, in, out, __PRETTY_FUNCTION__, recordReader(kOptionsReply));
}

int COnvifVideoCfg::GetCompatibleVideoEncoderCfgs(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media,
                   {.request = "trt:GetCompatibleVideoEncoderConfigurations", .in = kProfileToken}, in, out,
                   __PRETTY_FUNCTION__, recordReader(kCompatibleReply));
}

// Takes the login from the input, in contrast to SetVideoFormat. A failed send is logged with the
// device's address, other failures with the default line.
int COnvifVideoCfg::GetVideoFormat(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::media, __PRETTY_FUNCTION__);
    if (!openVideoFormat(exchange, key(), in, "hon:GetVideoFormat", Security::fromInput))
        return exchange.fail();
    if (!exchange.send())
        return exchange.fail(kOffline, key().ip.c_str());
    // The response's namespace is the maker's, unknown to the reply, so the Body's child cannot be selected by
    // it: the response element found by its path is where "./Mode" starts.
    if (!exchange.receive(false))
        return exchange.fail();
    // Collected apart and merged only after the reply has been read, so a failure above leaves out
    // as it was.
    Json::Value result(Json::objectValue);
    exchange.read(kVideoFormatReply, result);
    mergeInto(out, result);
    return kCoreOk;
}

// The maker's firmware takes this request without a login.
int COnvifVideoCfg::SetVideoFormat(const Json::Value& in, Json::Value&) {
    COnvifExchange exchange(key(), NamespaceSet::media, __PRETTY_FUNCTION__);
    XL_LOG(kLogInfo, "Print Json:\n%s=|%s|\n", "input", in.toStyledString().c_str());
    // The format may be written only after openVideoFormat, which leaves the context on the
    // operation element; written earlier, it would have no place to go. "VideoFormat" is required
    // here.
    if (!openVideoFormat(exchange, key(), in, "hon:SetVideoFormat", Security::none) ||
        !exchange.write(kVideoFormatRequest, in) || !exchange.send())
        return exchange.fail();
    if (!exchange.receive(false))
        return exchange.fail("SetVideoFormat fail!\n");
    return kCoreOk;
}

}  // namespace RPC::Onvif
