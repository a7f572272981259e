// Reading the JSON tables that the host and the caches pass around, without ever throwing: jsoncpp's own
// accessors throw on a value of the wrong kind, and a table from a host or a device may hold anything.
#pragma once

#include <json/value.h>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace RPC {

// True when value[key1]...[keyN] exists, every step but the last being an object; the first null key ends the
// path. Nothing is created in `value`.
bool isJsonMember(const Json::Value& value, const char* key1, const char* key2 = nullptr, const char* key3 = nullptr,
                  const char* key4 = nullptr);

// One step of a path into a JSON value: a member name or an array index.
class JsonKey {
public:
    JsonKey(const char* name) : m_name(name == nullptr ? std::string_view() : name), m_isIndex(false) {}
    JsonKey(std::string_view name) : m_name(name), m_isIndex(false) {}
    JsonKey(const std::string& name) : m_name(name), m_isIndex(false) {}
    template <std::integral T>
    JsonKey(T index) : m_index(static_cast<long long>(index)), m_isIndex(true) {}

    // The member or element this step names, or null when `value` holds none.
    const Json::Value* step(const Json::Value& value) const;

private:
    std::string_view m_name;
    long long m_index = 0;
    bool m_isIndex;
};

using JsonPath = std::initializer_list<JsonKey>;

// The value at `path` ({"Encode", 0, "MainFormat"}), or null when a step is missing or of the wrong kind.
const Json::Value* findJson(const Json::Value& value, JsonPath path);

// The value at `path` converted as jsoncpp converts it; `fallback` when it is missing, null, of a kind that
// does not convert, or out of the type's range. Text is never read as a number.
int readInt(const Json::Value& value, JsonPath path, int fallback = 0);
unsigned readUInt(const Json::Value& value, JsonPath path, unsigned fallback = 0);
int64_t readInt64(const Json::Value& value, JsonPath path, int64_t fallback = 0);
double readDouble(const Json::Value& value, JsonPath path, double fallback = 0);
bool readBool(const Json::Value& value, JsonPath path, bool fallback = false);
// Numbers and booleans give their text; objects and arrays give `fallback`.
std::string readString(const Json::Value& value, JsonPath path, std::string fallback = {});

// Parses JSON text; false, with `out` null, on any error (too deep a nesting included).
bool parseJson(std::string_view text, Json::Value& out);

// A settings table as a log line may show it, laid out by jsoncpp's styled writer: the value of its
// "AuthPassword" member reads "***", as secrets do in logged URLs and requests.
std::string settingsForLog(const Json::Value& table);

}  // namespace RPC
