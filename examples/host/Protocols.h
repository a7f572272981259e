// The protocols this host registers with the library, and how a device address names one of them.
#pragma once

#include <string>

namespace xlhost {

// Calls every protocol's entry point, in the order of the table in Protocols.cpp (when two protocols serve one
// class ID, the one registered first answers). Call once, before any client is made.
void registerProtocols();

// The class ID that the scheme of a device address names: a known class ID in the library's own spelling when
// the scheme matches it in any letter case ("axis" gives "AXIS"), else the scheme as written.
std::string classIdOf(const std::string& scheme);

// Every class ID that the library serves to this host, for messages: "Onvif, HIKVISION, PSIA, ...".
std::string knownClassIds();

// False when the entry point that serves `classId` could not start the listener for pushed events (another
// program holds its port): such a device cannot deliver events to this host.
bool eventsCanArrive(const std::string& classId);

}  // namespace xlhost
