/*
 * Supplies two kinds of fixed data: the XML namespace prefixes and URIs that go with each service,
 * and a pair of profile tokens for some manufacturers. The namespace sets are all cut from one
 * master table, so a prefix has the same URI in each set. They are built together at the first
 * call of namespaces and then only read.
 */
#include "onvif/services/OnvifNamespaces.h"

#include <initializer_list>
#include <map>
#include <utility>

#include "base/Log.h"

namespace RPC::Onvif {

namespace {

// Position counts: full() takes the leading rows, so a row that belongs in the full set must go
// above the marker further down, and kFullCount must grow with it.
constexpr std::pair<const char*, const char*> kNamespaces[] = {
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance"},
    {"xsd", "http://www.w3.org/2001/XMLSchema"},
    {"wsa5", "http://www.w3.org/2005/08/addressing"},
    {"c14n", "http://www.w3.org/2001/10/xml-exc-c14n#"},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"},
    {"xenc", "http://www.w3.org/2001/04/xmlenc#"},
    {"ds", "http://www.w3.org/2000/09/xmldsig#"},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"},
    // Not the W3C xmlmime namespace: no reply element is looked up in it, so any fixed URI serves.
    {"xmime", "http://xenolink.invalid/xmime.xsd"},
    {"xop", "http://www.w3.org/2004/08/xop/include"},
    {"tt", "http://www.onvif.org/ver10/schema"},
    {"wsrf-bf", "http://docs.oasis-open.org/wsrf/bf-2"},
    {"wstop", "http://docs.oasis-open.org/wsn/t-1"},
    {"wsrf-r", "http://docs.oasis-open.org/wsrf/r-2"},
    {"tds", "http://www.onvif.org/ver10/device/wsdl"},
    {"tev0", "http://www.onvif.org/ver10/events/wsdl/PullPointSubscriptionBinding"},
    {"tev1", "http://www.onvif.org/ver10/events/wsdl/EventBinding"},
    {"tev", "http://www.onvif.org/ver10/events/wsdl"},
    {"tev2", "http://www.onvif.org/ver10/events/wsdl/SubscriptionManagerBinding"},
    {"tev3", "http://www.onvif.org/ver10/events/wsdl/NotificationProducerBinding"},
    {"tev4", "http://www.onvif.org/ver10/events/wsdl/NotificationConsumerBinding"},
    {"tev5", "http://www.onvif.org/ver10/events/wsdl/PullPointBinding"},
    {"tev6", "http://www.onvif.org/ver10/events/wsdl/CreatePullPointBinding"},
    {"tev7", "http://www.onvif.org/ver10/events/wsdl/PausableSubscriptionManagerBinding"},
    {"wsnt", "http://docs.oasis-open.org/wsn/b-2"},
    {"timg", "http://www.onvif.org/ver20/imaging/wsdl"},
    {"tptz", "http://www.onvif.org/ver20/ptz/wsdl"},
    {"trt", "http://www.onvif.org/ver10/media/wsdl"},
    {"tns1", "http://www.onvif.org/ver10/topics"},
    {"tan", "http://www.onvif.org/ver20/analytics/wsdl"},
    {"tmd", "http://www.onvif.org/ver10/deviceIO/wsdl"},
    // Only in the service sets, not in the full one.
    {"tan0", "http://www.onvif.org/ver20/analytics/wsdl/RuleEngineBinding"},
    {"tan1", "http://www.onvif.org/ver20/analytics/wsdl/AnalyticsEngineBinding"},
    {"trc", "http://www.onvif.org/ver10/recording/wsdl"},
    {"tse", "http://www.onvif.org/ver10/search/wsdl"},
    {"trp", "http://www.onvif.org/ver10/replay/wsdl"},
};
// Counts the rows from xsi to tmd. If a row were added above the marker and this stayed at 31, tmd
// would drop out of the full set; at 32 without a new row, tan0 would slip in.
constexpr std::size_t kFullCount = 31;

// A prefix that has no row in kNamespaces adds nothing and raises no error, so a new prefix needs
// its row there first.
NamespaceTable pick(std::initializer_list<std::string_view> prefixes) {
    NamespaceTable table;
    for (const std::string_view prefix : prefixes) {
        // The outer loop runs over the wanted prefixes, so entries are added in the caller's order
        // and not the master table's: the device set enters wsu before wsa5, although wsa5 has the
        // earlier row.
        for (const auto& [name, uri] : kNamespaces) {
            if (prefix == name)
                table.emplace(name, uri);
        }
    }
    return table;
}

NamespaceTable full() {
    NamespaceTable table;
    for (std::size_t i = 0; i < kFullCount; ++i)
        table.emplace(kNamespaces[i].first, kNamespaces[i].second);
    return table;
}

// The sets, with their prefixes in the order in which each service enters them.
const std::map<NamespaceSet, NamespaceTable>& sets() {
    // A function-local static is initialised once, even when several threads make the first call
    // together. It is const and lives until the program ends, so references to its tables stay
    // valid.
    static const std::map<NamespaceSet, NamespaceTable> kSets = {
        {NamespaceSet::full, full()},
        {NamespaceSet::device,
         pick({"xsi", "xsd", "wsu", "wsse", "wsa5", "xmime", "xop", "wsnt", "wsrf-bf", "wstop", "tt", "tds"})},
        {NamespaceSet::events, pick({"xsi", "xsd", "wsu", "wsse", "wsa5", "wstop", "wsnt", "wsrf-bf", "wsrf-r", "tev",
                                     "tev0", "tev1", "tev2", "tev3", "tev4", "tev5", "tev6", "tev7"})},
        {NamespaceSet::imaging,
         pick({"xsi", "xsd", "wsu", "wsse", "wsa5", "xmime", "xop", "wsnt", "wsrf-bf", "wstop", "tt", "timg"})},
        {NamespaceSet::media,
         pick({"xsi", "xsd", "wsu", "wsse", "wsa5", "xmime", "xop", "wsnt", "wsrf-bf", "wstop", "tt", "trt"})},
        {NamespaceSet::ptz,
         pick({"xsi", "xsd", "wsu", "wsse", "wsa5", "xmime", "xop", "wsnt", "wsrf-bf", "wstop", "tt", "tptz", "trt"})},
        {NamespaceSet::deviceIO, pick({"xsi", "xsd", "wsu", "wsse", "wsa5", "xmime", "xop", "wsnt", "wsrf-bf", "wstop",
                                       "tt", "trt", "tmd", "tds"})},
        {NamespaceSet::analytics, pick({"xsi", "xsd", "wsu", "wsse", "wsa5", "xmime", "xop", "wsnt", "wsrf-bf", "wstop",
                                        "tt", "tan0", "tan1", "tan"})},
        {NamespaceSet::recording,
         pick({"xsi", "xsd", "wsu", "wsse", "wsa5", "xmime", "xop", "tt", "wsnt", "wsrf-bf", "wstop", "trc"})},
        {NamespaceSet::search,
         pick({"xsi", "xsd", "wsu", "wsse", "wsa5", "xmime", "xop", "tt", "wsnt", "wsrf-bf", "wstop", "tse"})},
        {NamespaceSet::replay,
         pick({"xsi", "xsd", "wsu", "wsse", "wsa5", "xmime", "xop", "tt", "wsnt", "wsrf-bf", "wstop", "trp"})},
    };
    return kSets;
}

// Each value holds two profile tokens joined by '#', so a token cannot contain that character
// itself.
constexpr std::pair<const char*, const char*> kMakerTokens[] = {
    {"AXIS", "quality_h264#balanced_h264"},
    {"Arecont Vision", "fixed_profile_0#profile_1"},
    {"BOSCH", "0#1"},
    {"HIKVISION", "Profile_1#profile_2"},
    {"Fine", "pToken_0#pToken_1"},
    {"H.264", "000#001"},
    {"Honeywell", "Primary#Secondary"},
};

}  // namespace

// at() throws std::out_of_range for a set without an entry, so a new NamespaceSet value needs one
// in sets().
const NamespaceTable& namespaces(NamespaceSet set) { return sets().at(set); }

// The name must match a row exactly, case included: "AXIS" is found, "Axis" is not and gives
// nullopt.
std::optional<MakerProfileTokens> makerProfileTokens(std::string_view manufacturer) {
    // A string_view need not end in a null character, which %s relies on, so the log lines use
    // this copy.
    const std::string maker(manufacturer);
    for (const auto& [name, tokens] : kMakerTokens) {
        if (manufacturer != name)
            continue;
        const std::string_view text(tokens);
        const std::size_t hash = text.find('#');
        // Each present row has its '#'; this catches one added without it.
        if (hash == std::string_view::npos) {
            XL_LOG(kLogInfo, "do not find #,manufacturay=%s\n", maker.c_str());
            return std::nullopt;
        }
        // For "Profile_1#profile_2" the '#' is at index 9: the first nine characters are one
        // token, and the other starts at index 10, past the separator.
        return MakerProfileTokens{std::string(text.substr(0, hash)), std::string(text.substr(hash + 1))};
    }
    XL_LOG(kLogInfo, "unmatched manufactury=%s\n", maker.c_str());
    return std::nullopt;
}

}  // namespace RPC::Onvif
