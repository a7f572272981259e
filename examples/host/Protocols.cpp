#include "Protocols.h"

#include <strings.h>

#include "xenolink/Xenolink.h"

namespace xlhost {

namespace {

struct EntryPoint {
    const char* classId;  // the class ID of the protocol's client
    int (*init)();        // the library's entry point that registers it
    // What the entry point answers when the listener for pushed events could not be had.
    int noListener;
};

// One line per protocol.
constexpr EntryPoint kEntryPoints[] = {
    {"Onvif", &initOnvifComponentLibrary, -1},
};

int g_results[std::size(kEntryPoints)] = {};

}  // namespace

void registerProtocols() {
    for (std::size_t i = 0; i < std::size(kEntryPoints); ++i)
        g_results[i] = kEntryPoints[i].init();
}

std::string classIdOf(const std::string& scheme) {
    for (const EntryPoint& entry : kEntryPoints)
        if (::strcasecmp(entry.classId, scheme.c_str()) == 0)
            return entry.classId;
    return scheme;
}

bool eventsCanArrive(const std::string& classId) {
    for (std::size_t i = 0; i < std::size(kEntryPoints); ++i)
        if (classId == kEntryPoints[i].classId)
            return g_results[i] != kEntryPoints[i].noListener;
    return true;
}

}  // namespace xlhost
