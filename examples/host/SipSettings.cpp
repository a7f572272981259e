// --sip FILE: the settings table of our GB/T 28181 SIP server, a JSON object with "ServerIP", "ServerID",
// "ServerPort", "AuthType" and "AuthPassword". The server starts with it, and the run waits until the device
// (gb28181://[DEVICE_ID@]ADDRESS) has registered and reported its channels; then its command runs.
#include <strings.h>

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

}  // namespace

void applySipSettings(const std::string& file, Target& target) {
    std::ifstream in(file);
    if (!in)
        throw Failure("cannot read " + file);
    Json::Value table;
    std::string errors;
    // The table holds the devices' password: it is never printed, not even in part.
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &table, &errors) || !table.isObject())
        throw Failure("--sip: " + file + " holds no settings table");
    if (::strcasecmp(target.classId.c_str(), "GB28181") != 0)
        throw Failure("--sip: class ID " + target.classId + " takes no SIP server settings");
    target.classId = "GB28181";
    // The user part of the address names the device by its ID; without it the address alone does.
    target.info.deviceId = target.info.userName;

    initGB28181ComponentLibrary(table);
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
