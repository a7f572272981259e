// A searcher's start that cannot get its memory answers false and says why in the log, and the next start
// finds the devices as ever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "DiscoveryDevices.h"
#include "discovery/OnvifDeviceDiscovery.h"
#include "discovery/UpnpDeviceDiscovery.h"
#include "platform/runtime/NoThrow.h"
#include "support/OwnLogFolder.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// Counts reports. The counter is atomic because reports may arrive on another thread while the
// test polls it. proc() hands out this object's address, so it must outlive the searcher's
// reporting.
struct Reports {
    std::atomic<size_t> count{0};
    void onReport(const Json::Value&) { ++count; }
    RPC::CDiscoverySearcher::ReportProc proc() { return {&Reports::onReport, this}; }
};

struct Row {
    const char* entry;
    // A factory, so that each row builds its own searcher when its turn comes.
    std::function<std::unique_ptr<RPC::CDiscoverySearcher>()> make;
};

TEST(DiscoveryOutOfMemory, AStartThatCannotGetItsMemoryAnswersFalseAndTheNextOneFinds) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::discovery::WsdDevices wsd({.devices = 1, .answerWithin = 1ms});
    xlsim::discovery::SsdpDevices ssdp({.devices = 1, .answerWithin = 1ms});
    ASSERT_TRUE(wsd.start());
    ASSERT_TRUE(ssdp.start());
    const Row rows[] = {
        {"CRPCOnvifDeviceDiscovery::start", [] { return std::make_unique<RPC::CRPCOnvifDeviceDiscovery>(); }},
        {"CRPCUpnpDeviceDiscovery::start", [] { return std::make_unique<RPC::CRPCUpnpDeviceDiscovery>(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        // A new log folder for each row, so the message found below belongs to this row's
        // searcher.
        const xltest::OwnLogFolder log;
        Reports reports;
        // Declared after reports and therefore destroyed before it, which keeps the report target
        // alive for the searcher's whole life.
        const auto searcher = row.make();
        ASSERT_TRUE(searcher->attach(reports.proc(), 0));
        // Armed after attach and just before start, so that the one forced failure hits start.
        Quelto::Bascor::Testing::failNextEntry(row.entry);
        EXPECT_FALSE(searcher->start(30));
        EXPECT_NE(log.text().find(std::string(row.entry) + " failed: out of memory"), std::string::npos) << log.text();
        // The same object is started again: the failed start must leave nothing behind that blocks
        // this one.
        ASSERT_TRUE(searcher->start(30));
        EXPECT_TRUE(xltest::waitFor([&] { return reports.count > 0; }, 10s));
        searcher->stop();
    }
}

}  // namespace
