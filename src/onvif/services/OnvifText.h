// Small text helpers of the ONVIF code: letter case and qualified XML names.
#pragma once

#include <string>
#include <string_view>

namespace RPC::Onvif {

// ASCII letters A to Z lowered; every other byte unchanged.
std::string toLower(std::string_view text);

// Lower case with a leading letter raised: the PTZ move states "IDLE" and "MOVING" read "Idle" and "Moving".
std::string capitalize(std::string_view text);

enum class NamePart { prefix, local };

// A qualified name split at its first ":": the prefix (empty without a colon) or the local name (the whole
// name without a colon).
std::string splitPrefixedName(std::string_view qualifiedName, NamePart part);

}  // namespace RPC::Onvif
