// Gives the GB/T 28181 configuration manager arbitrary tables, with our SIP server and a simulated device
// registered with it on the loopback interface: a command that the manager takes goes out as a MESSAGE, the
// device answers it and sends its Response, and the input ends once the server has answered that. The reads
// among the names are those that need no query, so that no input waits for the device. Input: see
// ConfigTables.h.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "ConfigTables.h"
#include "GbServer.h"
#include "LoopbackPeer.h"
#include "SimGbDevice.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/SipModule.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;

namespace {

constexpr const char* kDeviceId = "34020000001320000001";

constexpr const char* kTables[] = {"RecordMode",     "RecordMode[1]", "MotionDetect[1]",      "BlindDetect",
                                   "LossDetect[1]",  "Alarm[1]",      "ChannelAlarmReset[1]", "OutAlarmReset",
                                   "DeviceControl",  "Catalog[1]",    "DeviceStatus[1]",      "RemoteChanNum",
                                   "MotionDetect[7]"};

struct Server {
    // The server comes back on the same port when it restarts.
    uint16_t port = XlFuzz::freeUdpPort();
    size_t inputs = 0;
    std::unique_ptr<xlsim::SimGbDevice> device;
    TComPtr<Quelto::Component::IClient> client;
    TComPtr<IConfigManager> manager;
    std::chrono::steady_clock::time_point lastKeepalive;

    Server() {
        if (!XlFuzz::startGbServer(port))
            return;
        RPC::GB28181::CDeviceManage::instance()->setServerPort(port);

        xlsim::SimGbConfig config;
        config.deviceId = kDeviceId;
        config.serverIp = "127.0.0.1";
        config.serverPort = port;
        config.channels = {{"34020000001310000001", "north gate"}, {"34020000001310000002", "south gate"}};
        config.alarmInputs = {"34020000001340000001", "34020000001340000002"};
        device = std::make_unique<xlsim::SimGbDevice>(config);
        if (device->registerWith() != 200 || !keepalive())
            return;
        ServerInfo record;
        record.address = "127.0.0.1";
        record.port = 5060;
        record.deviceId = kDeviceId;
        record.socketType = 1;
        const ClassID gb("GB28181");
        client = Quelto::Component::createClient(gb, record);
        if (client.empty())
            return;
        // The catalog and the alarm inputs come after the registration and the first keepalive.
        for (int wait = 0; wait < 300 && !ready(); ++wait)
            std::this_thread::sleep_for(10ms);
        if (ready())
            manager = Quelto::Component::getComponentInstance<IConfigManager>(gb, ServerInfo::none);
    }

    static bool ready() {
        auto known = RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kDeviceId);
        return known && known->getChannelNum() == 2 && known->getAlarmNum() == 2;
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
        XlFuzz::setUpFailed("our GB/T 28181 server, the simulated device's registration or the configuration manager");
    XlFuzz::Input input(data, size);
    XlFuzz::TableCall call;
    if (!XlFuzz::tableCall(input, kTables, call))
        return 0;
    // A server transaction stays for half a minute after its answer (RFC 3261's timer J), and oSIP walks the
    // list of them for each new one: at thousands of inputs a second a restart now and then keeps inputs fast.
    if (++server.inputs % 2000 == 0)
        RPC::GB28181::CSipMoudle::instance()->stack().start();
    if (std::chrono::steady_clock::now() - server.lastKeepalive > 20s)
        server.keepalive();
    server.device->clearReceived();
    server.client.setAsCurrentUser();
    // A command taken is answered by the device and its Response by the server.
    if (XlFuzz::callManager(*server.manager, call) && call.write)
        server.device->waitForAnswers(1, 500ms);
    return 0;
}
