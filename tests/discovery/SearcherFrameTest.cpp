// The frame that every searcher shares: attaching report procedures, their windows after a probe, and the
// device filter of the latest probe.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/DatagramReceiver.h"
#include "discovery/OnvifDeviceDiscovery.h"
#include "discovery/UpnpDeviceDiscovery.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace {

using RPC::CDiscoverySearcher;
using Report = Json::Value;

// A host's report procedure: what it received, in order.
struct Host {
    std::mutex mutex;
    std::vector<std::string> uuids;
    void onReport(const Json::Value& report) {
        std::lock_guard lock(mutex);
        uuids.push_back(report.isMember("Uuid") ? report["Uuid"].asString() : "-");
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(uuids, {});
    }
    CDiscoverySearcher::ReportProc proc() { return {&Host::onReport, this}; }
};

Report report(const char* uuid) {
    Report r(Json::objectValue);
    r["Protocol"] = "UPNP";
    if (uuid != nullptr)
        r["Uuid"] = uuid;
    return r;
}

TEST(SearcherFrame, AttachRefusesANegativeWindowAndASecondAttachment) {
    Host a, b;
    std::vector<Host> many(32);
    RPC::CRPCUpnpDeviceDiscovery searcher;  // goes before the procedures it calls
    EXPECT_FALSE(searcher.attach(a.proc(), -1));
    EXPECT_TRUE(searcher.attach(a.proc(), 0));
    EXPECT_FALSE(searcher.attach(a.proc(), 0));
    EXPECT_TRUE(searcher.attach(b.proc(), 0));
    searcher.notifyDevice(report("u1"));
    EXPECT_EQ(a.take(), std::vector<std::string>{"u1"});
    EXPECT_EQ(b.take(), std::vector<std::string>{"u1"});

    EXPECT_TRUE(searcher.detach(a.proc()));
    EXPECT_TRUE(searcher.detach(a.proc()));
    searcher.notifyDevice(report("u2"));
    EXPECT_TRUE(a.take().empty());
    EXPECT_EQ(b.take(), std::vector<std::string>{"u2"});

    // Room for 32 procedures, no more.
    int attached = 0;
    for (Host& host : many)
        attached += searcher.attach(host.proc(), 0) ? 1 : 0;
    EXPECT_EQ(attached, 31);
}

TEST(SearcherFrame, ProbeRefusesWhatIsNoRequest) {
    RPC::CRPCUpnpDeviceDiscovery upnp;
    EXPECT_FALSE(upnp.probe(Json::Value(Json::arrayValue), 1));
    EXPECT_FALSE(upnp.probe(Json::Value("device"), 1));
    EXPECT_FALSE(upnp.probe(Json::Value(Json::objectValue), -1));
    RPC::CRPCOnvifDeviceDiscovery onvif;
    EXPECT_FALSE(onvif.probe(Json::Value(Json::arrayValue), 1));
    EXPECT_TRUE(onvif.configure(0, 0, 0, Json::Value(Json::objectValue)));
    EXPECT_FALSE(onvif.reserved(1, 2, 3));
    EXPECT_FALSE(onvif.stop());  // nothing was started
}

