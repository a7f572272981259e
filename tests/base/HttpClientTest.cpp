#include "base/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using Quelto::Webtrel::CHttpMsgCreator;
using Quelto::Webtrel::CHttpParser;
using Quelto::Webtrel::HTTP_METHOD_TYPE;
using xltest::HttpTestServer;
using Reply = HttpTestServer::Reply;

namespace {

Quelto::Component::ServerInfo device(uint16_t port) {
    Quelto::Component::ServerInfo info;
    info.address = "127.0.0.1";
    info.port = port;
    info.userName = "admin";
    info.password = "12345";
    return info;
}

}  // namespace

TEST(CHttpClient, SendsTheCallersRequestAndHandsBackACopyOfAnyReply) {
    HttpTestServer server([](const HttpTestServer::Request& request, int) -> Reply {
        if (request.target == "/missing")
            return {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
        if (!xltest::digestValid(request.header("Authorization"), request.method, request.target, "admin", "12345",
                                 "cam", "n-1"))
            return {
                "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n-1\", "
                "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n"};
        return {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nroot.Brand=X"};
    });
    CHttpClient client(device(server.port()));

    CHttpMsgCreator request;
    request.Reset();
    request.SetRequestMethod(HTTP_METHOD_TYPE::get);
    request.SetURI("/axis-cgi/param.cgi?action=list&group=root.Brand", 0);
    request.SetValue("Host", "10.0.0.5");
    CHttpParser* reply = nullptr;
    ASSERT_EQ(client.downLoad(request, reply), 0);
    const std::unique_ptr<CHttpParser> owned(reply);
    EXPECT_EQ(reply->GetStatusCode(), 200);
    EXPECT_EQ(reply->GetContentLength(), 12u);
    EXPECT_STREQ(reply->GetContent(), "root.Brand=X");

    // The Host header names the device, whatever the caller set (RFC 9112, 3.2).
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].head,
              "GET /axis-cgi/param.cgi?action=list&group=root.Brand HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    EXPECT_EQ(requests[1].header("Host"), host);

    // A POST with a body, answered 404: still a reply.
    request.Reset();
    request.SetRequestMethod(HTTP_METHOD_TYPE::post);
    request.SetURI("/missing");
    request.SetContent("PresetName=3", 12);
    CHttpParser* missing = nullptr;
    ASSERT_EQ(client.downLoad(request, missing), 0);
    const std::unique_ptr<CHttpParser> ownedMissing(missing);
    EXPECT_EQ(missing->GetStatusCode(), 404);
    EXPECT_EQ(missing->GetContent(), nullptr);
    EXPECT_EQ(server.requests().back().body, "PresetName=3");
}

TEST(CHttpClient, FetchesAPathOnTheDevicesOwnPort) {
    HttpTestServer server([](const HttpTestServer::Request&, int) -> Reply {
        return {"HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 4\r\n\r\n\xff\xd8\xff\xd9"};
    });
    CHttpClient client(device(server.port()));
    CHttpParser* reply = nullptr;
    ASSERT_EQ(client.downLoad("/cgi-bin/snapshot.cgi?chn=1", reply), 0);
    const std::unique_ptr<CHttpParser> owned(reply);
    EXPECT_EQ(std::string(reply->GetContent(), reply->GetContentLength()), "\xff\xd8\xff\xd9");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].head, "GET /cgi-bin/snapshot.cgi?chn=1 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                             std::to_string(server.port()) + "\r\n\r\n");
}

TEST(CHttpClient, FailsWithoutTouchingTheReply) {
    HttpTestServer server([](const HttpTestServer::Request&, int) -> Reply { return {"garbage\r\n\r\n"}; });
    CHttpClient client(device(server.port()));
    CHttpParser* const untouched = reinterpret_cast<CHttpParser*>(0x1);
    CHttpParser* reply = untouched;

    CHttpMsgCreator empty;
    EXPECT_EQ(client.downLoad(empty, reply), -1);  // no target: nothing to send
    EXPECT_EQ(client.downLoad("", reply), -1);
    EXPECT_EQ(client.downLoad(static_cast<const char*>(nullptr), reply), -1);
    EXPECT_EQ(client.downLoad("/a b", reply), -1);
    EXPECT_EQ(server.connections(), 0u);

    EXPECT_EQ(client.downLoad("/", reply), -1);  // the device does not speak HTTP
    EXPECT_EQ(reply, untouched);

    CHttpClient nobody(device(1));
    nobody.setTimeout(300000);
    EXPECT_EQ(nobody.downLoad("/", reply), -1);
    EXPECT_EQ(reply, untouched);
}

TEST(CHttpClient, SendsOneRequestAtATime) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    HttpTestServer server(
        [&](const HttpTestServer::Request&, int index) -> Reply {
            if (index == 0) {
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return release; });
            }
            return {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
        },
        "127.0.0.1", 0, true);
    CHttpClient client(device(server.port()));
    auto fetch = [&] {
        CHttpParser* reply = nullptr;
        EXPECT_EQ(client.downLoad("/", reply), 0);
        delete reply;
    };
    std::thread first(fetch);
    ASSERT_TRUE(xltest::waitFor([&] { return server.requests().size() == 1; }));
    std::atomic<bool> secondDone{false};
    std::thread second([&] {
        fetch();
        secondDone = true;
    });
    // While the first request waits for its reply, the second does not reach the device.
    EXPECT_FALSE(xltest::waitFor([&] { return server.connections() > 1; }, std::chrono::milliseconds(300)));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    first.join();
    second.join();
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(CHttpClient, LetsBrandsCorrectTheTransportWhileOthersReadTheRecord) {
    CHttpClient client(device(80));
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i)
            client.setSocketType(static_cast<uint8_t>(i % 3));
    });
    for (int i = 0; i < 1000; ++i)
        EXPECT_LE(client.getServerInfo().socketType, 2);
    writer.join();
    client.setSocketType(1);
    EXPECT_EQ(client.getServerInfo().socketType, 1);
    EXPECT_EQ(client.getServerInfo().address, "127.0.0.1");
}
