/*
 * Turns JSON calls about rules and analytics modules into SOAP requests under the "tan" prefix,
 * and the replies back into JSON. execute picks the method through kOperations. Fixed-form
 * operations hand perform a description built from the field tables, while those whose items
 * depend on a type drive a COnvifExchange themselves: open, write, send, receive, then read, each
 * step only after the one before succeeded. readConfigs reads both rules and modules, given the
 * function that maps a type to its element items. Creating and modifying rules share changeRules,
 * which builds the Rule elements through writeRule.
 */
#include "onvif/services/OnvifVideoAnalytics.h"

#include <string>
#include <string_view>

#include "base/Json.h"
#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;

// Ties the operation names the framework uses to the methods; execute passes the whole table to
// dispatch, so a new operation needs a row here besides its method.
constexpr OperationRow<COnvifVideoAnalytics> kOperations[] = {
    {"GetRules", &COnvifVideoAnalytics::GetRules},
    {"GetSupportedRules", &COnvifVideoAnalytics::GetSupportedRules},
    {"CreateRules", &COnvifVideoAnalytics::CreateRules},
    {"ModifyRules", &COnvifVideoAnalytics::ModifyRules},
    {"DeleteRules", &COnvifVideoAnalytics::DeleteRules},
    {"GetSupportedAnalyticsModules", &COnvifVideoAnalytics::GetSupportedAnalyticsModules},
    {"GetAnalyticsModules", &COnvifVideoAnalytics::GetAnalyticsModules},
    {"CreateAnalyticsModules", &COnvifVideoAnalytics::CreateAnalyticsModules},
    {"ModifyAnalyticsModules", &COnvifVideoAnalytics::ModifyAnalyticsModules},
    {"DeleteAnalyticsModules", &COnvifVideoAnalytics::DeleteAnalyticsModules},
    {"GetServiceCapabilities", &COnvifVideoAnalytics::GetServiceCapabilities},
};

// A case-sensitive substring test, so that a type matches with or without its namespace prefix:
// "tt:TamperDetector" contains "TamperDetector".
bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The array at `path`, or an empty one.
const Json::Value& arrayAt(const Json::Value& root, std::string_view path) {
    // Static because the function returns a reference, which must outlive the call. An absent
    // member and one that is not an array both end up here, so callers can loop without a check
    // but cannot tell the two apart.
    static const Json::Value kNone(Json::arrayValue);
    const Json::Value* value = findMember(root, path);
    return value != nullptr && value->isArray() ? *value : kNone;
}

constexpr Field kConfigurationToken[] = {{"ConfigurationToken", "tan:ConfigurationToken", text}};

// The device sends these as XML attributes ("@"); the JSON names drop the "@" and look like plain
// members.
constexpr Field kCapabilities[] = {
    {"Capabilities/RuleSupport", "Capabilities/@RuleSupport", boolean, always},
    {"Capabilities/AnalyticsModuleSupport", "Capabilities/@AnalyticsModuleSupport", boolean, always},
    {"Capabilities/CellBasedSceneDescriptionSupported", "Capabilities/@CellBasedSceneDescriptionSupported", boolean,
     always},
};

// The item lists of rules and modules (tt:ItemList), as the reply writes them.
constexpr Field kNameAndType[] = {{"Name", "@Name"}, {"Type", "@Type"}};
constexpr Field kName[] = {{"Name", "@Name"}};
constexpr Field kSimpleItem[] = {{"Name", "@Name"}, {"Value", "@Value"}};
// Reading paths carry no prefix, while the writing tables further down spell out "tt:" for each
// element.
constexpr List kSimpleItems = {"Parameters/SimpleItem", "Parameters/SimpleItem", kSimpleItem};

constexpr Field kPoint[] = {{"x", "@x", real}, {"y", "@y", real}};
constexpr List kPolygon[] = {{"PolygonConfiguration/Polygon/Point", "PolygonConfiguration/Polygon/Point", kPoint}};

constexpr Field kTransformation[] = {
    {"Transformation/Translate/x", "Transformation/Translate/@x", real},
    {"Transformation/Translate/y", "Transformation/Translate/@y", real},
    {"Transformation/Scale/x", "Transformation/Scale/@x", real},
    {"Transformation/Scale/y", "Transformation/Scale/@y", real},
};

// The same translate and scale values as in kTransformation, one level deeper under CellLayout;
// only they are read as real, Columns and Rows name no kind.
constexpr Field kCellLayout[] = {
    {"CellLayout/Columns", "CellLayout/@Columns"},
    {"CellLayout/Rows", "CellLayout/@Rows"},
    {"CellLayout/Transformation/Translate/x", "CellLayout/Transformation/Translate/@x", real},
    {"CellLayout/Transformation/Translate/y", "CellLayout/Transformation/Translate/@y", real},
    {"CellLayout/Transformation/Scale/x", "CellLayout/Transformation/Scale/@x", real},
    {"CellLayout/Transformation/Scale/y", "CellLayout/Transformation/Scale/@y", real},
};

