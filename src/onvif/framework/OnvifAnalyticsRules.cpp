/*
 * Translates between the host's grid and polygon tables and the camera's analytics rules. Both
 * entry points first take the configuration token from the channel's profile, then fetch the rule
 * list and the cell layout, because an active-cell map can be read or built only for a known
 * layout. Reading decodes the map into host rows and may create a default rule; writing runs the
 * same steps backwards and sends a single rule. Nothing is remembered between calls: rule names
 * that the host should hand back travel in its own tables.
 */
#include "onvif/framework/OnvifAnalyticsRules.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/Log.h"
#include "onvif/framework/OnvifCellMap.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"

namespace RPC::Onvif {

namespace {

constexpr const char* kAnalyticsService = "AnalyticsService";
constexpr const char* kVideoAnalytics = "VideoAnalytics";
// This and the next word are looked for inside a rule's Type and the host's RuleType, so they
// carry no namespace prefix; with one, a camera that uses another prefix would not match.
constexpr const char* kCellMotion = "CellMotionDetector";
constexpr const char* kTamper = "TamperDetector";

// Beyond this a rule list is not believed.
constexpr Json::ArrayIndex kMaxRules = 16;

bool analytics(const ServerInfo& device, Json::Value& in, Json::Value& out, const char* operation) {
    return commonOpList(device, in, out, kAnalyticsService, kVideoAnalytics, operation);
}

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// The tables are indexed by name later on, and jsoncpp raises an error when that is done to a
// value that is neither an object nor null, so both entry points test this first.
bool isTableOrNull(const Json::Value& value) { return value.isObject() || value.isNull(); }

// Anything that is not an object is replaced by an empty one, so the indexing below cannot fail;
// an absent key comes back as a new null member.
Json::Value& objectMember(Json::Value& value, const char* key) {
    if (!value.isObject())
        value = Json::Value(Json::objectValue);
    return value[key];
}

// The result refers into `reply`, which must outlive it and must not be reassigned while it is in
// use. A missing or malformed list gives the shared empty array, so callers can loop and ask for
// the size without a test.
const Json::Value& rulesOf(const Json::Value& reply) {
    static const Json::Value kNone(Json::arrayValue);
    const Json::Value& rules = member(reply, "Rule");
    return rules.isArray() ? rules : kNone;
}

// The token of the analytics configuration of the channel's main profile, or of its extra profile.
std::optional<std::string> analyticsConfiguration(const ServerInfo& device, const Json::Value& in) {
    // The first stream type with a token wins. An empty token only moves on to the next type,
    // whereas a failed profile read ends the search.
    for (const char* streamType : {"Main", "Extra"}) {
        Json::Value profile(Json::objectValue);
        profile["streamType"] = streamType;
        if (const Json::Value& channel = member(in, "RemoteChannel"); !channel.isNull())
            profile["RemoteChannel"] = channel;
        if (!COnvifInfoCenter::instance().getProfile(device, profile)) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return std::nullopt;
        }
        const std::string token = readString(profile, {"VideoAnalyticsConfiguration", "token"});
        if (!token.empty())
            return token;
    }
    XL_LOG(kLogWarning, "getProfile for Analytics fail! The RPC may not support VideoAnalytics!\n");
    XL_LOG(kLogError, "[ERRLN]\n");
    return std::nullopt;
}

// The leading decimal number, as atoi reads it.
int leadingNumber(const std::string& text) {
    // Text without a leading number gives 0, and so does a number outside 0 to 100000: "22" gives
    // 22, "-3" and "200000" give 0.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value < 0 || value > 100000 ? 0 : static_cast<int>(value);
}

// The camera's cell layout, from the first analytics module that gives one; 22 x 18 when none does.
CellLayout cellLayout(const ServerInfo& device, const std::string& token, const char* failLine) {
    CellLayout layout;
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    request["ConfigurationToken"] = token;
    if (!analytics(device, request, reply, "GetAnalyticsModules")) {
        // Not fatal: `layout` keeps its default size and the caller goes on with it.
        XL_LOG(kLogError, "%s", failLine);
    } else {
        bool found = false;
        for (const Json::Value& module : member(reply, "AnalyticsModule")) {
            const Json::Value* items = findJson(module, {"Parameters", "ElementItem"});
            if (found || items == nullptr || !items->isArray())
                continue;
            for (const Json::Value& item : *items) {
                // The presence of Columns marks an item as the layout. Once one is taken, `found`
                // makes the remaining items and modules pass unread.
                if (found || findJson(item, {"CellLayout", "Columns"}) == nullptr)
                    continue;
                layout.rows = leadingNumber(readString(item, {"CellLayout", "Rows"}));
                layout.columns = leadingNumber(readString(item, {"CellLayout", "Columns"}));
                found = true;
            }
        }
    }
    XL_LOG(kLogInfo, "getRules getRowSize=%d getColumnSize=%d!\n", layout.rows, layout.columns);
    return layout;
}

// Positions in the camera's rule list; an empty one means that the camera has no rule of that
// kind.
struct FoundRules {
    std::optional<Json::ArrayIndex> cellMotion, tamper;
};

// The first rule of each kind is kept. Types are compared by substring, so "tt:CellMotionDetector"
// and "CellMotionDetector" both count as cell motion.
FoundRules findRules(const Json::Value& rules) {
    FoundRules found;
    for (Json::ArrayIndex k = 0; k < rules.size(); ++k) {
        const Json::Value& type = member(rules[k], "Type");
        if (!type.isString())
            continue;
        if (contains(type.asString(), kCellMotion)) {
            if (!found.cellMotion)
                found.cellMotion = k;
        } else if (contains(type.asString(), kTamper) && !found.tamper) {
            found.tamper = k;
        }
    }
    return found;
}

// The name that the host remembers, when one of the camera's rules of that kind bears it; else the rule found.
// A name remembered from another channel, or from no read at all, must not address a rule.
std::string ruleName(const Json::Value& rules, const char* kind, const Json::Value& remembered,
                     Json::ArrayIndex found) {
    if (remembered.isString() && !remembered.asString().empty())
        for (const Json::Value& rule : rules)
            if (contains(jsonText(rule, "Type"), kind) && jsonText(rule, "Name") == remembered.asString())
                return remembered.asString();
    // `found` must be a valid index, as findRules gives it. With "A" remembered and cell-motion
    // rules "B" and "C" on the camera, found in that order, the answer is "B".
    return jsonText(rules[found], "Name");
}

Json::Value simpleItem(const char* name, const std::string& value) {
    Json::Value item(Json::objectValue);
    item["Name"] = name;
    item["Value"] = value;
    return item;
}

// What a camera without a cell-motion rule is given: no active cell.
Json::Value defaultCellMotionRule() {
    Json::Value rule(Json::objectValue);
    rule["Name"] = "tt:CellMotionDetector";
    rule["Type"] = "tt:CellMotionDetector";
    Json::Value& items = rule["Parameters"]["SimpleItem"];
    items.append(simpleItem("MinCount", "5"));
    items.append(simpleItem("AlarmOffDelay", "1000"));
    items.append(simpleItem("AlarmOnDelay", "1000"));
    items.append(simpleItem("ActiveCells", "zwA="));
    return rule;
}

// The host grid of one cell-motion rule into `out`; false for a map that cannot be read.
bool readActiveCells(const Json::Value& rule, CellLayout layout, Json::Value& out) {
    const CCellMapCodec codec;
    const Json::Value* items = findJson(rule, {"Parameters", "SimpleItem"});
    // A rule without items is no error: `out` stays as it is and the read goes on.
    if (items == nullptr || !items->isArray())
        return true;
    for (const Json::Value& item : *items) {
        if (!contains(jsonText(item, "Name"), "ActiveCells"))
            continue;
        const Json::Value& value = member(item, "Value");
        // An ActiveCells item without a value fails the read, while a value that is no text is
        // merely passed over.
        if (value.isNull()) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        if (!value.isString())
            continue;
        XL_LOG(kLogInfo, "simpleItemValue[%s]\n", value.asCString());
        // The layout may hold whatever numbers the camera sent, 0 included, so it is tested before
        // the map is decoded against it.
        if (!cellMapSize(layout)) {
            XL_LOG(kLogError, "cell layout %dx%d cannot be read\n", layout.columns, layout.rows);
            return false;
        }
        const Bytes packed = codec.decodeBase64(value.asString());
        const Bytes map = codec.unpackBits(packed.data(), packed.size());
        const std::optional<HostGrid> grid = cellMapToGrid(map, layout);
        if (!grid) {
            XL_LOG(kLogError, "unpackResult.size[%d]\n", static_cast<int>(map.size()));
            return false;
        }
        Json::Value rows(Json::arrayValue);
        for (uint32_t row : *grid)
            rows.append(row);
        // Only Rows is replaced; other members of these two tables stay. Rows from a later item or
        // rule overwrite earlier ones.
        objectMember(objectMember(out, "MotionDetect"), "Region")["Rows"] = std::move(rows);
    }
    return true;
}

// The host grid of a request; nothing for a table of the wrong shape.
std::optional<HostGrid> requestedGrid(const Json::Value& in, CellLayout layout) {
    HostGrid grid{};
    const Json::Value* rows = findJson(in, {"MotionDetect", "Region", "Rows"});
    // Absent rows are not refused: they give the all-zero grid, which asks for no active cell.
    if (rows == nullptr || rows->isNull())
        return grid;
    if (!rows->isArray())
        return std::nullopt;
    // The large layout reads the first 18 rows and lets the rest go, as cameras of that layout expect.
    if (rows->size() > static_cast<Json::ArrayIndex>(kHostGridRows) && !(layout.columns == 60 && layout.rows == 33))
        return std::nullopt;
    // Rows that the request leaves out stay 0. The mask drops bits beyond the host's columns; a
    // row given as -1 turns into all ones and so into a row with every column set.
    for (int r = 0; r < kHostGridRows && r < static_cast<int>(rows->size()); ++r)
        grid[r] = static_cast<uint32_t>(readInt64((*rows)[r], {}, 0)) & ((1u << kHostGridColumns) - 1);
    return grid;
}

}  // namespace

