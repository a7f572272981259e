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

// The class IDs of the protocols whose servers a --sip table starts, and those of the HTTP/RTSP brands, which the
// library registers under the brands' names.
constexpr const char* kOtherClassIds[] = {
    "GB28181", "KZPL",
    // clang-format off
    "ACTi", "ADT", "Airlive", "Airpop", "Aphd", "Arecont", "AXIS", "Baokang", "Basler", "BellEncoder", "Bosch",
    "Canon", "CPKNC", "CPRNC", "Dynacolor", "General", "IMatek", "JVC", "LG", "Panasonic", "Patro", "PrivateEH",
    "Samsung", "SANYO", "Shany", "Shepherd", "Sony", "Watchnet", "Xunmei", "Xvision", "XWRJ", "Yaan", "YOKO",
    // clang-format on
};

int g_results[std::size(kEntryPoints)] = {};

template <class Visit>
void forEachClassId(Visit visit) {
    for (const EntryPoint& entry : kEntryPoints)
        if (*entry.classId != '\0')
            visit(entry.classId);
    for (const char* classId : kOtherClassIds)
        visit(classId);
}

}  // namespace

void registerProtocols() {
    for (std::size_t i = 0; i < std::size(kEntryPoints); ++i)
        g_results[i] = kEntryPoints[i].init();
}

std::string classIdOf(const std::string& scheme) {
    std::string found = scheme;
    forEachClassId([&](const char* classId) {
        if (::strcasecmp(classId, scheme.c_str()) == 0)
            found = classId;
    });
    return found;
}

std::string knownClassIds() {
    std::string list;
    forEachClassId([&](const char* classId) { list += (list.empty() ? "" : ", ") + std::string(classId); });
    return list;
}

bool eventsCanArrive(const std::string& classId) {
    for (std::size_t i = 0; i < std::size(kEntryPoints); ++i)
        if (classId == kEntryPoints[i].classId)
            return g_results[i] != kEntryPoints[i].noListener;
    return true;
}

}  // namespace xlhost
