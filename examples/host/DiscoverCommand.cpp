// discover: the devices on the local network, found by the library's discovery client. Each report is printed
// as it arrives, one JSON line each.
#include <atomic>
#include <chrono>
#include <string>

#include "Commands.h"
#include "Interrupt.h"
#include "Output.h"
#include "xenolink/Component.h"
#include "xenolink/IDeviceDiscovery.h"
#include "xenolink/Xenolink.h"

namespace xlhost {

namespace {

using Quelto::NetApp::IDeviceDiscovery;

// SSDP devices may wait five seconds before they answer, the library collects their answers for six and then
// fetches each one's description: by default the host waits for all of that.
constexpr int kDefaultSeconds = 8;
constexpr int kMaxSeconds = 24 * 3600;

std::atomic<int> g_reports{0};

void printReport(const Json::Value& report) {
    ++g_reports;
    printLine(report);
}

}  // namespace

void discoverCommand(const Words& args) {
    const Arguments a(args, {"--seconds"});
    if (a.words().size() > 1)
        throw UsageError("usage: discover [onvif|upnp|psia] [--seconds N]");
    const std::string protocol = a.words().empty() ? "" : a.words()[0];
    if (!protocol.empty() && protocol != "onvif" && protocol != "upnp" && protocol != "psia")
        throw UsageError("discover searches with onvif, upnp or psia, not " + protocol);
    const int seconds = a.integer("--seconds", kDefaultSeconds, 0, kMaxSeconds);

    initDeviceDiscoveryComponentLibrary();
    Quelto::Component::IClient* owner = nullptr;
    auto* factory = Quelto::Component::getComponentFactory<IDeviceDiscovery::IFactory>(
        Quelto::Component::ClassID("RPCDeviceDiscoveryClient"), Quelto::Component::ServerInfo::none, owner);
    IDeviceDiscovery* discovery = factory != nullptr ? factory->instance(protocol.c_str()) : nullptr;
    if (discovery == nullptr)
        throw Failure("discover: the library offers no discovery client");

    const IDeviceDiscovery::ReportProc proc(&printReport);
    catchInterrupts();
    discovery->attach(proc, 0);
    // start opens the listeners of SSDP and WS-Discovery; only a probe asks the PSIA devices.
    discovery->start(seconds);
    discovery->probe(Json::Value(Json::objectValue), seconds);
    pauseFor(seconds == 0 ? std::chrono::hours(24 * 365) : std::chrono::seconds(seconds));
    discovery->stop();
    discovery->detach(proc);
    if (g_reports == 0)
        printProgress("discover: no device answered" + std::string(protocol.empty() ? "" : " by " + protocol) +
                      (seconds > 0 ? " within " + std::to_string(seconds) + " s" : std::string()));
}

}  // namespace xlhost
