// Small readers of the JSON that the framework passes around. A member holding "" counts as empty here, as
// it does for the host, although jsoncpp's empty() says otherwise.
#pragma once

#include <json/value.h>

#include <string>

#include "base/Json.h"

namespace RPC::Onvif {

// Null, "", [] or {}.
inline bool isBlank(const Json::Value& value) {
    return value.isNull() || (value.isString() && value.asString().empty()) ||
           ((value.isArray() || value.isObject()) && value.empty());
}

// The member, or null when `value` is no object or lacks it; never creates anything.
inline const Json::Value& member(const Json::Value& value, const char* key) {
    static const Json::Value kNull;
    const Json::Value* found = findJson(value, {key});
    return found == nullptr ? kNull : *found;
}

// The member as text (numbers and booleans give theirs), or "" when missing or not a scalar.
inline std::string jsonText(const Json::Value& value, const char* key) { return readString(value, {key}); }

}  // namespace RPC::Onvif
