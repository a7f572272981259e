// The namespaces that ONVIF requests and replies are written in, one set per service, and the profile tokens
// that known makers use when a device will not list its profiles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "soap/Namespaces.h"

namespace RPC::Onvif {

using Quelto::SOAPFramework::NamespaceTable;

enum class NamespaceSet {
    full,
    device,
    events,
    imaging,
    media,
    ptz,
    deviceIO,
    analytics,
    recording,
    search,
    replay,
};

// The prefixes and URIs of a service; a prefix stands for the same URI in every set.
const NamespaceTable& namespaces(NamespaceSet set);

struct MakerProfileTokens {
    std::string main;  // the main stream's profile token
    std::string sub;   // the sub stream's
};

// The profile tokens of a maker as its devices report it in "Manufacturer", compared exactly; nothing (and a
// line in the log) for a maker that the table does not know.
std::optional<MakerProfileTokens> makerProfileTokens(std::string_view manufacturer);

}  // namespace RPC::Onvif
