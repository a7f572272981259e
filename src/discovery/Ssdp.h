// SSDP and UPnP device descriptions as the UPnP searcher reads them: the M-SEARCH it multicasts, the LOCATION
// of an answer or an announcement, and the report made from a device description. Bytes in, values out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <json/json.h>

#include "platform/http/Url.h"

namespace RPC::Ssdp {

// How long a device may wait before it answers an M-SEARCH, in seconds (UPnP Device Architecture, 1.3.2).
inline constexpr int kMx = 5;
// The M-SEARCH for root devices, padded with zero bytes to 512.
std::string mSearchDatagram();

struct Message {
    bool okReply = false;  // an "HTTP/1.1 200" answer, as a search answer must be
    std::string location;  // the LOCATION header's value, trimmed; empty when there is none
};
// Reads a datagram as an HTTP message head; nothing when it is none.
std::optional<Message> readMessage(std::string_view datagram);

// The host part of a LOCATION: the text after "http://" up to its ":" or else its "/"; empty without either.
std::string locationHost(std::string_view location);

// Where the description of a LOCATION is fetched from: plain HTTP to a dotted IPv4 address. Nothing for any
// other LOCATION, and for one with a blank or a control character, which would go into the request as it stands.
std::optional<Quelto::Webtrel::Url> descriptionUrl(std::string_view location);

// Whether the LOCATION may be fetched for a datagram from `sender` (host byte order): false only where the
// fetch would reach this machine's own loopback, or 0.0.0.0, for a sender that is not on the loopback, so that
// a datagram from the network cannot make the library ask its own machine's local services for a path of the
// sender's choice. The address judged is the one the fetch connects to, however the LOCATION spells it.
bool mayFetch(std::string_view location, uint32_t sender);

// The largest description the searcher reads.
inline constexpr size_t kLargestDescription = 16383;

enum class DescriptionOutcome { report, noDevice, unparsable };
struct Description {
    DescriptionOutcome outcome = DescriptionOutcome::unparsable;
    Json::Value report;
};
// The report of a description fetched from `host`.
Description readDescription(std::string_view body, const std::string& host);

// The brand keys that the adapters know a few makers by.
void mapManufacturer(std::string& manufacturer, const std::string& friendlyName, std::string& modelName,
                     const std::string& modelNumber);

}  // namespace RPC::Ssdp
