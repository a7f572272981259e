// --sip FILE: the settings table (a JSON object) of the SIP server that a SIP-based protocol runs towards its
// devices. The protocol of the device's class ID starts its server with it, and the run waits until the device
// has registered with that server; then its command runs.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include <json/json.h>

#include "Commands.h"
#include "Interrupt.h"
#include "Output.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"
#include "xenolink/Xenolink.h"

namespace xlhost {

namespace {

constexpr auto kRegisterWait = std::chrono::seconds(120);
constexpr auto kRegisterCheck = std::chrono::milliseconds(200);

// One line per protocol that takes a SIP server's settings.
struct SipProtocol {
    const char* classId;
    void (*start)(const Json::Value& settings, Target& target);
};

constexpr SipProtocol kSipProtocols[] = {
    // "ServerIP", "ServerID", "ServerPort", "AuthType" and "AuthPassword"; the device,
    // gb28181://[DEVICE_ID@]ADDRESS, counts as registered once it has also reported its channels.
    {"GB28181",
     +[](const Json::Value& settings, Target& target) {
         // The user part of the address names the device by its ID; without it the address alone does.
         target.info.deviceId = target.info.userName;
         initGB28181ComponentLibrary(settings);
     }},
    // The same and "AuthRealm"; the device, kzpl://ADDRESS, counts as registered once it has also sent a
    // keepalive.
    {"KZPL", +[](const Json::Value& settings, Target&) { initKZPLComponentLibrary(&settings); }},
};

}  // namespace

bool needsSipServer(const std::string& classId) {
    return std::any_of(std::begin(kSipProtocols), std::end(kSipProtocols),
                       [&](const SipProtocol& p) { return ::strcasecmp(p.classId, classId.c_str()) == 0; });
}

void applySipSettings(const std::string& file, Target& target) {
    std::ifstream in(file);
    if (!in)
        throw Failure("cannot read " + file);
    Json::Value table;
    std::string errors;
    // The table holds the devices' password: it is never printed, not even in part.
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &table, &errors) || !table.isObject())
        throw Failure("--sip: " + file + " holds no settings table");
    const SipProtocol* protocol = nullptr;
    for (const SipProtocol& candidate : kSipProtocols)
        if (::strcasecmp(candidate.classId, target.classId.c_str()) == 0)
            protocol = &candidate;
    if (protocol == nullptr)
        throw Failure("--sip: class ID " + target.classId + " takes no SIP server settings");
    target.classId = protocol->classId;
    protocol->start(table, target);

    catchInterrupts();
    auto client = Quelto::Component::createClient(Quelto::Component::ClassID(target.classId), target.info);
    if (client.empty())
        throw Failure("no protocol serves class ID " + target.classId);
    const auto deadline = std::chrono::steady_clock::now() + kRegisterWait;
    while (!client->login()) {
        if (interrupted() || std::chrono::steady_clock::now() > deadline)
            throw Failure("the device at " + target.info.address + " did not register");
        pauseFor(kRegisterCheck);
    }
    client->logout();
}

}  // namespace xlhost
