// Sends each input as a UDP datagram to our GB/T 28181 SIP server, from a simulated device registered with it,
// so that it takes the way of a real one: oSIP's parse and the transaction layer on the server's loop, then the
// server's handlers on its workers (REGISTER, MESSAGE with its MANSCDP body), or the stack's own answers to the
// rest and to stray responses. No dialog is open, so requests inside one and answers to our INVITEs meet only the
// stack. The device's keepalive after the input, which the server handles after everything earlier from the same
// address, ends the input; a device that the input unregistered registers again. The stack starts afresh for each
// input, so that no input passes for another's retransmission.
// Input: a choice byte (bit 0: the datagram is sent twice, as a retransmission), then the datagram.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "GbServer.h"
#include "LoopbackPeer.h"
#include "SimGbDevice.h"
#include "gb28181/signalling/SipModule.h"

using namespace std::chrono_literals;

namespace {

struct Server {
    // The server comes back on the same port after each restart.
    uint16_t port = XlFuzz::freeUdpPort();
    std::unique_ptr<xlsim::SimGbDevice> device;

    Server() {
        if (!XlFuzz::startGbServer(port))
            return;
        xlsim::SimGbConfig config;
        config.serverIp = "127.0.0.1";
        config.serverPort = port;
        config.channels = {{"34020000001310000001", "north gate"}};
        config.alarmInputs = {"34020000001340000001"};
        device = std::make_unique<xlsim::SimGbDevice>(config);
        if (device->registerWith() != 200)
            device.reset();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server server;
    if (!server.device)
        XlFuzz::setUpFailed("our GB/T 28181 server or the simulated device's registration");
    XlFuzz::Input input(data, size);
    const bool twice = input.byte() & 1;
    const std::string datagram(input.restText());
    if (datagram.empty())
        return 0;
    if (!RPC::GB28181::CSipMoudle::instance()->stack().start())
        return 0;
    server.device->clearReceived();
    for (int round = twice ? 2 : 1; round > 0; --round)
        server.device->sendRaw(datagram, "127.0.0.1", server.port);
    if (server.device->keepalive(1s) != 200 && server.device->registerWith() == 200)
        server.device->keepalive(1s);
    return 0;
}