// Each step that fails ends the call. By then `in` may already have gained its ConfigurationToken,
// but `out` is written only at the very end.
bool getRules(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    if (!isTableOrNull(in) || !isTableOrNull(out)) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    const std::optional<std::string> token = analyticsConfiguration(device, in);
    if (!token)
        return false;
    in["ConfigurationToken"] = *token;
    // An absent RuleType differs from an empty one: without the member the grid is read, while a
    // text that does not name cell motion, the empty one included, skips it.
    const std::optional<std::string> ruleType =
        in.isMember("RuleType") ? std::optional<std::string>(jsonText(in, "RuleType")) : std::nullopt;

    Json::Value reply(Json::objectValue);
    if (!analytics(device, in, reply, "GetRules")) {
        XL_LOG(kLogError, "++++++++getRules fail!\n");
        return false;
    }
    const CellLayout layout = cellLayout(device, *token, "++++++++AnalyticsModulesInfo fail!\n");
    // Tested before anything is created, so an oversized list never leads to a write to the
    // camera.
    if (rulesOf(reply).size() > kMaxRules)
        return false;

    if (!findRules(rulesOf(reply)).cellMotion) {
        Json::Value create(Json::objectValue), created(Json::objectValue);
        create["ConfigurationToken"] = *token;
        // The new rule takes the index after the existing ones: with two rules it lands at 2, and
        // slots 0 and 1 of the request stay null.
        create["Rule"][rulesOf(reply).size()] = defaultCellMotionRule();
        if (!analytics(device, create, created, "CreateRules"))
            return false;
        // The list is fetched anew so that the host sees what the camera really stored. Assigning
        // `reply` invalidates references into it, which is why `rules` is bound only afterwards.
        Json::Value again(Json::objectValue);
        again["ConfigurationToken"] = *token;
        reply = Json::Value(Json::objectValue);
        if (!analytics(device, again, reply, "GetRules"))
            return false;
    }
    const Json::Value& rules = rulesOf(reply);
    // The list can be empty here only if the camera does not report the rule just created.
    if (rules.empty() || rules.size() > kMaxRules)
        return false;

    // What the host sees is built apart and goes into its table only when the whole read succeeded.
    Json::Value result(Json::objectValue);
    for (const std::string& name : reply.getMemberNames())
        result[name] = reply[name];
    // The tamper rule's name is reported whatever RuleType asks for.
    if (const FoundRules found = findRules(rules); found.tamper) {
        const Json::Value& name = member(rules[*found.tamper], "Name");
        if (name.isString())
            result["TamperDetectorRuleName"] = name;
    }
    for (const Json::Value& rule : rules) {
        const Json::Value& type = member(rule, "Type");
        const Json::Value& name = member(rule, "Name");
        if (!type.isString() || !name.isString() || !contains(type.asString(), kCellMotion))
            continue;
        // Stored before the RuleType test, so a read for tamper also learns this name. With
        // several cell-motion rules the last one's name remains.
        result["MotionDetectRuleName"] = name;
        if (ruleType && !contains(*ruleType, kCellMotion))
            continue;
        if (!readActiveCells(rule, layout, result))
            return false;
    }
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    // Merged by top-level name: members of `out` that the result lacks are kept.
    for (const std::string& name : result.getMemberNames())
        out[name] = result[name];
    return true;
}

