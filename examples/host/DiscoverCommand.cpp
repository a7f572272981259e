// discover: the devices on the local network, found by the library's discovery client.
#include "Commands.h"
#include "Output.h"

namespace xlhost {

void discoverCommand(const Words& args) {
    const Arguments a(args, {"--seconds"});
    if (a.words().size() > 1)
        throw UsageError("usage: discover [onvif|upnp|psia] [--seconds N]");
    if (!a.words().empty() && a.words()[0] != "onvif" && a.words()[0] != "upnp" && a.words()[0] != "psia")
        throw UsageError("discover searches with onvif, upnp or psia, not " + a.words()[0]);
    a.integer("--seconds", 5, 1, 3600);
    // No protocol library of this build registers the discovery client yet.
    throw Failure("discover: device discovery is not available in this build");
}

}  // namespace xlhost
