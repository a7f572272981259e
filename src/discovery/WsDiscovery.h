// WS-Discovery (April 2005) as the ONVIF searcher speaks it: the Probe it multicasts, and the reading of the
// messages it receives into device reports. Bytes in, values out: no socket, clock or thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <json/json.h>

namespace RPC::WsDiscovery {

inline constexpr const char* kNamespace = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
inline constexpr const char* kWellKnownTarget = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";

// The Probe for network video transmitters, with the MessageID "uuid:" + `uuid`.
std::string probeMessage(const std::string& uuid);

enum class Outcome {
    report,      // `report` holds the device
    ignored,     // a message that reports nothing: a Bye, a ResolveMatches, someone's Probe, no header
    unparsable,  // no XML document
    noScopes,    // a Hello or a ProbeMatch without scopes
};

struct Reading {
    Outcome outcome = Outcome::ignored;
    Json::Value report;
};

// A message that came in on the multicast group: a Hello becomes a report, everything else is ignored.
Reading readAnnouncement(std::string_view datagram);
// An answer to our own Probe, sent by `sender` (dotted IPv4): a ResolveMatches is ignored, anything else is read
// as ProbeMatches and its first ProbeMatch becomes a report.
Reading readAnswer(std::string_view datagram, const std::string& sender);

// The keys that the device's scope list gives every report: maker and model from its name and hardware scopes.
void parseScopes(std::string_view scopes, Json::Value& report);
// The port of the device service that XAddrs names: the number between the first "http://" host's ":" and
// "/onvif"; 80 where it names none.
int portFromXAddrs(std::string_view xaddrs);
// The host of the first "http://" address in the text: up to its ":", else its "/", else the end. Empty when
// there is none or when it has `limit` characters or more.
std::string extractHost(std::string_view text, size_t limit = 16);

}  // namespace RPC::WsDiscovery
