// Discovery as a host reaches it: the factory's one client, its protocol selection, and each searcher finding
// two hundred simulated devices that answer at random moments, with rubbish among their answers.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DiscoveryDevices.h"
#include "support/FailedEntry.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IDeviceDiscovery.h"
#include "xenolink/Time.h"
#include "xenolink/Xenolink.h"

namespace {

using namespace std::chrono_literals;
using Quelto::NetApp::IDeviceDiscovery;
using xlsim::discovery::deviceAddress;

constexpr int kDevices = 200;

IDeviceDiscovery* discovery(const char* protocol) {
    initDeviceDiscoveryComponentLibrary();
    Quelto::Component::IClient* owner = nullptr;
    auto* factory = Quelto::Component::getComponentFactory<IDeviceDiscovery::IFactory>(
        Quelto::Component::ClassID("RPCDeviceDiscoveryClient"), Quelto::Component::ServerInfo::none, owner);
    return factory != nullptr ? factory->instance(protocol) : nullptr;
}

// A host's report procedure, keeping every report by the key that tells its devices apart.
class Host {
public:
    explicit Host(std::string key) : m_key(std::move(key)) {}

    IDeviceDiscovery::ReportProc proc() { return {&Host::onReport, this}; }

    size_t distinct() const {
        std::lock_guard lock(m_mutex);
        return m_reports.size();
    }
    size_t total() const {
        std::lock_guard lock(m_mutex);
        return m_total;
    }
    size_t count(const std::string& key) const {
        std::lock_guard lock(m_mutex);
        const auto found = m_counts.find(key);
        return found != m_counts.end() ? found->second : 0;
    }
    std::map<std::string, Json::Value> reports() const {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    bool waitFor(size_t distinctReports, std::chrono::milliseconds timeout) const {
        return xltest::waitFor([&] { return distinct() >= distinctReports; }, timeout);
    }

private:
    void onReport(const Json::Value& report) {
        std::lock_guard lock(m_mutex);
        ++m_total;
        m_reports[report[m_key].asString()] = report;
        ++m_counts[report[m_key].asString()];
    }

    const std::string m_key;
    mutable std::mutex m_mutex;
    std::map<std::string, Json::Value> m_reports;
    std::map<std::string, size_t> m_counts;
    size_t m_total = 0;
};

// The client lives until the process ends and its searchers may report at any time: what it was given to call
// must live as long.
Host& keep(std::unique_ptr<Host> host) {
    static std::vector<std::unique_ptr<Host>>* const hosts = new std::vector<std::unique_ptr<Host>>;
    hosts->push_back(std::move(host));
    return *hosts->back();
}

xlsim::discovery::Options crowd(std::chrono::milliseconds within) {
    return {.devices = kDevices, .answerWithin = within, .rubbish = true};
}

TEST(Discovery, OneClientForTheProcessWhateverTheHostReleases) {
    IDeviceDiscovery* first = discovery("upnp");
    ASSERT_NE(first, nullptr);
    first->addRef();
    first->release();
    EXPECT_EQ(discovery(""), first);
    EXPECT_EQ(discovery(nullptr), first);
    EXPECT_EQ(first->getVersion().name, "RPCDeviceDiscoveryClient");
    EXPECT_FALSE(first->reserved(0, 0, 0));
    EXPECT_TRUE(first->configure(0, 0, 0, Json::Value(Json::objectValue)));  // the WS-Discovery searcher's answer
}

TEST(Discovery, ANullProtocolMakesAClientThatDoesNothing) {
    IDeviceDiscovery* client = discovery(nullptr);
    ASSERT_NE(client, nullptr);
    Host& host = keep(std::make_unique<Host>("Uuid"));
    EXPECT_TRUE(client->attach(host.proc(), 0));
    EXPECT_TRUE(client->attach(host.proc(), -1));  // the client answers true whatever its searchers say
    EXPECT_TRUE(client->start(1));
    EXPECT_TRUE(client->probe(Json::Value(Json::arrayValue), 1));
    EXPECT_TRUE(client->stop());
    EXPECT_TRUE(client->detach(host.proc()));
    EXPECT_FALSE(client->reserved(0, 0, 0));
    EXPECT_FALSE(client->configure(0, 0, 0, Json::Value(Json::objectValue)));
}

// The client's entries that cannot get their memory answer false once, and the same call made again works.
TEST(Discovery, AnEntryThatCannotGetItsMemoryAnswersFalseOnceAndTheNextCallWorks) {
    IDeviceDiscovery* client = discovery(nullptr);
    ASSERT_NE(client, nullptr);
    Host& host = keep(std::make_unique<Host>("Uuid"));
    xltest::expectFailsOnceWithoutMemory("CDeviceDiscoveryClient::attach",
                                         [&] { return client->attach(host.proc(), 0); });
    xltest::expectFailsOnceWithoutMemory("CDeviceDiscoveryClient::probe",
                                         [&] { return client->probe(Json::Value(Json::objectValue), 1); });
    xltest::expectFailsOnceWithoutMemory("CDeviceDiscoveryClient::detach", [&] { return client->detach(host.proc()); });
}

TEST(Discovery, WsDiscoveryFindsEveryDeviceAmongRubbish) {
    XL_REQUIRE_OWN_NETWORK();
    // The devices hold the WS-Discovery port too, as a system's own daemon would: the searcher shares it.
    xlsim::discovery::WsdDevices devices(crowd(1500ms));
    ASSERT_TRUE(devices.start());
    IDeviceDiscovery* client = discovery("onvif");
    Host& host = keep(std::make_unique<Host>("Uuid"));
    ASSERT_TRUE(client->attach(host.proc(), 0));
    ASSERT_TRUE(client->start(30));

    ASSERT_TRUE(host.waitFor(kDevices, 10s)) << host.distinct() << " of " << kDevices << " devices reported";
    EXPECT_EQ(host.total(), size_t{kDevices});  // one report each; the rubbish gave none
    const std::map<std::string, Json::Value> reports = host.reports();
    for (int i = 0; i < kDevices; ++i) {
        const auto found = reports.find(xlsim::discovery::WsdDevices::endpoint(i));
        ASSERT_NE(found, reports.end()) << "device " << i;
        const Json::Value& r = found->second;
        EXPECT_EQ(r["Address"].asString(), deviceAddress(i));
        EXPECT_EQ(r["Port"].asInt(), 8000 + i);
        EXPECT_EQ(r["HostName"].asString(), xlsim::discovery::WsdDevices::model(i));
        EXPECT_EQ(r["Manufacturer"].asString(), "Acme");
    }

    // A Hello is reported from the listener, once: a second start keeps the one listener it has.
    EXPECT_TRUE(client->start(1));
    devices.hello(7);
    const std::string helloKey = xlsim::discovery::WsdDevices::endpoint(7).substr(4);  // without "urn:"
    ASSERT_TRUE(xltest::waitFor([&] { return host.count(helloKey) == 1; }, 5s));
    const Json::Value hello = host.reports().at(helloKey);
    EXPECT_EQ(hello["IPv4Address"]["IPAddress"].asString(), deviceAddress(7));
    EXPECT_EQ(hello["Port"].asInt(), 8007);
    EXPECT_EQ(hello["HostName"].asString(), xlsim::discovery::WsdDevices::model(7));
    EXPECT_FALSE(xltest::waitFor([&] { return host.count(helloKey) > 1; }, 1s));
}

TEST(Discovery, WsDiscoveryProbesAfterStopAndWithTheDeviceFilter) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::discovery::WsdDevices devices({.devices = 20, .answerWithin = 300ms});
    ASSERT_TRUE(devices.start());
    IDeviceDiscovery* client = discovery("onvif");
    Host& host = keep(std::make_unique<Host>("Uuid"));
    // With a window the filter applies: only the two devices asked for reach the host.
    ASSERT_TRUE(client->attach(host.proc(), 60000));
    Json::Value request(Json::objectValue);
    request["device"].append(xlsim::discovery::WsdDevices::endpoint(3));
    request["device"].append(xlsim::discovery::WsdDevices::endpoint(11));
    ASSERT_TRUE(client->probe(request, 1));
    EXPECT_TRUE(client->start(1));
    EXPECT_TRUE(client->stop());
    const int heard = devices.requests();

