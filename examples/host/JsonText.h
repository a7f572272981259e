// The text of the host's results: JSON as the library's writer lays it out, with each real number in the shortest
// form that reads back as the same value (0.1, where the writer's fixed 17 digits give 0.10000000000000001).
#pragma once

#include <string>

#include <json/json.h>

namespace xlhost {

// `value` as JSON, each level indented by `indentation` ("" for one line).
std::string jsonText(const Json::Value& value, const char* indentation);

}  // namespace xlhost
