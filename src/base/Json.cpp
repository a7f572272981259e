/*
 * Reads settings out of parsed JSON without letting a missing or unsuitable member throw. The
 * typed readers share one walk along a path of names and indexes, then check that the value
 * converts before they ask jsoncpp for it, and return the caller's fallback otherwise. Parsing and
 * printing for the log stand apart from them.
 */
#include "base/Json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>
#include <utility>

namespace RPC {

// The first null key ends the path: "a", "b", null, "c" asks only for a.b. A member whose value is
// null still counts as present, unlike in the typed readers.
bool isJsonMember(const Json::Value& value, const char* key1, const char* key2, const char* key3, const char* key4) {
    if (key1 == nullptr)
        return false;
    const Json::Value* current = &value;
    for (const char* key : {key1, key2, key3, key4}) {
        if (key == nullptr)
            break;
        // find may only be asked of an object or null; on other types jsoncpp raises an error.
        if (!current->isObject())
            return false;
        current = current->find(key, key + std::char_traits<char>::length(key));
        if (current == nullptr)
            return false;
    }
    return true;
}

const Json::Value* JsonKey::step(const Json::Value& value) const {
    if (m_isIndex) {
        // The range is checked on the signed index before the cast, since -1 would turn into a
        // huge unsigned one.
        if (!value.isArray() || m_index < 0 || m_index >= static_cast<long long>(value.size()))
            return nullptr;
        return &value[static_cast<Json::ArrayIndex>(m_index)];
    }
    if (!value.isObject())
        return nullptr;
    return value.find(m_name.data(), m_name.data() + m_name.size());
}

// An empty path yields `value` itself. The result points into `value`, so it lasts only as long as
// that stays unchanged.
const Json::Value* findJson(const Json::Value& value, JsonPath path) {
    const Json::Value* current = &value;
    for (const JsonKey& key : path) {
        current = key.step(*current);
        if (current == nullptr)
            return nullptr;
    }
    return current;
}

namespace {

// The member as `type` would read it, or nothing when jsoncpp's conversion would throw or invent a value.
const Json::Value* convertible(const Json::Value& value, JsonPath path, Json::ValueType type) {
    const Json::Value* found = findJson(value, path);
    // A null member reads as a missing one; jsoncpp would convert it to 0, false or an empty
    // string.
    if (found == nullptr || found->isNull() || !found->isConvertibleTo(type))
        return nullptr;
    return found;
}

}  // namespace

// A real within range is truncated, so 3.7 gives 3, while the string "5" gives the fallback.
int readInt(const Json::Value& value, JsonPath path, int fallback) {
    const Json::Value* found = convertible(value, path, Json::intValue);
    return found == nullptr ? fallback : found->asInt();
}

unsigned readUInt(const Json::Value& value, JsonPath path, unsigned fallback) {
    const Json::Value* found = convertible(value, path, Json::uintValue);
    return found == nullptr ? fallback : found->asUInt();
}

int64_t readInt64(const Json::Value& value, JsonPath path, int64_t fallback) {
    const Json::Value* found = findJson(value, path);
    if (found == nullptr)
        return fallback;
    if (found->isBool())
        return found->asBool() ? 1 : 0;
    // asInt64 truncates a real as asInt does, and throws outside the range.
    constexpr double kLimit = 9223372036854775808.0;
    // The limit is 2^63, which a double holds exactly. The lower bound is included because -2^63
    // is the smallest int64_t; the upper is not, because the largest is 2^63 - 1.
    if (found->isInt64() || (found->isDouble() && found->asDouble() >= -kLimit && found->asDouble() < kLimit))
        return found->asInt64();
    return fallback;
}

double readDouble(const Json::Value& value, JsonPath path, double fallback) {
    const Json::Value* found = convertible(value, path, Json::realValue);
    return found == nullptr ? fallback : found->asDouble();
}

bool readBool(const Json::Value& value, JsonPath path, bool fallback) {
    const Json::Value* found = convertible(value, path, Json::booleanValue);
    return found == nullptr ? fallback : found->asBool();
}

// Numbers and booleans convert too, so 5 reads as "5"; arrays and objects give the fallback.
std::string readString(const Json::Value& value, JsonPath path, std::string fallback) {
    const Json::Value* found = convertible(value, path, Json::stringValue);
    return found == nullptr ? std::move(fallback) : found->asString();
}

bool parseJson(std::string_view text, Json::Value& out) {
    out = Json::Value();
    // jsoncpp reports bad syntax by returning false but throws when the nesting is too deep; both
    // end in the same failure below.
    try {
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (reader->parse(text.data(), text.data() + text.size(), &out, &errors))
            return true;
    } catch (const std::exception&) {
    }
    // A failed parse may have filled part of `out`, so it is reset and the caller sees null.
    out = Json::Value();
    return false;
}

std::string settingsForLog(const Json::Value& table) {
    Json::Value copy = table;
    // isMember comes first because assigning through operator[] would add the member to a table
    // that has none, and isObject because isMember needs an object.
    if (copy.isObject() && copy.isMember("AuthPassword"))
        copy["AuthPassword"] = "***";
    return Json::StyledWriter().write(copy);
}

}  // namespace RPC
