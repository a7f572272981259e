// Fetching a device description as a LOCATION names it: whatever status the camera answers with, in one piece
// or in chunks, without credentials, and no larger than the bound.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "HttpServer.h"
#include "discovery/DescriptionFetcher.h"
#include "support/TestSupport.h"

namespace {

const std::string kDescription =
    "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><manufacturer>Acme"
    "</manufacturer><modelName>Dome</modelName><modelNumber>7</modelNumber><UDN>uuid:d-1</UDN></device></root>";

TEST(DescriptionFetch, AnyStatusInAnyFramingWithoutCredentialsUpToTheBound) {
    struct Case {
        int status;
        size_t chunkSize;
        std::string body;
        bool reported;
    };
    const Case cases[] = {
        {200, 0, kDescription, true},
        // Cameras answer their description with a 404 and the document.
        {404, 0, kDescription, true},
        {200, 17, kDescription, true},
        {200, 0, kDescription + std::string(16384, ' '), false},
        {200, 0, "", false},
    };
    for (const Case& c : cases) {
        std::mutex mutex;
        std::vector<std::string> requests;
        xlsim::HttpServer server([&](const xlsim::HttpRequest& request) {
            std::lock_guard lock(mutex);
            requests.push_back(request.raw);
            xlsim::HttpReply reply;
            reply.status = c.status;
            reply.contentType = "text/xml";
            reply.body = c.body;
            reply.delivery.chunkSize = c.chunkSize;
            return reply;
        });
        ASSERT_TRUE(server.start("127.0.0.1", 0));
        std::vector<Json::Value> reports;
        RPC::Discovery::CDescriptionFetcher fetcher("test", [&](const Json::Value& r) { reports.push_back(r); });

        const std::string location = "http://127.0.0.1:" + std::to_string(server.port()) + "/desc.xml";
        EXPECT_EQ(fetcher.getDeviceInformation(location), c.reported) << c.status << " " << c.body.size();
        ASSERT_EQ(reports.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(reports[0]["Uuid"].asString(), "d-1");
            EXPECT_EQ(reports[0]["IPv4Address"].asString(), "127.0.0.1");
            EXPECT_EQ(reports[0]["Manufacture"].asString(), "Acme");
        }
        server.stop();
        std::lock_guard lock(mutex);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].rfind("GET /desc.xml HTTP/1.1\r\n", 0), 0u) << requests[0];
        EXPECT_EQ(requests[0].find("Authorization"), std::string::npos) << requests[0];
    }
}

}  // namespace

// Anyone may name a LOCATION as often as it likes: a server is asked one description at a time and holds a few
// places in the queue, a queued LOCATION is not queued twice, and another server is asked beside it.
TEST(DescriptionFetch, OneFetchAtATimePerServerAndAQueuedLocationOnce) {
    std::mutex mutex;
    std::vector<std::string> hosts;
    xlsim::HttpServer server([&](const xlsim::HttpRequest& request) {
        std::lock_guard lock(mutex);
        hosts.push_back(request.header("Host").value_or(""));
        xlsim::HttpReply reply;
        reply.delivery.silent = true;
        return reply;
    });
    ASSERT_TRUE(server.start("0.0.0.0", 0));
    const auto seen = [&] {
        std::lock_guard lock(mutex);
        return hosts;
    };
    using Fetcher = RPC::Discovery::CDescriptionFetcher;
    Fetcher fetcher("test", [](const Json::Value&) {});
    const std::string port = std::to_string(server.port());
    const std::string first = "127.0.0.1:" + port, second = "127.0.0.2:" + port;
    const auto location = [](const std::string& host, size_t n) {
        return "http://" + host + "/" + std::to_string(n) + ".xml";
    };

    ASSERT_TRUE(fetcher.fetch(location(first, 0), "127.0.0.1"));
    ASSERT_TRUE(xltest::waitFor([&] { return seen().size() == 1; }));
    for (size_t n = 1; n <= Fetcher::kQueuedPerHost; ++n)
        EXPECT_TRUE(fetcher.fetch(location(first, n), "127.0.0.1")) << n;
    EXPECT_TRUE(fetcher.fetch(location(first, 1), "127.0.0.1")) << "queued already";
    EXPECT_FALSE(fetcher.fetch(location(first, Fetcher::kQueuedPerHost + 1), "127.0.0.1"))
        << "the server's share is full";
    EXPECT_TRUE(fetcher.fetch(location(second, 0), "127.0.0.1"));
    ASSERT_TRUE(xltest::waitFor([&] { return seen().size() == 2; }));
    EXPECT_EQ(seen(), (std::vector<std::string>{first, second}));
    server.stop();  // the hanging fetches end with their connections
}
