// --sip FILE: the settings table (a JSON object) of the SIP server that a SIP-based protocol runs towards its
// devices. The protocol of the device's class ID starts its server with it, and the run waits until the device
// has registered with that server; then its command runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// A number as the table may give it: a JSON integer or a string of digits.
std::optional<long> number(const Json::Value& value) {
    if (value.isIntegral())
        return value.asInt64();
    if (value.isString() && !value.asString().empty() && value.asString().size() < 10 &&
        std::all_of(value.asString().begin(), value.asString().end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::stol(value.asString());
    return std::nullopt;
}

std::string text(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

// What the library would refuse in the table, or what would keep its server from listening, as one message;
// empty when the server can start. The server does not say why it stays down, so the host checks first.
std::string whatIsWrong(const Json::Value& table, const std::string& classId) {
    std::vector<std::string> wrong;
    for (const char* key : {"ServerIP", "ServerID", "ServerPort", "AuthType", "AuthPassword"})
        if (!table.isMember(key))
            wrong.push_back(std::string("no \"") + key + "\"");
    in_addr ip{};
    if (table.isMember("ServerIP") && ::inet_pton(AF_INET, text(table["ServerIP"]).c_str(), &ip) != 1)
        wrong.emplace_back("\"ServerIP\" is no IPv4 address of this host");
    if (table.isMember("ServerID") && text(table["ServerID"]).empty())
        wrong.emplace_back("\"ServerID\" is empty");
    const std::optional<long> port = number(table["ServerPort"]);
    if (table.isMember("ServerPort") && (!port || *port < 1 || *port > 65535))
        wrong.emplace_back("\"ServerPort\" is no port from 1 to 65535");
    if (table.isMember("AuthType") && !number(table["AuthType"]))
        wrong.emplace_back("\"AuthType\" is no number");
    if (table.isMember("AuthPassword") && text(table["AuthPassword"]).empty())
        wrong.emplace_back("\"AuthPassword\" is empty, and no device could register");
    if (classId == "KZPL" && table.isMember("AuthRealm") && text(table["AuthRealm"]).empty())
        wrong.emplace_back("\"AuthRealm\" is empty");
    if (wrong.empty()) {
        // The port must be free on that address, as the server binds it.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(*port));
        address.sin_addr = ip;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            wrong.push_back("UDP " + text(table["ServerIP"]) + ":" + std::to_string(*port) +
                            " cannot be listened on (" + std::strerror(errno) + ")");
        if (fd >= 0)
            ::close(fd);
    }
    std::string message;
    for (const std::string& item : wrong)
        message += (message.empty() ? "" : ", ") + item;
    return message;
}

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
    if (const std::string wrong = whatIsWrong(table, target.classId); !wrong.empty())
        throw Failure("--sip: the settings in " + file + " cannot start the SIP server: " + wrong);
    protocol->start(table, target);

    catchInterrupts();
    auto client = Quelto::Component::createClient(Quelto::Component::ClassID(target.classId), target.info);
    if (client.empty())
        throw Failure("no protocol serves class ID " + target.classId);
    const auto deadline = std::chrono::steady_clock::now() + kRegisterWait;
    std::string refused;  // the last refused REGISTER, said once as it comes
    while (!client->login()) {
        if (const std::string last = lastRefusedRegister(); last != refused) {
            refused = last;
            printProgress("note: a REGISTER " + refused);
        }
        if (interrupted() || std::chrono::steady_clock::now() > deadline) {
            const std::string why = refused.empty() ? " (does it register with this server, at its ServerIP, "
                                                      "ServerPort and ServerID, with its AuthPassword?)"
                                                    : "; a REGISTER " + refused;
            if (interrupted())
                throw Failure("interrupted: the device at " + target.info.address + " has not registered" + why);
            throw Failure("the device at " + target.info.address + " did not register within " +
                          std::to_string(kRegisterWait.count()) + " s" + why);
        }
        pauseFor(kRegisterCheck);
    }
    client->logout();
}

}  // namespace xlhost