// An element item that a rule or module of a known type carries, and how its content is read.
struct ElementKind {
    const char* name;  // compared exactly
    std::span<const Field> fields;
    std::span<const List> lists;
};

constexpr ElementKind kTamperRuleElements[] = {{"Field", {}, kPolygon}};
// The order of the rows does not matter, since readElementItems compares an item's name with each
// of them.
constexpr ElementKind kTamperEngineElements[] = {{"Transform", kTransformation, {}}, {"Field", {}, kPolygon}};
constexpr ElementKind kCellEngineElements[] = {{"Layout", kCellLayout, {}}};

// The element items below `path`; none are read for a type that knows no kinds.
void readElementItems(COnvifExchange& exchange, std::span<const ElementKind> kinds, const std::string& path,
                      Json::Value& owner) {
    // Leaves before anything is counted, so for such a type not even the names of the element
    // items reach the output.
    if (kinds.empty())
        return;
    const std::string items = path + "/Parameters/ElementItem";
    const int count = exchange.reply().getCount(items.c_str());
    for (int k = 0; k < count; ++k) {
        // Indexes in these paths start at 0: the second item of the first rule is
        // "./Rule[0]/Parameters/ElementItem[1]".
        const std::string itemPath = items + "[" + std::to_string(k) + "]";
        Json::Value item(Json::objectValue);
        // The name has to be read first, because it decides which tables apply to the rest of the
        // item. An item with a name that no kind knows keeps just that name.
        exchange.read(kName, item, itemPath);
        const std::string name = readString(item, {"Name"});
        for (const ElementKind& kind : kinds) {
            if (name != kind.name)
                continue;
            exchange.read(kind.fields, item, itemPath);
            for (const List& list : kind.lists)
                exchange.read(list, item, itemPath);
        }
        // The item keeps the index it has in the reply. If item 1 of three yields nothing, the
        // array still has three entries with a null in the middle, which writeRule skips when the
        // rule is written back.
        if (!item.empty())
            owner["Parameters"]["ElementItem"][static_cast<Json::ArrayIndex>(k)] = std::move(item);
    }
}

// A type that holds both words counts as a cell motion rule and gets no kinds. So
// "tt:TamperDetector" has its polygon read, while "tt:CellMotionDetector" returns an empty span
// and keeps only its simple items.
std::span<const ElementKind> ruleElementKinds(std::string_view type) {
    if (contains(type, "TamperDetector") && !contains(type, "CellMotionDetector"))
        return kTamperRuleElements;
    return {};
}

// The tamper test comes first and wins if a type holds both words. "tt:CellMotionEngine" leads to
// the cell layout, and a type with neither word to an empty span.
std::span<const ElementKind> moduleElementKinds(std::string_view type) {
    if (contains(type, "TamperEngine"))
        return kTamperEngineElements;
    if (contains(type, "CellMotionEngine"))
        return kCellEngineElements;
    return {};
}

// Rules and modules share their form (tt:Config): a name, a type and the item lists.
void readConfigs(COnvifExchange& exchange, const char* element,
                 std::span<const ElementKind> (*kindsOf)(std::string_view), Json::Value& out) {
    // The path is relative to the element that receive selected, so this must run after a
    // receive() that selects the response; "./Rule" then counts the Rule elements directly below
    // it.
    const std::string elements = std::string("./") + element;
    const int count = exchange.reply().getCount(elements.c_str());
    for (int i = 0; i < count; ++i) {
        const std::string path = elements + "[" + std::to_string(i) + "]";
        Json::Value config(Json::objectValue);
        exchange.read(kNameAndType, config, path);
        exchange.read(kSimpleItems, config, path);
        // Type must already be in config, as it chooses the kinds. Were this read moved above
        // kNameAndType, the type would be empty and no element item would be read.
        readElementItems(exchange, kindsOf(readString(config, {"Type"})), path, config);
        // An entry without any content is left out, but the later ones keep their index. With no
        // entries at all, out gets no member named after the element, not an empty array.
        if (!config.empty())
            out[element][static_cast<Json::ArrayIndex>(i)] = std::move(config);
    }
}

