#include "Protocols.h"

#include <strings.h>

#include "xenolink/Xenolink.h"

namespace xlhost {

namespace {

struct EntryPoint {
    const char* classId;  // the class ID of the protocol's client; empty for a table of brands
    int (*init)();        // the library's entry point that registers it
    // What the entry point answers when the listener for pushed events could not be had.
    int noListener;
};

// An answer that no entry point gives.
constexpr int kAlwaysListens = 1;

// One line per protocol. HIKVISION's own protocol is registered before the HTTP/RTSP brands, whose "HIKVISION"
// would otherwise answer first.
constexpr EntryPoint kEntryPoints[] = {
    {"Onvif", &initOnvifComponentLibrary, -1},
    {"HIKVISION", &initHikvisionComponentLibrary, kAlwaysListens},
    {"PSIA", &initPSIAComponentLibrary, kAlwaysListens},
    {"",
     +[] {
         initHttpRtspComponentLibrary();
         return 0;
     },
     kAlwaysListens},
};

int g_results[std::size(kEntryPoints)] = {};

}  // namespace

void registerProtocols() {
    for (std::size_t i = 0; i < std::size(kEntryPoints); ++i)
        g_results[i] = kEntryPoints[i].init();
}

std::string classIdOf(const std::string& scheme) {
    for (const EntryPoint& entry : kEntryPoints)
        if (*entry.classId != '\0' && ::strcasecmp(entry.classId, scheme.c_str()) == 0)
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
