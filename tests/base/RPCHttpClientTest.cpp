#include "base/RPCHttpClient.h"

#include <gtest/gtest.h>

#include <string>

#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using RPC::CRPCHttpClient;
using RPC::HttpHeadInfo;
using xltest::HttpTestServer;
using Reply = HttpTestServer::Reply;

namespace {

Quelto::Component::ServerInfo device(const HttpTestServer& server, const char* user = "admin",
                                     const char* password = "12345") {
    Quelto::Component::ServerInfo info;
    info.address = "127.0.0.1";
    info.port = server.port();
    info.userName = user;
    info.password = password;
    return info;
}

struct Response {
    HttpHeadInfo head;
    std::string body;  // with the zero byte that the packet ends in
};

Response response(CRPCHttpClient& client) {
    Response r;
    Quelto::Memory::CPacket packet;
    client.getResponse(r.head, packet);
    if (packet.valid())
        r.body.assign(reinterpret_cast<const char*>(packet.getBuffer()), packet.size());
    return r;
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\n<ok/>";
const std::string kDigestChallenge =
    "HTTP/1.1 401 Unauthorized\r\nwww-authenticate: digest realm=\"cam\", nonce=\"n-1\", qop=\"auth,auth-int\"\r\n"
    "Content-Length: 0\r\n\r\n";

}  // namespace

TEST(CRPCHttpClient, SendsTheHeadByteForByte) {
    HttpTestServer server([](const HttpTestServer::Request&, int) -> Reply {
        return {"HTTP/1.1 404 Not Found\r\nSet-Cookie: NOBSESS=42; path=/\r\nContent-Length: 0\r\n\r\n"};
    });
    CRPCHttpClient client(device(server));
    client.setRequestUri("/cgi-bin/x.cgi?a=1&b=:@");
    ASSERT_TRUE(client.sendRequest());
    const std::string port = std::to_string(server.port());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].head,
              "GET /cgi-bin/x.cgi?a=1&b=:@ HTTP/1.1\r\nContent-Type: application/xml; charset=utf-8\r\n"
              "Content-Length: 0\r\nUser-Agent: Quelto HttpClient\r\nHost: 127.0.0.1:" +
                  port + "\r\nConnection: Close\r\n\r\n");
    const Response r = response(client);
    EXPECT_EQ(r.head.httpRspCode, 404);
    EXPECT_EQ(r.head.httpVersion, 1);
    EXPECT_EQ(r.head.statusText, "Not Found");
    EXPECT_EQ(r.head.setCookie, " NOBSESS=42; path=/");
    EXPECT_EQ(r.head.contentLength, 0);
    EXPECT_EQ(r.body, "");

    // A PUT with a body and an extra head line; HTTP/1.0 when asked.
    client.close();
    client.setHttpMethod(CRPCHttpClient::kPut);
    client.setHttpVersion(0);
    client.setContentType("text/plain", 0);
    client.setRequestUri("/PSIA/System/time");
    client.setContent("<Time/>", 7);
    client.setExtraHead("Cookie: LANGUAGE=5;  NOBSESS=42\r\n");
    ASSERT_TRUE(client.sendRequest());
    EXPECT_EQ(server.requests()[1].head,
              "PUT /PSIA/System/time HTTP/1.0\r\nContent-Type: text/plain\r\nContent-Length: 7\r\n"
              "User-Agent: Quelto HttpClient\r\nHost: 127.0.0.1:" +
                  port + "\r\nConnection: Close\r\nCookie: LANGUAGE=5;  NOBSESS=42\r\n\r\n");
    EXPECT_EQ(server.requests()[1].body, "<Time/>");
}