    ASSERT_TRUE(xltest::waitFor(
        [&] {
            client->probe(request, 1);
            return devices.requests() > heard;
        },
        5s));
    ASSERT_TRUE(host.waitFor(2, 5s));
    EXPECT_FALSE(host.waitFor(3, 1s));
    EXPECT_EQ(
        host.count(xlsim::discovery::WsdDevices::endpoint(3)) + host.count(xlsim::discovery::WsdDevices::endpoint(11)),
        host.total());
}

TEST(Discovery, WsDiscoveryProbesEverySixSecondsWhileStartedAndWhenAskedMeanwhile) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::discovery::WsdDevices devices({.devices = 5, .answerWithin = 100ms});
    ASSERT_TRUE(devices.start());
    IDeviceDiscovery* client = discovery("onvif");
    Host& host = keep(std::make_unique<Host>("Uuid"));
    ASSERT_TRUE(client->attach(host.proc(), 0));
    ASSERT_TRUE(client->start(1));
    ASSERT_TRUE(xltest::waitFor([&] { return devices.requests() == 1; }));
    // A host's probe goes out while the answers to the last one are still being collected.
    ASSERT_TRUE(xltest::waitFor(
        [&] {
            client->probe(Json::Value(Json::objectValue), 1);
            return xltest::waitFor([&] { return devices.requests() >= 2; }, 100ms);
        },
        1s));
    ASSERT_TRUE(host.waitFor(5, 5s));
    const auto probesAfter = [&](int seen) { return xltest::waitFor([&] { return devices.requests() > seen; }, 1s); };
    const int probed = devices.requests();
    EXPECT_FALSE(probesAfter(probed));

