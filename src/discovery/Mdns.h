// Multicast DNS (RFC 6762) as the PSIA searcher speaks it: the PTR query for "_psia._tcp.local", and the
// reading of a response into the address and port of a PSIA device. Bytes in, values out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <json/json.h>

namespace RPC::Mdns {

inline constexpr const char* kGroup = "224.0.0.251";
inline constexpr uint16_t kPort = 5353;
inline constexpr const char* kService = "_psia._tcp.local";

// The 34-byte query: one question, PTR of the service, class IN with the unicast-response bit.
std::vector<uint8_t> psiaQuery();

struct Device {
    std::string address;  // dotted, from the last A record
    uint16_t port = 0;    // from the last SRV record; 0 without one
};

// A response that answers for the service and gives an address; nothing for anything else (a query, another
// service's response, a response without an A record, a malformed message).
std::optional<Device> readResponse(std::span<const uint8_t> datagram);

// The report of a device.
Json::Value report(const Device& device);

}  // namespace RPC::Mdns