TEST(CRPCHttpClient, BoundsTheHeadAndChoosesTheConnectionLine) {
    HttpTestServer server([](const HttpTestServer::Request&, int) -> Reply { return {kOk}; });
    CRPCHttpClient client(device(server));
    client.setHttpMethod(CRPCHttpClient::kPost);
    client.setRequestUri("/x");
    // The head up to the Connection line, for a body of that length.
    auto lines = [&](const std::string& length) {
        return "POST /x HTTP/1.1\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: " + length +
               "\r\nUser-Agent: Quelto HttpClient\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    };
    for (const auto& [total, connection] : {std::pair{1400, "Connection: Close"}, {1401, "Connection: Keep-Alive"}}) {
        const std::string body(total - 18 - lines("0000").size(), 'b');  // a length of four digits
        client.setContent(body.c_str(), static_cast<int64_t>(body.size()));
        ASSERT_TRUE(client.sendRequest());
        EXPECT_NE(server.requests().back().head.find(connection), std::string::npos) << total;
        EXPECT_EQ(server.requests().back().body, body);
    }

    // A head of 1024 bytes is refused before anything is sent; 1023 goes.
    const std::string head = lines("0") + "Connection: Close\r\n\r\n";
    client.setContent("", 0);
    for (const size_t size : {size_t(1023), size_t(1024)}) {
        const std::string filler = "X-Filler: " + std::string(size - head.size() - 12, 'f') + "\r\n";
        client.setExtraHead(filler);
        const size_t before = server.requests().size();
        EXPECT_EQ(client.sendRequest(), size == 1023) << size;
        EXPECT_EQ(server.requests().size(), before + (size == 1023 ? 1 : 0));
        if (size == 1023) {
            EXPECT_EQ(server.requests().back().head.size(), 1023u);
        }
    }

    // A target that does not fit, or would break the request line, is refused and nothing goes out.
    EXPECT_TRUE(client.setRequestUri(("/" + std::string(254, 'u')).c_str()));
    EXPECT_FALSE(client.setRequestUri(("/" + std::string(255, 'u')).c_str()));
    EXPECT_FALSE(client.setRequestUri("/a b"));
    EXPECT_FALSE(client.setRequestUri("/a\r\nX: 1"));
    client.setExtraHead("");
    const size_t before = server.requests().size();
    EXPECT_FALSE(client.sendRequest());
    EXPECT_EQ(server.requests().size(), before);
}

TEST(CRPCHttpClient, RetriesWithBasicWhenOfferedAndReadsChunks) {
    HttpTestServer server([](const HttpTestServer::Request& request, int) -> Reply {
        if (request.header("Authorization") != "Basic YWRtaW46MTIzNDU=")
            return {
                "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n\"\r\n"
                "WWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 4\r\n\r\ndeny"};
        return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n<a>\r\n4\r\n</a>\r\n0\r\n\r\n"};
    });
    CRPCHttpClient client(device(server));
    client.setRequestUri("/PSIA/System/deviceInfo");
    ASSERT_TRUE(client.sendRequest());
    const Response r = response(client);
    EXPECT_EQ(r.head.httpRspCode, 200);
    EXPECT_EQ(r.head.contentLength, 7);
    EXPECT_EQ(r.body, "<a></a>\0"s);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.connections(), 2u);
}

TEST(CRPCHttpClient, RetriesWithDigestOnALowerCaseChallengeAndReadsUntilTheClose) {
    HttpTestServer server([](const HttpTestServer::Request& request, int) -> Reply {
        if (!xltest::digestValid(request.header("Authorization"), request.method, request.target, "admin", "12345",
                                 "cam", "n-1"))
            return {kDigestChallenge};
        return {"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<deviceInfo>\r\n\r\n</deviceInfo>"};
    });
    CRPCHttpClient client(device(server));
    client.setHttpMethod(CRPCHttpClient::kPost);
    client.setRequestUri("/onvif/device_service?x=1");
    client.setContent("<Envelope/>", 11);
    ASSERT_TRUE(client.sendRequest());
    const Response r = response(client);
    EXPECT_EQ(r.head.httpRspCode, 200);
    EXPECT_EQ(r.head.httpVersion, 0);
    EXPECT_EQ(r.head.contentType, " text/xml");
    EXPECT_EQ(r.body, "<deviceInfo>\r\n\r\n</deviceInfo>\0"s);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].body, "<Envelope/>");
}