TEST(SearcherFrame, WindowsAndTheDeviceFilterFollowTheLatestProbe) {
    XL_REQUIRE_OWN_NETWORK();
    Host always, briefly;
    RPC::CRPCUpnpDeviceDiscovery searcher;
    ASSERT_TRUE(searcher.attach(always.proc(), 0));
    ASSERT_TRUE(searcher.attach(briefly.proc(), 3000));

    Json::Value request(Json::objectValue);
    request["device"].append("u1");
    request["device"].append(7);
    request["device"].append("u2");
    ASSERT_TRUE(searcher.probe(request, 1));
    ASSERT_TRUE(xltest::waitFor([&] { return searcher.latestProbeTime() != 0; }));

    searcher.notifyDevice(report("u1"));
    searcher.notifyDevice(report("u3"));
    searcher.notifyDevice(report(nullptr));
    searcher.notifyDevice(report("u2"));
    EXPECT_EQ(always.take(), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(briefly.take(), (std::vector<std::string>{"u1", "u2"}));

    Quelto::Bascor::Testing::advanceClock(5000);
    searcher.notifyDevice(report("u2"));
    EXPECT_EQ(always.take(), std::vector<std::string>{"u2"});
    EXPECT_TRUE(briefly.take().empty());

    // A probe without "device" clears the filter, and opens the window again.
    const uint64_t before = searcher.latestProbeTime();
    ASSERT_TRUE(xltest::waitFor([&] {
        searcher.probe(Json::Value(Json::objectValue), 1);
        return searcher.latestProbeTime() != before;
    }));
    searcher.notifyDevice(report("u3"));
    EXPECT_EQ(always.take(), std::vector<std::string>{"u3"});
    EXPECT_EQ(briefly.take(), std::vector<std::string>{"u3"});
}

TEST(SearcherFrame, AProcedureDetachedDuringADeliveryIsNotCalledAgain) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::CRPCUpnpDeviceDiscovery searcher;
    // A host procedure that detaches itself and the next one on its first report, as a host that is done does.
    struct Leaving : Host {
        CDiscoverySearcher* searcher = nullptr;
        Host* next = nullptr;
        void onReport(const Json::Value& report) {
            Host::onReport(report);
            searcher->detach(proc());
            searcher->detach(next->proc());
        }
        CDiscoverySearcher::ReportProc proc() { return {&Leaving::onReport, this}; }
    };
    Host next;
    Leaving leaving;
    leaving.searcher = &searcher;
    leaving.next = &next;
    ASSERT_TRUE(searcher.attach(leaving.proc(), 60000));
    ASSERT_TRUE(searcher.attach(next.proc(), 60000));

    // The filter names the device twice, which would call each procedure twice.
    Json::Value request(Json::objectValue);
    request["device"].append("u1");
    request["device"].append("u1");
    ASSERT_TRUE(searcher.probe(request, 1));
    ASSERT_TRUE(xltest::waitFor([&] { return searcher.latestProbeTime() != 0; }));
    searcher.notifyDevice(report("u1"));
    EXPECT_EQ(leaving.take(), std::vector<std::string>{"u1"});
    EXPECT_TRUE(next.take().empty());
}

TEST(SearcherFrame, ARunWithAGapLastsWhileAnswersComeNotWhileStrangersTalk) {
    using namespace std::chrono_literals;
    using Quelto::Tramnet::CSockAddrIPv4;
    using Quelto::Tramnet::CSockDgram;
    std::vector<CSockDgram> sockets(1);
    ASSERT_EQ(sockets[0].Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    CSockAddrIPv4 to;
    ASSERT_EQ(sockets[0].GetLocalAddr(to), 0);
    CSockDgram sender;
    ASSERT_EQ(sender.Open(CSockAddrIPv4("127.0.0.1", 0)), 0);
    const auto send = [&](const std::string& text) {
        sender.SendTo(text.data(), text.size(), to);
        std::this_thread::sleep_for(50ms);
    };

    std::atomic<int> strangers{0};
    RPC::Discovery::CDatagramReceiver run;
    ASSERT_TRUE(run.start(std::move(sockets),
                          [&](const RPC::Discovery::Datagram& d) {
                              const bool answer = std::string(d.bytes.begin(), d.bytes.end()) == "answer";
                              strangers += answer ? 0 : 1;
                              return answer;
                          },
                          {.lifetime = 60s, .gap = 400ms}));
    // Answers keep it going well past its gap.
    for (const auto end = std::chrono::steady_clock::now() + 1200ms; std::chrono::steady_clock::now() < end;)
        send("answer");
    EXPECT_TRUE(run.running());
    // Anything else, however much of it, does not.
    EXPECT_TRUE(xltest::waitFor(
        [&] {
            send("a stranger's query");
            return !run.running();
        },
        3s));
    EXPECT_GT(strangers.load(), 0);
}

}  // namespace