// What the module descriptions say of their parameters and of the events they raise.
constexpr List kMessageParts[] = {
    {"Source/SimpleItemDescription", "Source/SimpleItemDescription", kNameAndType},
    {"Source/ElementItemDescription", "Source/ElementItemDescription", kNameAndType},
    {"Key/SimpleItemDescription", "Key/SimpleItemDescription", kNameAndType},
    {"Key/ElementItemDescription", "Key/ElementItemDescription", kNameAndType},
    {"Data/SimpleItemDescription", "Data/SimpleItemDescription", kNameAndType},
    {"Data/ElementItemDescription", "Data/ElementItemDescription", kNameAndType},
};
constexpr Field kMessage[] = {{"IsProperty", "@IsProperty"}, {"ParentTopic", "ParentTopic"}};
// Lists may hold lists: each Messages entry has its own two fields and then the description lists
// of kMessageParts, read relative to that entry.
constexpr List kModuleDescriptionParts[] = {
    {"Parameters/SimpleItemDescription", "Parameters/SimpleItemDescription", kNameAndType},
    {"Parameters/ElementItemDescription", "Parameters/ElementItemDescription", kNameAndType},
    {.json = "Messages", .xml = "Messages", .fields = kMessage, .lists = kMessageParts},
};
// Both names are empty, so the value is the list entry itself and not a member of it. This suits
// lists of plain strings, such as the schema locations here and the rule names in DeleteRules.
constexpr Field kItself[] = {{"", ""}};
constexpr List kSupportedModules[] = {
    {"SupportedAnalyticsModules/AnalyticsModuleContentSchemaLocation",
     "SupportedAnalyticsModules/AnalyticsModuleContentSchemaLocation", kItself},
    {.json = "SupportedAnalyticsModules/AnalyticsModuleDescription",
     .xml = "SupportedAnalyticsModules/AnalyticsModuleDescription",
     .fields = kName,
     .lists = kModuleDescriptionParts},
};

// Writing a rule.
constexpr Field kRuleAttributes[] = {{"Name", "@Name", text, nonEmpty}, {"Type", "@Type", text, nonEmpty}};
constexpr Field kSimpleItemAttributes[] = {{"Name", "@Name", text, nonEmpty}, {"Value", "@Value", text, nonEmpty}};
constexpr List kSimpleItemsOut = {"Parameters/SimpleItem", "tt:Parameters/tt:SimpleItem", kSimpleItemAttributes};
constexpr Field kElementItemName[] = {{"Name", "@Name", text, nonEmpty}};
constexpr Field kPointOut[] = {{"x", "@x", real}, {"y", "@y", real}};
constexpr List kPolygonOut = {"PolygonConfiguration/Polygon/Point", "tt:PolygonConfiguration/tt:Polygon/tt:Point",
                              kPointOut};

// Builds one Rule element at path: first the bare element, then its simple items, its element
// items and last its attributes. It returns false at the first failure and leaves the request
// partly built, so the caller has to give the exchange up.
bool writeRule(COnvifExchange& exchange, const Json::Value& rule, const std::string& path) {
    if (!rule.isObject() || exchange.request().setText(path.c_str(), nullptr) != 0 ||
        !exchange.write(kSimpleItemsOut, rule, path))
        return false;
    // Only a tamper detector's Field carries a polygon.
    const bool tamper = contains(readString(rule, {"Type"}), "TamperDetector");
    // Counts the items written, not the entries seen, so that the element indexes have no gaps.
    // From [null, A, B], A becomes ElementItem[0] and B ElementItem[1].
    int written = 0;
    for (const Json::Value& item : arrayAt(rule, "Parameters/ElementItem")) {
        if (item.isNull())
            continue;
        const std::string itemPath = path + "/tt:Parameters/tt:ElementItem[" + std::to_string(written++) + "]";
        // A null entry is skipped above, but any other entry that is not an object, such as a
        // string, fails the whole rule.
        if (!item.isObject() || exchange.request().setText(itemPath.c_str(), nullptr) != 0 ||
            !exchange.write(kElementItemName, item, itemPath))
            return false;
        // Here the name needs only to contain "Field", while readElementItems compares it exactly.
        // An item of another name, or of a rule that is not a tamper detector, goes out with its
        // name alone.
        if (tamper && contains(readString(item, {"Name"}), "Field") && !exchange.write(kPolygonOut, item, itemPath))
            return false;
    }
    return exchange.write(kRuleAttributes, rule, path);
}

}  // namespace

int COnvifVideoAnalytics::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifVideoAnalytics::GetServiceCapabilities(const Json::Value& in, Json::Value& out) {
    return perform(
        key(), NamespaceSet::analytics,
        {.request = "tan:GetServiceCapabilities", .out = kCapabilities, .failLine = "GetServiceCapabilities fail!\n"},
        in, out, __PRETTY_FUNCTION__);
}