TEST(CRPCHttpClient, ReportsAFailedReplyAs500) {
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        {"a second 401", {kDigestChallenge}},
        {"closes before the announced length", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"}},
        {"closes inside the chunks", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc"}},
        {"not HTTP", {"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"}},
        {"falls silent inside the length", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true}},
        {"closes without a word", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server([&](const HttpTestServer::Request&, int) { return c.reply; });
        CRPCHttpClient client(device(server));
        client.setTimeout(300);
        client.setRequestUri("/");
        EXPECT_TRUE(client.sendRequest());
        EXPECT_EQ(response(client).head.httpRspCode, 500);
    }

    // A scheme this client cannot answer: one more try without credentials, and a second 401.
    HttpTestServer ntlm([](const HttpTestServer::Request&, int) -> Reply {
        return {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n"};
    });
    CRPCHttpClient ntlmClient(device(ntlm));
    ntlmClient.setRequestUri("/");
    EXPECT_TRUE(ntlmClient.sendRequest());
    EXPECT_EQ(response(ntlmClient).head.httpRspCode, 500);
    ASSERT_EQ(ntlm.requests().size(), 2u);
    EXPECT_EQ(ntlm.requests()[1].header("Authorization"), "");

    // Nothing listens on port 1: the request is not sent at all.
    Quelto::Component::ServerInfo nobody;
    nobody.address = "127.0.0.1";
    nobody.port = 1;
    CRPCHttpClient client(nobody);
    client.setRequestUri("/");
    EXPECT_FALSE(client.sendRequest());
    EXPECT_EQ(response(client).head.httpRspCode, 0);
}

TEST(CRPCHttpClient, EndsABodyWithoutLengthWhenTheDeviceFallsSilent) {
    HttpTestServer server([](const HttpTestServer::Request&, int) -> Reply {
        return {"HTTP/1.1 200 OK\r\n\r\n" + std::string(20000, 'x'), true};
    });
    CRPCHttpClient client(device(server));
    client.setTimeout(300);
    client.setRequestUri("/");
    ASSERT_TRUE(client.sendRequest());
    const Response r = response(client);
    EXPECT_EQ(r.head.httpRspCode, 200);
    EXPECT_EQ(r.head.contentLength, 20000);  // the real length, not a cut at a fixed size
}

TEST(CRPCHttpClient, ResendsAStreamedUploadBehindTheAuthorisedHead) {
    std::string image(300000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    HttpTestServer server([](const HttpTestServer::Request& request, int) -> Reply {
        if (!xltest::digestValid(request.header("Authorization"), request.method, request.target, "zebul", "zebul",
                                 "cam", "n-1"))
            return {kDigestChallenge};
        return {kOk};
    });
    // Built from a URL, the client signs in as the default HTTP user of the settings.
    CRPCHttpClient client(("http://127.0.0.1:" + std::to_string(server.port()) + "/upgrade").c_str());
    client.setHttpMethod(CRPCHttpClient::kPost);
    client.setContentType("application/octetstream");
    client.setContentLength(static_cast<int64_t>(image.size()));
    ASSERT_TRUE(client.sendRequest(nullptr, 0));
    ASSERT_TRUE(client.sendRequest(image.data(), 100000));
    ASSERT_TRUE(client.sendRequest(image.data() + 100000, image.size() - 100000));
    EXPECT_TRUE(client.handleHttpRsp(5));
    EXPECT_EQ(response(client).head.httpRspCode, 200);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, image);
    EXPECT_EQ(requests[1].header("Content-Length"), std::to_string(image.size()));
    EXPECT_TRUE(requests[1].body == image);
    EXPECT_EQ(requests[1].header("Content-Type"), "application/octetstream");
}

TEST(CRPCHttpClient, TakesThePortOfAUrlOnlyBeforeItsPath) {
    XL_REQUIRE_OWN_NETWORK();
    HttpTestServer server([](const HttpTestServer::Request&, int) -> Reply { return {kOk}; }, "127.0.0.2", 80);
    CRPCHttpClient client("http://127.0.0.2/onvif/a:8080/x");
    ASSERT_TRUE(client.sendRequest());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/onvif/a:8080/x");
    EXPECT_EQ(server.requests()[0].header("Host"), "127.0.0.2") << "no port where it is the scheme's default";
    EXPECT_EQ(response(client).head.httpRspCode, 200);
}
