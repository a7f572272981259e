// Gives the ONVIF configuration manager arbitrary tables against the simulated ONVIF camera on the loopback
// interface, so that each table goes the whole way: read and checked, turned into SOAP requests, sent, and the
// camera's answers read. The manager has read every table once before the first input, as a host does before
// it writes, and the camera goes back to that state before each input. Input: see ConfigTables.h.
#include <cstddef>
#include <cstdint>

#include "ConfigTables.h"
#include "SimOnvifDevice.h"
#include "onvif/components/OnvifComponentLibrary.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"

using Quelto::Component::ClassID;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;

namespace {

constexpr const char* kTables[] = {"Encode",     "Image",        "VideoWidget",      "ChannelTitle",
                                   "VideoCover", "MotionDetect", "Network",          "Base",
                                   "Capability", "Profiles",     "RemoteChnProfiles"};

struct Camera {
    xlsim::SimOnvifDevice device{
        {.address = "127.0.0.1", .port = 0, .user = "admin", .password = "secret", .channels = 2}};
    TComPtr<Quelto::Component::IClient> client;
    TComPtr<IConfigManager> manager;
    xlsim::DeviceState initial;

    Camera() {
        RPC::Onvif::initComponentLibrary();
        if (!device.start())
            return;
        ServerInfo info;
        info.address = "127.0.0.1";
        info.port = device.port();
        info.userName = "admin";
        info.password = "secret";
        const ClassID onvif("Onvif");
        client = Quelto::Component::createClient(onvif, info);
        if (client.empty() || !client->login())
            return;
        manager = Quelto::Component::getComponentInstance<IConfigManager>(onvif, ServerInfo::none);
        if (manager.empty())
            return;
        for (const int channel : {0, 1}) {
            for (const char* name :
                 {"Profiles", "Encode", "Image", "VideoWidget", "ChannelTitle", "VideoCover", "MotionDetect"}) {
                Json::Value table(Json::objectValue);
                table["RemoteChannel"] = channel;
                manager->getConfig(name, table);
            }
        }
        initial = device.state();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Camera camera;
    if (camera.manager.empty())
        XlFuzz::setUpFailed("the simulated ONVIF camera, our login or its configuration manager");
    XlFuzz::Input input(data, size);
    XlFuzz::TableCall call;
    if (!XlFuzz::tableCall(input, kTables, call))
        return 0;
    camera.device.edit([](xlsim::DeviceState& state) { state = camera.initial; });
    camera.device.clearRequests();
    camera.client.setAsCurrentUser();
    XlFuzz::callManager(*camera.manager, call);
    return 0;
}
