// Gives the KZPL configuration manager arbitrary tables, with our KZPL SIP server and a simulated platform device
// registered and kept alive on the loopback interface. The manager writes nothing and reads only the ID that
// the device registered with, from the server's record of it. Input: see ConfigTables.h.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ConfigTables.h"
#include "SimKzplDevice.h"
#include "kzpl/KZPLComponentLibrary.h"
#include "kzpl/KZPLProtocolService.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;

namespace {

constexpr const char* kPassword = "platform-secret";
constexpr const char* kTables[] = {"deviceID", "Encode", "Base"};

struct Server {
    std::unique_ptr<xlsim::SimKzplDevice> device;
    TComPtr<Quelto::Component::IClient> client;
    TComPtr<IConfigManager> manager;
    std::chrono::steady_clock::time_point lastKeepalive;

    Server() {
        Json::Value settings;
        settings["ServerIP"] = "127.0.0.1";
        settings["ServerID"] = "31011500002000000001";
        settings["ServerPort"] = 0;
        settings["AuthType"] = 1;
        settings["AuthPassword"] = kPassword;
        const uint16_t port = RPC::KZPL::initComponentLibrary(settings)->sipPort();
        if (port == 0)
            return;
        xlsim::SimKzplConfig config;
        config.serverPort = port;
        config.password = kPassword;
        device = std::make_unique<xlsim::SimKzplDevice>(config);
        ServerInfo record;
        record.address = config.localIp;
        record.port = 5060;
        const ClassID kzpl("KZPL");
        client = Quelto::Component::createClient(kzpl, record);
        if (client.empty() || device->registerWith() != 200 || !keepalive())
            return;
        manager = Quelto::Component::getComponentInstance<IConfigManager>(kzpl, ServerInfo::none);
    }

    // Keeps the device online over a long run.
    bool keepalive() {
        lastKeepalive = std::chrono::steady_clock::now();
        return device->keepalive() == 200;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server server;
    if (server.manager.empty())
        XlFuzz::setUpFailed("our KZPL server, the simulated device's registration or the configuration manager");
    XlFuzz::Input input(data, size);
    XlFuzz::TableCall call;
    if (!XlFuzz::tableCall(input, kTables, call))
        return 0;
    if (std::chrono::steady_clock::now() - server.lastKeepalive > 20s)
        server.keepalive();
    server.client.setAsCurrentUser();
    XlFuzz::callManager(*server.manager, call);
    return 0;
}
