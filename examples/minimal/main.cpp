// The shortest host: log in to an ONVIF camera and print who made it.
#include <cstdio>
#include <cstdlib>

#include "xenolink/IClient.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/Xenolink.h"

using namespace Quelto;

// Exits with 2 for wrong arguments, 1 when the login or the read fails, and 0 by running off the
// end of main.
int main(int argc, char** argv) {
    // The comma operator drops fprintf's count and returns the 2 after it.
    if (argc != 3)
        return std::fprintf(stderr, "usage: %s ADDRESS USER (password in XENOLINK_PASSWORD)\n", argv[0]), 2;
    initOnvifComponentLibrary();

    Component::ServerInfo camera;
    camera.address = argv[1];
    camera.port = 80;
    camera.userName = argv[2];
    // getenv gives null for an unset variable, which a std::string must not be assigned; the
    // password is then empty.
    camera.password = std::getenv("XENOLINK_PASSWORD") ? std::getenv("XENOLINK_PASSWORD") : "";

    const Component::ClassID onvif("Onvif");
    auto client = Component::createClient(onvif, camera);
    if (client.empty() || !client->login())
        return std::fprintf(stderr, "cannot log in to %s\n", argv[1]), 1;

    auto config = Component::getComponentInstance<Manager::IConfigManager>(onvif, Component::ServerInfo::none);
    Json::Value base;
    // The empty test must come first, since it keeps the call from going through an empty pointer.
    if (config.empty() || !config->getConfig("Base", base))
        return std::fprintf(stderr, "cannot read the device information\n"), 1;
    std::printf("%s %s\n", base["Manufacturer"].asCString(), base["Model"].asCString());
}