int COnvifVideoAnalytics::GetSupportedRules(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::analytics,
                   {.request = "tan:GetSupportedRules",
                    .in = kConfigurationToken,
                    .failLine = "call GetSupportedRulesResponse fail!\n"},
                   in, out, __PRETTY_FUNCTION__);
}

// The reply is gathered in a local object and merged at the end, so that a failed exchange adds
// nothing to out.
int COnvifVideoAnalytics::GetRules(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::analytics, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tan:GetRules") || !exchange.write(kConfigurationToken, in) || !exchange.send())
        return exchange.fail();
    if (!exchange.receive())
        return exchange.fail("GetRulesResponse fail!\n");
    Json::Value result(Json::objectValue);
    readConfigs(exchange, "Rule", ruleElementKinds, result);
    mergeInto(out, result);
    return kCoreOk;
}

// The shared body of CreateRules and ModifyRules, which differ in the operation element and the
// failure line. The caller passes its own __PRETTY_FUNCTION__, since the one in here would name
// changeRules for both.
int COnvifVideoAnalytics::changeRules(const char* element, const char* failLine, const Json::Value& in,
                                      const char* function) {
    COnvifExchange exchange(key(), NamespaceSet::analytics, function);
    const Json::Value* rules = findMember(in, "Rule");
    // An absent or null "Rule" is accepted and the request goes out with the token alone; a single
    // object in place of an array is refused before anything is sent.
    if (!exchange.open(in, element) || !exchange.write(kConfigurationToken, in) ||
        (rules != nullptr && !rules->isNull() && !rules->isArray()))
        return exchange.fail();
    int written = 0;
    for (const Json::Value& rule : arrayAt(in, "Rule")) {
        // The counter moves only for entries that are not null, because && skips the call
        // otherwise: [null, R] sends R as "./tan:Rule[0]". One bad rule stops the whole request,
        // so no part of the array reaches the device.
        if (!rule.isNull() && !writeRule(exchange, rule, "./tan:Rule[" + std::to_string(written++) + "]"))
            return exchange.fail();
    }
    if (!exchange.send())
        return exchange.fail();
    // Nothing is read from this reply, so the response element need not be selected.
    if (!exchange.receive(false))
        return exchange.fail(failLine);
    return kCoreOk;
}

int COnvifVideoAnalytics::CreateRules(const Json::Value& in, Json::Value&) {
    return changeRules("tan:CreateRules", "call CreateRulesResponse fail!\n", in, __PRETTY_FUNCTION__);
}

int COnvifVideoAnalytics::ModifyRules(const Json::Value& in, Json::Value&) {
    return changeRules("tan:ModifyRules", "ModifyRules fail!\n", in, __PRETTY_FUNCTION__);
}

// "RuleName" is a list of plain strings, each sent as a tan:RuleName element of its own next to
// the configuration token.
int COnvifVideoAnalytics::DeleteRules(const Json::Value& in, Json::Value& out) {
    static constexpr List kRuleNames[] = {{"RuleName", "tan:RuleName", kItself}};
    return perform(key(), NamespaceSet::analytics,
                   {.request = "tan:DeleteRules",
                    .in = kConfigurationToken,
                    .inLists = kRuleNames,
                    .selectResponse = false,
                    .failLine = "DeleteRules fail!\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifVideoAnalytics::GetSupportedAnalyticsModules(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::analytics,
                   {.request = "tan:GetSupportedAnalyticsModules",
                    .in = kConfigurationToken,
                    .lists = kSupportedModules,
                    .failLine = "GetSupportedAnalyticsModules fail!\n"},
                   in, out, __PRETTY_FUNCTION__);
}

// Takes the same steps as GetRules, but with moduleElementKinds, so that transforms and cell
// layouts are read besides the polygons.
int COnvifVideoAnalytics::GetAnalyticsModules(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::analytics, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tan:GetAnalyticsModules") || !exchange.write(kConfigurationToken, in) || !exchange.send())
        return exchange.fail();
    if (!exchange.receive())
        return exchange.fail("GetAnalyticsModules fail!\n");
    Json::Value result(Json::objectValue);
    readConfigs(exchange, "AnalyticsModule", moduleElementKinds, result);
    mergeInto(out, result);
    return kCoreOk;
}

// This and the next two open no exchange and leave the output untouched; they give the rows in
// kOperations a method to point to.
int COnvifVideoAnalytics::CreateAnalyticsModules(const Json::Value&, Json::Value&) { return kCoreFailed; }

int COnvifVideoAnalytics::ModifyAnalyticsModules(const Json::Value&, Json::Value&) { return kCoreFailed; }

int COnvifVideoAnalytics::DeleteAnalyticsModules(const Json::Value&, Json::Value&) { return kCoreFailed; }

}  // namespace RPC::Onvif