    Quelto::Bascor::Testing::advanceClock(6000);
    ASSERT_TRUE(probesAfter(probed));
    EXPECT_TRUE(client->stop());
    Quelto::Bascor::Testing::advanceClock(6000);
    EXPECT_FALSE(probesAfter(probed + 1));
}

TEST(Discovery, SsdpFindsEveryDeviceAmongRubbishAndSilentAddresses) {
    XL_REQUIRE_OWN_NETWORK();
    // Devices answer within the whole MX; two rubbish answers name an address that never replies.
    xlsim::discovery::SsdpDevices devices(crowd(5000ms));
    ASSERT_TRUE(devices.start());
    IDeviceDiscovery* client = discovery("upnp");
    Host& host = keep(std::make_unique<Host>("Uuid"));
    ASSERT_TRUE(client->attach(host.proc(), 0));
    ASSERT_TRUE(client->start(1));

    ASSERT_TRUE(host.waitFor(kDevices, 15s)) << host.distinct() << " of " << kDevices << " devices reported";
    EXPECT_EQ(host.total(), size_t{kDevices});
    const std::map<std::string, Json::Value> reports = host.reports();
    for (int i = 0; i < kDevices; ++i) {
        const auto found = reports.find(xlsim::discovery::SsdpDevices::uuid(i));
        ASSERT_NE(found, reports.end()) << "device " << i;
        EXPECT_EQ(found->second["IPv4Address"].asString(), deviceAddress(i));
        EXPECT_EQ(found->second["Manufacture"].asString(), xlsim::discovery::SsdpDevices::maker(i));
        EXPECT_EQ(found->second["Port"].asUInt(), 80u);
    }

    // A second start probes again and keeps the one listener, which fetches and reports an announcement once.
    EXPECT_TRUE(client->start(1));
    ASSERT_TRUE(xltest::waitFor([&] { return host.total() == 2 * size_t{kDevices}; }, 15s));
    const std::string announced = xlsim::discovery::SsdpDevices::uuid(42);
    devices.announce(42);
    ASSERT_TRUE(xltest::waitFor([&] { return host.count(announced) == 3; }, 5s));
    EXPECT_FALSE(xltest::waitFor([&] { return host.count(announced) > 3; }, 1s));
}

