/*
 * Carries out the audio requests of the media service from tables that pair a JSON name with an
 * XML path, one set for what goes out and one for what comes back. execute passes the operation
 * name to dispatch along with kOperations, and the chosen method hands its tables to perform. The
 * class adds no state of its own. What ties the methods together is the naming of the
 * "Configuration" members, which lets the reply of GetAudioEncoderCfg serve as the input of
 * SetAudioEncoderCfg.
 */
#include "onvif/services/OnvifAudioCfg.h"

#include "onvif/services/OnvifExchange.h"
#include "onvif/services/OnvifRecord.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

// A method is reachable through execute only by its row here, under the operation name that
// callers send.
constexpr OperationRow<COnvifAudioCfg> kOperations[] = {
    {"GetProfiles", &COnvifAudioCfg::GetProfiles},
    {"GetAudioSources", &COnvifAudioCfg::GetAudioSources},
    {"GetAudioEncoderCfg", &COnvifAudioCfg::GetAudioEncoderCfg},
    {"GetAudioEncoderCfgs", &COnvifAudioCfg::GetAudioEncoderCfgs},
    {"SetAudioEncoderCfg", &COnvifAudioCfg::SetAudioEncoderCfg},
    {"GetAudioEncoderCfgOptions", &COnvifAudioCfg::GetAudioEncoderCfgOptions},
};

// A row gives the JSON name first and the XML path second; "@" marks an attribute rather than an
// element.
constexpr Field kAudioSource[] = {
    {"Token", "@token"},
    {"Channels", "Channels", integer, always},
};
constexpr List kAudioSources[] = {{"AudioSources", "AudioSources", kAudioSource}};

// The token goes in as "AudioConfigurationToken", while a reply reports it as
// "Configuration/Token", so a caller who queries again from a reply has to move it over.
constexpr Field kConfigurationToken[] = {{"AudioConfigurationToken", "trt:ConfigurationToken"}};

// The names SetAudioEncoderCfg reads, so that a configuration can be changed and written back.
constexpr Field kEncoderReply[] = {
    {"Configuration/Token", "Configuration/@token"},
    {"Configuration/Name", "Configuration/Name"},
    {"Configuration/UseCount", "Configuration/UseCount", integer, always},
    {"Configuration/Encoding", "Configuration/Encoding"},
    {"Configuration/Bitrate", "Configuration/Bitrate", integer, always},
    {"Configuration/SampleRate", "Configuration/SampleRate", integer, always},
    {"Configuration/Multicast/Address/Type", "Configuration/Multicast/Address/Type"},
    {"Configuration/Multicast/Address/IPv4Address", "Configuration/Multicast/Address/IPv4Address"},
    {"Configuration/Multicast/Address/IPv6Address", "Configuration/Multicast/Address/IPv6Address"},
    {"Configuration/Multicast/Port", "Configuration/Multicast/Port", integer, always},
    {"Configuration/Multicast/TTL", "Configuration/Multicast/TTL", integer, always},
    {"Configuration/Multicast/AutoStart", "Configuration/Multicast/AutoStart", boolean, always},
    {"Configuration/SessionTimeout", "Configuration/SessionTimeout"},
};

// The list names its members otherwise: "token", and the address members directly under "Multicast".
constexpr Field kEncoderListItem[] = {
    {"token", "@token"},
    {"Name", "Name"},
    {"UseCount", "UseCount", integer, always},
    {"Encoding", "Encoding"},
    {"Bitrate", "Bitrate", integer, always},
    {"SampleRate", "SampleRate", integer, always},
    {"Multicast/Type", "Multicast/Address/Type"},
    {"Multicast/IPv4Address", "Multicast/Address/IPv4Address"},
    {"Multicast/IPv6Address", "Multicast/Address/IPv6Address"},
    {"Multicast/Port", "Multicast/Port", integer, always},
    {"Multicast/TTL", "Multicast/TTL", integer, always},
    {"Multicast/AutoStart", "Multicast/AutoStart", boolean, always},
    {"SessionTimeout", "SessionTimeout"},
};
// An entry taken from this list does not fit SetAudioEncoderCfg as it is: its members have to be
// put under "Configuration" with the names of kEncoderReply.
constexpr List kEncoderList[] = {{"Configurations", "Configurations", kEncoderListItem}};

