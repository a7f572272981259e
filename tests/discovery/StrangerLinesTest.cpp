// What strangers' datagrams to the discovery ports make the searchers say: a bounded number of lines wherever
// they are written, from one address and from many.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "DiscoveryDevices.h"
#include "discovery/OnvifDeviceDiscovery.h"
#include "discovery/UpnpDeviceDiscovery.h"
#include "support/CapturedOutput.h"
#include "support/OwnLogFolder.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace {

using namespace std::chrono_literals;

// A stranger on an address of its own, sending to the discovery group.
class Stranger {
public:
    explicit Stranger(const std::string& address) : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    ~Stranger() { ::close(m_fd); }
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;

    bool send(const std::string& datagram, uint16_t port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "239.255.255.250", &to.sin_addr);
        return m_bound && ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                                   sizeof to) == static_cast<ssize_t>(datagram.size());
    }

private:
    int m_fd;
    bool m_bound = false;
};

struct Reports {
    std::atomic<size_t> count{0};
    void onReport(const Json::Value&) { ++count; }
    RPC::CDiscoverySearcher::ReportProc proc() { return {&Reports::onReport, this}; }
};

TEST(StrangerLines, JunkToTheDiscoveryPortsWritesABoundedNumberOfLinesAnywhere) {
    XL_REQUIRE_OWN_NETWORK();
    const xltest::OwnLogFolder log;
    // A device on each port, whose announcement after each batch shows that the batch has been read.
    xlsim::discovery::WsdDevices wsd({.devices = 1, .answerWithin = 1ms});
    xlsim::discovery::SsdpDevices ssdp({.devices = 1, .answerWithin = 1ms});
    ASSERT_TRUE(wsd.start());
    ASSERT_TRUE(ssdp.start());
    Reports onvifReports;
    Reports upnpReports;
    RPC::CRPCOnvifDeviceDiscovery onvif;
    RPC::CRPCUpnpDeviceDiscovery upnp;
    ASSERT_TRUE(onvif.attach(onvifReports.proc(), 0));
    ASSERT_TRUE(upnp.attach(upnpReports.proc(), 0));
    ASSERT_TRUE(onvif.start(30));
    ASSERT_TRUE(upnp.start(30));
    // Each searcher's own probe is answered before the strangers begin.
    ASSERT_TRUE(xltest::waitFor([&] { return onvifReports.count > 0 && upnpReports.count > 0; }, 10s));

    const std::vector<std::pair<std::string, uint16_t>> junk = {
        {"this is no document at all", 3702},
        {std::string(RPC::Discovery::kLargestMessage + 1, '<'), 3702},
        {"NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNTS: ssdp:alive\r\n\r\n", 1900},
        {std::string(RPC::Discovery::kLargestMessage + 1, 'N'), 1900},
    };
    // A LOCATION that refuses the connection, another each time, so that the queue for its server overflows.
    size_t located = 0;
    const auto refused = [&] {
        return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNTS: ssdp:alive\r\nLOCATION: http://127.0.0.1:9/" +
               std::to_string(++located) + ".xml\r\n\r\n";
    };
    const auto flood = [&](const std::string& address, size_t count) {
        const Stranger stranger(address);
        for (size_t sent = 0; sent < count;) {
            for (size_t i = 0; i < 100 && sent < count; ++i, ++sent) {
                const bool done = sent % 5 == 4 ? stranger.send(refused(), 1900)
                                                : stranger.send(junk[sent % 5].first, junk[sent % 5].second);
                if (!done)
                    return false;
            }
            const size_t onvifSeen = onvifReports.count;
            const size_t upnpSeen = upnpReports.count;
            wsd.hello(0);
            ssdp.announce(0);
            if (!xltest::waitFor([&] { return onvifReports.count > onvifSeen && upnpReports.count > upnpSeen; }, 10s))
                return false;
        }
        return true;
    };
    // Lines in the log, on standard output and on standard error while `sending` runs, each fewer than 100; the
    // log's are answered. Each round starts the limiters' next minute.
    const auto linesWhile = [&](const std::function<bool()>& sending) {
        Quelto::Bascor::Testing::advanceClock(61000);
        const size_t before = xltest::countLines(log.text());
        xltest::CapturedOutput out(STDOUT_FILENO);
        xltest::CapturedOutput err(STDERR_FILENO);
        EXPECT_TRUE(sending());
        EXPECT_LT(xltest::countLines(out.text()), 100u);
        EXPECT_LT(xltest::countLines(err.text()), 100u);
        const size_t logged = xltest::countLines(log.text()) - before;
        EXPECT_LT(logged, 100u);
        return logged;
    };
    EXPECT_GT(linesWhile([&] { return flood("127.0.0.2", 10000); }), 0u) << "the first of them are told";
    linesWhile([&] {
        for (int i = 1; i <= 20; ++i)
            if (!flood("127.0.7." + std::to_string(i), 500))
                return false;
        return true;
    });
}

}  // namespace
