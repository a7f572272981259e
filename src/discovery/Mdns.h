// Multicast DNS (RFC 6762) as the PSIA searcher speaks it: the PTR query for "_psia._tcp.local", and the
// reading of a response into the address and port of a PSIA device. Bytes in, values out.
#pragma once

#include <cstdint>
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
    std::string address;  // dotted, from the A record of the instance's host
    uint16_t port = 0;    // from the instance's SRV record
};

// The devices that a response describes whole: each instance of the service (named by its PTR, or by an SRV
// record of its own) whose SRV record and whose host's A record the response carries (RFC 6763, 4 and 5).
// Records of other services and other hosts, which responders mix into one message, are not looked at; a
// query, a response without such an instance or a malformed message gives none.
std::vector<Device> readResponse(std::span<const uint8_t> datagram);

// The report of a device.
Json::Value report(const Device& device);

}  // namespace RPC::Mdns