// In the order of the media schema, with ForcePersistence after the configuration. The auto-start flag goes out
// as 1 or 0, which the schema's boolean allows.
constexpr Field kEncoderRequest[] = {
    {"Configuration/Name", "trt:Configuration/tt:Name"},
    {"Configuration/UseCount", "trt:Configuration/tt:UseCount", integer},
    {"Configuration/Token", "trt:Configuration/@token"},
    {"Configuration/Encoding", "trt:Configuration/tt:Encoding"},
    {"Configuration/Bitrate", "trt:Configuration/tt:Bitrate", integer},
    {"Configuration/SampleRate", "trt:Configuration/tt:SampleRate", integer},
    {"Configuration/Multicast/Address/Type", "trt:Configuration/tt:Multicast/tt:Address/tt:Type"},
    {"Configuration/Multicast/Address/IPv4Address", "trt:Configuration/tt:Multicast/tt:Address/tt:IPv4Address"},
    {"Configuration/Multicast/Address/IPv6Address", "trt:Configuration/tt:Multicast/tt:Address/tt:IPv6Address"},
    {"Configuration/Multicast/Port", "trt:Configuration/tt:Multicast/tt:Port", integer},
    {"Configuration/Multicast/TTL", "trt:Configuration/tt:Multicast/tt:TTL", integer},
    {"Configuration/Multicast/AutoStart", "trt:Configuration/tt:Multicast/tt:AutoStart", integer},
    {"Configuration/SessionTimeout", "trt:Configuration/tt:SessionTimeout"},
    {"ForcePersistence", "trt:ForcePersistence", boolean},
};

// The media schema puts the configuration token before the profile token, and the rows keep that
// order.
constexpr Field kOptionsRequest[] = {
    {"AudioConfigurationToken", "trt:ConfigurationToken"},
    {"ProfileToken", "trt:ProfileToken"},
};

constexpr Field kOptionFields[] = {{"Encoding", "Encoding"}};
// Both lists sit inside one option, next to the "Encoding" they belong to. An encoding with bit
// rates 64 and 128 thus keeps them apart from the rates of another encoding.
constexpr List kOptionLists[] = {
    {"BitrateList/Items", "BitrateList/Items", kIntegerItem},
    {"SampleRateList/Items", "SampleRateList/Items", kIntegerItem},
};
// The doubled name follows the schema: an outer "Options" element holds one inner "Options" for
// each choice.
constexpr RecordList kOptionsReply{"Options/Options", "Options/Options", {kOptionFields, kOptionLists}};

// Names no reply table, because the lists above take one flat row of fields per item and an option
// has lists of its own. GetAudioEncoderCfgOptions hands perform a reader for kOptionsReply
// instead.
constexpr Operation kOptions{.request = "trt:GetAudioEncoderConfigurationOptions",
                             .in = kOptionsRequest,
                             .failLine = "GetAudioEncoderConfigurationOptions fail!\n",
                             .echoIn = true};

// The auto-start flag as the request writes it: a boolean counts as 1 or 0.
Json::Value encoderRequest(const Json::Value& in) {
    Json::Value request = in;
    const Json::Value* autoStart = findMember(in, "Configuration/Multicast/AutoStart");
    // kEncoderReply reads the flag as a boolean but kEncoderRequest writes it as an integer, so a
    // configuration read with true goes out as 1. A number is left as it is, and a missing flag is
    // not added.
    if (autoStart != nullptr && autoStart->isBool())
        makeMember(request, "Configuration/Multicast/AutoStart") = autoStart->asBool() ? 1 : 0;
    return request;
}

}  // namespace

int COnvifAudioCfg::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

// Sends nothing and leaves `out` untouched.
int COnvifAudioCfg::GetProfiles(const Json::Value&, Json::Value&) { return kCoreFailed; }

int COnvifAudioCfg::GetAudioSources(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media,
                   {.request = "trt:GetAudioSources", .lists = kAudioSources, .failLine = "GetAudioSources fail!\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifAudioCfg::GetAudioEncoderCfg(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media,
                   {.request = "trt:GetAudioEncoderConfiguration",
                    .in = kConfigurationToken,
                    .out = kEncoderReply,
                    .failLine = "GetAudioEncoderConfiguration fail!\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifAudioCfg::GetAudioEncoderCfgs(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media,
                   {.request = "trt:GetAudioEncoderConfigurations",
                    .lists = kEncoderList,
                    .failLine = "GetAudioEncoderConfigurations fail!\n"},
                   in, out, __PRETTY_FUNCTION__);
}

// No reply table is given, as the response to this Set carries no data, so the outcome shows in
// the return value. The converted copy is a temporary that lives until perform returns; nothing
// may hold on to it after that.
int COnvifAudioCfg::SetAudioEncoderCfg(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media,
                   {.request = "trt:SetAudioEncoderConfiguration",
                    .in = kEncoderRequest,
                    .selectResponse = false,
                    .failLine = "SetAudioEncoderConfiguration fail!\n"},
                   encoderRequest(in), out, __PRETTY_FUNCTION__);
}

int COnvifAudioCfg::GetAudioEncoderCfgOptions(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::media, kOptions, in, out, __PRETTY_FUNCTION__, recordReader(kOptionsReply));
}

}  // namespace RPC::Onvif
