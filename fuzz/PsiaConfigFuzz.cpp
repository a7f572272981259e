// Gives the PSIA configuration manager arbitrary tables against the simulated PSIA device on the loopback
// interface (Digest login, XML resources): a write goes the whole way, from the host's table through the stored
// streaming channel documents to the PUT and the device's status answer. A write starts from what the last read
// stored, so the manager reads "Encode" and "Capability" before the first input, and the device and that read
// go back to how they were after every input that changed either. Input: see ConfigTables.h.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ConfigTables.h"
#include "SimPsiaDevice.h"
#include "psia/PSIAComponentLibrary.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"

using Quelto::Component::ClassID;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;

namespace {

constexpr const char* kTables[] = {"Encode", "Base", "ALL", "Capability", "VideoWidget", "MotionDetect"};

struct Device {
    xlsim::SimPsiaDevice device{xlsim::PsiaDeviceOptions{.address = "127.0.0.1"}};
    std::vector<xlsim::PsiaStreamingChannel> initial = device.channels();
    TComPtr<Quelto::Component::IClient> client;
    TComPtr<IConfigManager> manager;

    Device() {
        RPC::PSIA::initComponentLibrary();
        ServerInfo info;
        info.address = device.address();
        info.port = device.port();
        info.userName = "admin";
        info.password = "12345";
        info.loginMode = 1;
        const ClassID psia("PSIA");
        client = Quelto::Component::createClient(psia, info);
        if (client.empty() || !client->login())
            return;
        manager = Quelto::Component::getComponentInstance<IConfigManager>(psia, ServerInfo::none);
        if (!manager.empty() && !read())
            manager = {};
    }

    // What a write starts from.
    bool read() {
        Json::Value encode;
        encode["RemoteChannel"] = 0;
        Json::Value capability;
        capability[0]["RemoteChannel"] = 0;
        return manager->getConfig("Encode", encode) && manager->getConfig("Capability", capability);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Device device;
    if (device.manager.empty())
        XlFuzz::setUpFailed("the simulated PSIA device, our login or its configuration manager");
    XlFuzz::Input input(data, size);
    XlFuzz::TableCall call;
    if (!XlFuzz::tableCall(input, kTables, call))
        return 0;
    device.client.setAsCurrentUser();
    XlFuzz::callManager(*device.manager, call);
    device.device.clearRequests();
    // A read stores the host's table beside the device's documents; a write, even one refused halfway, may
    // have changed the device.
    const bool stored = !call.write && (call.name == "Encode" || call.name == "Capability");
    if (stored || device.device.channels() != device.initial) {
        device.device.setChannels(device.initial);
        device.read();
        device.device.clearRequests();
    }
    return 0;
}