// The camera's rules are read first, because the outgoing rule must bear a name and an index taken
// from them. `in` doubles as the request and keeps what is added to it, such as ConfigurationToken
// and Rule, after the call.
bool modifyRules(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    if (!isTableOrNull(in) || !isTableOrNull(out)) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    const std::optional<std::string> token = analyticsConfiguration(device, in);
    if (!token)
        return false;
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    request["ConfigurationToken"] = *token;
    if (!analytics(device, request, reply, "GetRules")) {
        XL_LOG(kLogWarning, "getRules failed!\n");
        return false;
    }
    const CellLayout layout = cellLayout(device, *token, "++++++++ModifyRules AnalyticsModulesInfo fail!\n");
    const Json::Value& rules = rulesOf(reply);
    const FoundRules found = findRules(rules);

    in["ConfigurationToken"] = *token;
    const std::string ruleType = jsonText(in, "RuleType");
    Json::Value rule(Json::objectValue);
    Json::ArrayIndex index = 0;
    if (contains(ruleType, kCellMotion) && found.cellMotion) {
        const std::optional<HostGrid> grid = requestedGrid(in, layout);
        if (!grid) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        const std::optional<Bytes> map = gridToCellMap(*grid, layout);
        if (!map) {
            XL_LOG(kLogError, "cell layout %dx%d cannot be written\n", layout.columns, layout.rows);
            return false;
        }
        const CCellMapCodec codec;
        // Packing comes first and base64 last, since the value travels as text; readActiveCells
        // undoes the two in the opposite order.
        const Bytes packed = codec.packBits(map->data(), map->size());
        const std::string cells = codec.encodeBase64(packed.data(), packed.size(), false);
        XL_LOG(kLogInfo, " outPut::[%s]\n", cells.c_str());
        in["AlarmRegionValue"] = cells;

        index = *found.cellMotion;
        rule["Name"] = ruleName(rules, kCellMotion, member(in, "MotionDetectRuleName"), index);
        rule["Type"] = "tt:CellMotionDetector";
        Json::Value& items = rule["Parameters"]["SimpleItem"];
        // The rule is built whole rather than patched from the one read, so the count and both
        // delays go out with these fixed values, whatever the camera held.
        items.append(simpleItem("MinCount", "4"));
        items.append(simpleItem("AlarmOnDelay", "1000"));
        items.append(simpleItem("AlarmOffDelay", "1000"));
        items.append(simpleItem("ActiveCells", cells));
    } else if (contains(ruleType, kTamper) && found.tamper) {
        index = *found.tamper;
        rule["Name"] = ruleName(rules, kTamper, member(in, "TamperDetectorRuleName"), index);
        rule["Type"] = "tt:TamperDetector";
        Json::Value& field = rule["Parameters"]["ElementItem"][0];
        field["Name"] = "Field";
        Json::Value& points = field["PolygonConfiguration"]["Polygon"]["Point"];
        // Made an array at once, so that a request without points carries an empty list instead of
        // null.
        points = Json::Value(Json::arrayValue);
        const Json::Value& given = member(in, "Point");
        // A Point that is no array adds nothing. Coordinates are copied as given, without
        // conversion or range test, and a missing one does not stop the loop.
        for (Json::ArrayIndex p = 0; given.isArray() && p < given.size(); ++p) {
            Json::Value point(Json::objectValue);
            point["x"] = member(given[p], "x");
            point["y"] = member(given[p], "y");
            points[p] = std::move(point);
        }
    } else {
        // A ModifyRules without a rule changes nothing, yet a camera may still answer it with success.
        XL_LOG(kLogError, "no %s rule to modify\n", ruleType.c_str());
        return false;
    }
    // Only this rule goes out: any rules that the host's table still carries from a read stay unsent.
    in["Rule"] = Json::Value(Json::arrayValue);
    // The rule keeps its place in the camera's list: for index 2 the array has three slots, of
    // which 0 and 1 are null.
    in["Rule"][index] = std::move(rule);

    if (!analytics(device, in, out, "ModifyRules")) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    return true;
}

}  // namespace RPC::Onvif
