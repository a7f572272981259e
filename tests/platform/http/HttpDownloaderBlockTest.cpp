#include "platform/http/HttpDownloaderBlock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/HttpTestServer.h"

using namespace std::string_literals;
using Quelto::Webtrel::CHttpDownloaderBlock;
using xltest::HttpTestServer;

namespace {

// True when the request carries a Digest answer to realm "cam" and nonce "n-1" that the device accepts.
bool digestAccepted(const HttpTestServer::Request& request, const std::string& user, const std::string& password) {
    return xltest::digestValid(request.header("Authorization"), request.method, request.target, user, password, "cam",
                               "n-1");
}

const std::string kChallenge =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
    "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n-1\", qop=\"auth,auth-int\", opaque=\"op\"\r\n"
    "Content-Length: 0\r\n\r\n";

}  // namespace

TEST(CHttpDownloaderBlock, AnswersDigestAndSendsTheTargetAsItStands) {
    HttpTestServer server([](const HttpTestServer::Request& request, int) -> HttpTestServer::Reply {
        if (!digestAccepted(request, "admin", "pass:word"))
            return {kChallenge};
        return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n\xff\xd8\x00\x01\r\n0\r\n\r\n"s};
    });
    CHttpDownloaderBlock downloader;
    downloader.SetAuthInfo("admin", "pass:word");
    const std::string request =
        "GET /cgi-bin/snap.cgi?ch=1&user=a:b@c HTTP/1.1\r\nHost: 0.0.0.0:0\r\nAuthorization: Basic old\r\n\r\n";
    ASSERT_EQ(downloader.Download("127.0.0.1", server.port(), request.data(), request.size()), 0);
    EXPECT_EQ(downloader.GetResult()->GetStatusCode(), 200);
    ASSERT_EQ(downloader.GetResult()->GetContentLength(), 4u);
    EXPECT_EQ(std::string(downloader.GetResult()->GetContent(), 4), "\xff\xd8\x00\x01"s);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].head, request);
    const auto params = xltest::digestParams(requests[1].header("Authorization"));
    EXPECT_EQ(params.at("qop"), "auth");
    EXPECT_EQ(params.at("nc"), "00000001");
    EXPECT_EQ(params.at("opaque"), "op");
    EXPECT_EQ(requests[1].target, "/cgi-bin/snap.cgi?ch=1&user=a:b@c");
    EXPECT_EQ(requests[1].header("Host"), "0.0.0.0:0");
    EXPECT_EQ(requests[1].head.find("Basic old"), std::string::npos);  // replaced, not doubled
}

TEST(CHttpDownloaderBlock, AnswersBasicWithTheUrlsCredentialsAndReturnsAFinal401) {
    HttpTestServer server([](const HttpTestServer::Request& request, int) -> HttpTestServer::Reply {
        if (request.header("Authorization") == "Basic YWRtaW46MTIzNDU=")
            return {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the close"};
        return {"HTTP/1.1 401 Unauthorized\r\nwww-authenticate: Basic realm=\"cam\"\r\nContent-Length: 4\r\n\r\ndeny"};
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    CHttpDownloaderBlock downloader;
    ASSERT_EQ(downloader.Download((base + "/a%20b?x=1").c_str()), 0);
    EXPECT_EQ(downloader.GetResult()->GetStatusCode(), 401);
    ASSERT_EQ(downloader.Download(("http://admin:12345@127.0.0.1:" + std::to_string(server.port()) + "/p").c_str()), 0);
    EXPECT_EQ(downloader.GetResult()->GetStatusCode(), 200);
    EXPECT_STREQ(downloader.GetResult()->GetContent(), "until the close");

    // Credentials that the device refuses end in its 401, which is a reply like any other.
    downloader.SetAuthInfo("admin", "wrong");
    ASSERT_EQ(downloader.Download((base + "/p").c_str()), 0);
    EXPECT_EQ(downloader.GetResult()->GetStatusCode(), 401);
    EXPECT_STREQ(downloader.GetResult()->GetContent(), "deny");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].head, "GET /a%20b?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                    "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(requests[0].header("Authorization"), "");  // no credentials: no second try
    EXPECT_EQ(requests[4].header("Authorization"), "Basic YWRtaW46d3Jvbmc=");
}

TEST(CHttpDownloaderBlock, FailsWhenTheDeviceBreaksOffOrFallsSilent) {
    using Reply = HttpTestServer::Reply;
    const struct {
        const char* name;
        Reply reply;
        int result;
    } cases[] = {
        {"closes inside the announced length",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."},
         CHttpDownloaderBlock::kReceiveFailed},
        {"closes inside the chunks",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"},
         CHttpDownloaderBlock::kReceiveFailed},
        {"closes without a word", {""}, CHttpDownloaderBlock::kReceiveFailed},
        {"answers something else", {"SSH-2.0-dropbear\r\n\r\n"}, CHttpDownloaderBlock::kBadReply},
        {"falls silent inside the length",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nten", true},
         CHttpDownloaderBlock::kTimedOut},
        {"falls silent before the head ends", {"HTTP/1.1 200 OK\r\n", true}, CHttpDownloaderBlock::kTimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server([&](const HttpTestServer::Request&, int) { return c.reply; });
        CHttpDownloaderBlock downloader;
        downloader.SetTimeout(300000);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(downloader.Download(("http://127.0.0.1:" + std::to_string(server.port()) + "/").c_str()), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(downloader.GetResult()->GetStatusCode(), 0);
    }
}

TEST(CHttpDownloaderBlock, EndsASilentCloseDelimitedBodyAndSkipsInterimReplies) {
    HttpTestServer server([](const HttpTestServer::Request&, int index) -> HttpTestServer::Reply {
        if (index == 0)
            return {"HTTP/1.1 200 OK\r\n\r\n<xml/>", true};
        return {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n"};
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    CHttpDownloaderBlock downloader;
    downloader.SetTimeout(300000);
    ASSERT_EQ(downloader.Download(url.c_str()), 0);
    EXPECT_STREQ(downloader.GetResult()->GetContent(), "<xml/>");
    ASSERT_EQ(downloader.Download(url.c_str()), 0);
    EXPECT_EQ(downloader.GetResult()->GetStatusCode(), 204);
}

TEST(CHttpDownloaderBlock, RefusesWhatItCannotSend) {
    CHttpDownloaderBlock downloader;
    downloader.SetTimeout(300000);
    EXPECT_EQ(downloader.Download("ftp://127.0.0.1/"), CHttpDownloaderBlock::kBadRequest);
    EXPECT_EQ(downloader.Download("http://127.0.0.1/a b"), CHttpDownloaderBlock::kBadRequest);
    EXPECT_EQ(downloader.Download(nullptr), CHttpDownloaderBlock::kBadRequest);
    EXPECT_EQ(downloader.Download("127.0.0.1", 80, "", 0), CHttpDownloaderBlock::kBadRequest);
    EXPECT_EQ(downloader.Download("http://camera.local/"), CHttpDownloaderBlock::kConnectFailed);
    // Nothing listens on port 1 of loopback.
    EXPECT_EQ(downloader.Download("http://127.0.0.1:1/"), CHttpDownloaderBlock::kConnectFailed);
}
