// The protocols this host registers with the library, and how a device address names one of them.
#pragma once

#include <string>

namespace xlhost {

// Calls every protocol's entry point, in the order of the table in Protocols.cpp (when two protocols serve one
// class ID, the one registered first answers). Call once, before any client is made.
void registerProtocols();

// The class ID that the scheme of a device address names: the registered protocol's own spelling when the
// scheme matches one in any letter case ("onvif" gives "Onvif"), else the scheme as written, for the brands
// and protocols that a protocol library serves under names of their own.
std::string classIdOf(const std::string& scheme);

// False when the entry point that serves `classId` could not start the listener for pushed events (another
// program holds its port): such a device cannot deliver events to this host.
bool eventsCanArrive(const std::string& classId);

}  // namespace xlhost