// Hundreds of answers whose LOCATION accepts the connection and never answers, ahead of the devices' own:
// one host and port is asked one description at a time and a queued LOCATION is not queued again, so the
// devices are still reported as soon as they answer.
TEST(Discovery, SsdpReportsDevicesInTheirTimeBesideAFloodOfHangingLocations) {
    XL_REQUIRE_OWN_NETWORK();
    constexpr int kFew = 20;
    xlsim::discovery::SsdpDevices devices({.devices = kFew, .answerWithin = 1000ms, .hangingAnswers = 400});
    ASSERT_TRUE(devices.start());
    IDeviceDiscovery* client = discovery("upnp");
    Host& host = keep(std::make_unique<Host>("Uuid"));
    ASSERT_TRUE(client->attach(host.proc(), 0));
    ASSERT_TRUE(client->start(1));

    // The devices answer within a second; a hanging description holds its fetch for five.
    ASSERT_TRUE(host.waitFor(kFew, 4s)) << host.distinct() << " of " << kFew << " devices reported";
    // Each of the four hanging servers is asked once, for the first of its LOCATIONs.
    EXPECT_TRUE(xltest::waitFor([&] { return devices.hangingRequests().size() == 4; }));
    for (const auto& [where, requests] : devices.hangingRequests())
        EXPECT_EQ(requests, 1) << where;
}

// Each answer also carries a printer's service and address after the camera's: the report follows the PSIA
// service's pointer to its instance, and the instance's host to its address.
TEST(Discovery, PsiaFindsEveryDeviceByMdnsAndOnlyOnProbe) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::discovery::Options options = crowd(1500ms);
    options.otherServices = true;
    xlsim::discovery::MdnsDevices devices(options);
    ASSERT_TRUE(devices.start());
    IDeviceDiscovery* client = discovery("psia");
    Host& host = keep(std::make_unique<Host>("IPv4Address"));
    // The PSIA searcher gets no window, so the clock may run past this one.
    ASSERT_TRUE(client->attach(host.proc(), 5));
    Quelto::Bascor::Testing::advanceClock(60000);

    ASSERT_TRUE(client->start(1));
    ASSERT_TRUE(client->probe(Json::Value(Json::objectValue), 5));
    ASSERT_TRUE(host.waitFor(kDevices, 10s)) << host.distinct() << " of " << kDevices << " devices reported";
    EXPECT_EQ(host.total(), size_t{kDevices});
    EXPECT_EQ(host.count(xlsim::discovery::MdnsDevices::kOtherAddress), 0u);
    EXPECT_EQ(devices.requests(), 1);  // start sent nothing
    const std::map<std::string, Json::Value> reports = host.reports();
    for (int i = 0; i < kDevices; ++i) {
        const auto found = reports.find(deviceAddress(i));
        ASSERT_NE(found, reports.end()) << "device " << i;
        EXPECT_EQ(found->second["Port"].asUInt(), xlsim::discovery::MdnsDevices::port(i));
    }

    // The run ends once the answers stop, and the next probe queries again.
    ASSERT_TRUE(xltest::waitFor(
        [&] {
            client->probe(Json::Value(Json::objectValue), 5);
            return devices.requests() == 2;
        },
        10s));
    EXPECT_TRUE(xltest::waitFor([&] { return host.total() == 2 * size_t{kDevices}; }, 10s));
}

}  // namespace
