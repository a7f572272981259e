// --sip FILE: the settings table of the SIP server role that the SIP-based protocols take towards their
// devices.
#include <fstream>

#include "Commands.h"
#include "Output.h"

namespace xlhost {

void applySipSettings(const std::string& file) {
    if (!std::ifstream(file))
        throw Failure("cannot read " + file);
    // No protocol library of this build takes a SIP server's settings yet.
    throw Failure("--sip: SIP server settings are not available in this build");
}

}  // namespace xlhost
