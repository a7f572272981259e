// What the readers and the writer of the PSIA configuration tables share: safe walks into the host's tables,
// whose shape the host decides, and the channel a table names.
#pragma once

#include <json/value.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

namespace RPC::PSIA::Tables {

using Step = std::variant<const char*, int>;

// The node at the steps, created where missing; null when a step meets a value of another kind (a member in a
// value that is not an object, an index in one that is not an array), which is left as it was.
Json::Value* make(Json::Value& root, std::initializer_list<Step> steps);

// The host's "RemoteChannel" at `holder`: a non-negative whole number; nothing when absent, null or anything
// else.
std::optional<unsigned> remoteChannel(const Json::Value* holder);

// "/PSIA/Streaming/channels/<id>" with `tail`; empty for an identifier that cannot go into a path.
std::string streamingChannelPath(const std::string& id, const char* tail = "");

}  // namespace RPC::PSIA::Tables
