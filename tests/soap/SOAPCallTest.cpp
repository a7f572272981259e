#include "soap/SOAPCall.h"

#include "FakePoster.h"
#include "soap/SecurityPrimitives.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Quelto::SOAPFramework;
using soaptest::envelope;
using soaptest::FakePoster;

namespace {

const NamespaceTable kTable{
    {"tds", "http://www.onvif.org/ver10/device/wsdl"},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"}};

const std::string kHostnameReply = envelope(
    "<tds:GetHostnameResponse><tds:HostnameInformation><tds:Name>cam</tds:Name>"
    "</tds:HostnameInformation></tds:GetHostnameResponse>");

// The request that every ONVIF operation sends: namespaces, an optional security header, the operation.
std::unique_ptr<CSOAPMessage> hostnameRequest(const char* user) {
    auto request = std::make_unique<CSOAPMessage>(true, 2, 0);
    request->setNamespaces(kTable);
    if (user)
        request->addSecurityHeader(user, "secret", true, 0, nullptr, 0);
    request->selectPart(kPartBody);
    request->setText("/tds:GetHostname", nullptr);
    return request;
}

std::string serialized(CSOAPMessage& message) {
    std::string text;
    message.serialize(text);
    return text;
}

struct SOAPCall : ::testing::Test {
    void SetUp() override { setDefaultHttpPoster(poster); }
    void TearDown() override { setDefaultHttpPoster(nullptr); }

    std::shared_ptr<FakePoster> poster = std::make_shared<FakePoster>();
    CSOAPMessage response{nullptr};
};

}  // namespace

TEST_F(SOAPCall, PostsThePlainRequest) {
    const auto request = hostnameRequest(nullptr);
    poster->answer(200, kHostnameReply);
    ASSERT_EQ(call("http://192.168.1.10/onvif/device_service", request.get(), &response, 5000), kCallDone);
    ASSERT_EQ(poster->posts.size(), 1u);
    const std::string body = serialized(*request);
    EXPECT_EQ(poster->posts[0].head,
              "POST /onvif/device_service HTTP/1.1\r\n"
              "Host: 192.168.1.10\r\n"
              "User-Agent: Quelto SOAP Client\r\n"
              "Content-Type: application/soap+xml; charset=utf-8\r\n"
              "Content-Length: " +
                  std::to_string(body.size()) +
                  "\r\n"
                  "Connection: close\r\n\r\n");
    EXPECT_EQ(poster->posts[0].body, body);
    EXPECT_EQ(poster->posts[0].timeouts.wholeMs, 5000);
    EXPECT_STREQ(response.getString("/Envelope/Body/GetHostnameResponse/HostnameInformation/Name"), "cam");
}

TEST_F(SOAPCall, Endpoints) {
    const struct {
        const char* url;
        const char* host;  // null: refused before anything is sent
        int port;
        const char* requestLine;
        const char* hostLine;
    } cases[] = {
        {"http://192.168.1.10:8080/onvif/device_service", "192.168.1.10", 8080, "POST /onvif/device_service HTTP/1.1",
         "Host: 192.168.1.10:8080"},
        {"http://192.168.1.10", "192.168.1.10", 80, "POST / HTTP/1.1", "Host: 192.168.1.10"},
        {"http://192.168.001.010/x", "192.168.1.10", 80, "POST /x HTTP/1.1", "Host: 192.168.1.10"},
        // A colon in the path is no port.
        {"http://10.0.0.5/onvif/events/urn:uuid:4f2a", "10.0.0.5", 80, "POST /onvif/events/urn:uuid:4f2a HTTP/1.1",
         "Host: 10.0.0.5"},
        {"http://camera/onvif/device_service", nullptr, 0, "", ""},
        {"http://10.0.0.256/", nullptr, 0, "", ""},
        {"https://10.0.0.5/", nullptr, 0, "", ""},
        {"10.0.0.5/onvif", nullptr, 0, "", ""},
        {"http://10.0.0.5:http/", nullptr, 0, "", ""},
        // Device-given addresses go into the request line: nothing there may end it or the head early.
        {"http://10.0.0.5/onvif/x HTTP/1.0\r\nX-Forged: 1\r\n\r\n", nullptr, 0, "", ""},
        {"http://10.0.0.5/onvif/a b", nullptr, 0, "", ""},
        {"http://10.0.0.5/onvif/\tx", nullptr, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        poster->posts.clear();
        poster->answer(200, kHostnameReply);
        const auto request = hostnameRequest(nullptr);
        CSOAPMessage reply(nullptr);
        ::testing::internal::CaptureStdout();
        const int result = call(c.url, request.get(), &reply, 5000);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (!c.host) {
            EXPECT_EQ(result, kCallSendFailed);
            EXPECT_TRUE(poster->posts.empty());
            poster->replies.clear();
            continue;
        }
        ASSERT_EQ(result, kCallDone);
        ASSERT_EQ(poster->posts.size(), 1u);
        EXPECT_EQ(poster->posts[0].host, c.host);
        EXPECT_EQ(poster->posts[0].port, c.port);
        EXPECT_TRUE(poster->posts[0].head.starts_with(std::string(c.requestLine) + "\r\n" + c.hostLine + "\r\n"));
    }
    ::testing::internal::CaptureStdout();
    const auto request = hostnameRequest(nullptr);
    call("http://camera/onvif/device_service", request.get(), &response, 5000);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Invalid ipv4!!! ip:camera"), std::string::npos);
}

// The retry drops the Header element itself, so a user name that holds the word "Header" changes nothing.
TEST_F(SOAPCall, RetriesWithoutTheHeaderOn401) {
    const auto request = hostnameRequest("HeaderAdmin<Header>");
    poster->answer(401, envelope("<env:Fault><env:Code><env:Value>env:Sender</env:Value></env:Code></env:Fault>"));
    poster->answer(200, kHostnameReply);
    ASSERT_EQ(call("http://192.168.1.10:8080/onvif/device_service", request.get(), &response, 5000), kCallDone);
    ASSERT_EQ(poster->posts.size(), 2u);

    CSOAPMessage bare(false, 2, 0);
    bare.setNamespaces(kTable);
    bare.selectPart(kPartBody);
    bare.setText("/tds:GetHostname", nullptr);
    EXPECT_EQ(poster->posts[1].body, serialized(bare));
    EXPECT_EQ(poster->posts[1].host, "192.168.1.10");
    EXPECT_EQ(poster->posts[1].port, 8080);
    EXPECT_NE(poster->posts[1].head.find("Host: 192.168.1.10:8080\r\n"), std::string::npos);
    EXPECT_STREQ(response.getString("/Envelope/Body/GetHostnameResponse/HostnameInformation/Name"), "cam");
    // The request itself is left as it was.
    EXPECT_EQ(serialized(*request), poster->posts[0].body);
}

TEST_F(SOAPCall, WhichRepliesLeadToTheRetry) {
    const struct {
        int status;
        std::string body;
        std::string contentLength;
        std::size_t posts;
    } cases[] = {
        {401, "<html><body>Unauthorized</body></html>", "auto", 2},  // no envelope: as if empty
        {400, "Bad Request", "", 2},
        {401, "", "0", 2},
        {500, envelope("<env:Fault/>"), "auto", 1},
        {200, kHostnameReply, "auto", 1},
        {403, "<html/>", "auto", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        poster->posts.clear();
        poster->answer(c.status, c.body, c.contentLength);
        poster->answer(200, kHostnameReply);
        const auto request = hostnameRequest("admin");
        CSOAPMessage reply(nullptr);
        const int result = call("http://10.0.0.5/onvif/device_service", request.get(), &reply, 5000);
        poster->replies.clear();
        EXPECT_EQ(poster->posts.size(), c.posts);
        if (c.status == 403) {
            EXPECT_EQ(result, kCallReceiveFailed);  // an unreadable reply outside the retry stays a failure
            continue;
        }
        EXPECT_EQ(result, kCallDone);
        if (c.posts == 2 || c.status == 200) {
            EXPECT_STREQ(reply.getString("/Envelope/Body/GetHostnameResponse/HostnameInformation/Name"), "cam");
        }
        if (c.status == 500) {
            ASSERT_TRUE(reply.selectPart(kPartBodyChild));
            EXPECT_STREQ(reply.getChildName(nullptr, 1), "s:Fault");
        }
    }
}

TEST_F(SOAPCall, ARequestWithAnEmptyHeaderIsNotRetried) {
    const auto request = hostnameRequest(nullptr);
    poster->answer(401, "", "0");
    poster->answer(200, kHostnameReply);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call("http://10.0.0.5/", request.get(), &response, 5000), kCallDone);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(poster->posts.size(), 1u);
}

TEST_F(SOAPCall, ResultsOfFailedExchanges) {
    const struct {
        std::vector<HttpPostReply::Outcome> script;  // done stands for a 401 that asks for the retry
        int result;
    } cases[] = {
        {{HttpPostReply::Outcome::connectFailed}, kCallSendFailed},
        {{HttpPostReply::Outcome::sendFailed}, kCallSendFailed},
        {{HttpPostReply::Outcome::receiveFailed}, kCallReceiveFailed},
        {{HttpPostReply::Outcome::done, HttpPostReply::Outcome::sendFailed}, kCallSendFailed},
        {{HttpPostReply::Outcome::done, HttpPostReply::Outcome::receiveFailed}, kCallReceiveFailed},
    };
    for (const auto& c : cases) {
        poster->replies.clear();
        for (const auto outcome : c.script) {
            if (outcome == HttpPostReply::Outcome::done)
                poster->answer(401, "", "0");
            else
                poster->fail(outcome);
        }
        const auto request = hostnameRequest("admin");
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(call("http://10.0.0.5/", request.get(), &response, 5000), c.result);
        ::testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(call2(nullptr, nullptr, &response), kCallSendFailed);
}

TEST_F(SOAPCall, AnEmptyReplyLeavesTheResponseAlone) {
    CSOAPMessage reply(kHostnameReply.c_str());
    poster->answer(200, "", "0");
    const auto request = hostnameRequest(nullptr);
    EXPECT_EQ(call("http://10.0.0.5/", request.get(), &reply, 5000), kCallDone);
    EXPECT_STREQ(reply.getString("/Envelope/Body/GetHostnameResponse/HostnameInformation/Name"), "cam");
}

TEST_F(SOAPCall, TheRetryAllowsNoLessTimeThanTheCaller) {
    const struct {
        int whole, connect, send, recv;
        HttpPostTimeouts retry;
    } cases[] = {
        {5000, 5000, 5000, 5000, {15000, 5000, 5000, 5000}},
        {20000, 8000, 20000, 20000, {20000, 8000, 20000, 20000}},
        {1000, 1000, 1000, 1000, {15000, 5000, 5000, 5000}},
    };
    for (const auto& c : cases) {
        poster->posts.clear();
        poster->answer(401, "", "0");
        poster->answer(200, kHostnameReply);
        CSOAPTransport transport("http://10.0.0.5/onvif/device_service", poster);
        transport.setTimeout(c.whole);
        transport.setConnectTimeout(c.connect);
        transport.setSendTimeout(c.send);
        transport.setRecvTimeout(c.recv);
        const auto request = hostnameRequest("admin");
        ASSERT_EQ(call2(&transport, request.get(), &response), kCallDone);
        ASSERT_EQ(poster->posts.size(), 2u);
        EXPECT_EQ(poster->posts[0].timeouts.wholeMs, c.whole);
        EXPECT_EQ(poster->posts[0].timeouts.recvMs, c.recv);
        const HttpPostTimeouts& retry = poster->posts[1].timeouts;
        EXPECT_EQ(retry.wholeMs, c.retry.wholeMs);
        EXPECT_EQ(retry.connectMs, c.retry.connectMs);
        EXPECT_EQ(retry.sendMs, c.retry.sendMs);
        EXPECT_EQ(retry.recvMs, c.retry.recvMs);
    }
}

TEST_F(SOAPCall, HeadFieldsAndReplyFields) {
    CSOAPTransport transport("http://10.0.0.5:8000/onvif/device_service", poster);
    EXPECT_EQ(transport.setProperty("SOAPAction", "urn:a\r\nX-Injected: 1"), -1);
    EXPECT_EQ(transport.setProperty("SOAPAction", "\"http://www.onvif.org/ver10/device/wsdl/GetHostname\""), 0);
    EXPECT_EQ(transport.setProperty(nullptr, "x"), -1);
    poster->answer(401, "", "0");
    poster->answer(200, kHostnameReply);
    const auto request = hostnameRequest("admin");
    ASSERT_EQ(call2(&transport, request.get(), &response), kCallDone);
    ASSERT_EQ(poster->posts.size(), 2u);
    for (const auto& post : poster->posts)
        EXPECT_NE(post.head.find("\r\nSOAPAction: \"http://www.onvif.org/ver10/device/wsdl/GetHostname\"\r\n\r\n"),
                  std::string::npos);
    EXPECT_EQ(poster->posts[0].head.find("X-Injected"), std::string::npos);

    EXPECT_EQ(transport.property("Status"), "401");
    EXPECT_EQ(transport.property("Host"), "10.0.0.5:8000");
    EXPECT_EQ(transport.property("Uri"), "/onvif/device_service");
    char buffer[8];
    unsigned size = sizeof buffer;
    EXPECT_EQ(transport.getProperty("Status", buffer, &size), 0);
    EXPECT_STREQ(buffer, "401");
    EXPECT_EQ(transport.getProperty("Uri", buffer, &size), -1);  // does not fit
    char head[64];
    const std::string expected = "HTTP/1.1 401 Refused\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(transport.getReplyHead(head, sizeof head), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(head, expected.size()), expected);
}

// Some devices answer in MTOM form: the envelope is the package's root part, the one that "start" names, or the
// first when it names none.
TEST_F(SOAPCall, ReadsTheRootPartOfAnMtomReply) {
    const std::string other = "--b1\r\nContent-Type: application/octet-stream\r\nContent-ID: <data@cam>\r\n\r\nxx\r\n";
    const std::string root =
        "--b1 \r\nContent-Type: application/xop+xml; type=\"application/soap+xml\"\r\n"
        "Content-ID: <env@cam>\r\n\r\n" +
        kHostnameReply + "\r\n";
    struct Case {
        const char* what;
        std::string start;  // the start parameter, if any
        std::string body;
        int result;
    };
    const Case cases[] = {
        {"root first", "; start=\"<env@cam>\"", root + other + "--b1--\r\n", kCallDone},
        {"root second, named without brackets", "; start=env@cam", other + root + "--b1--", kCallDone},
        {"no start, with a preamble", "", "preamble\r\n" + root + other + "--b1--\r\n", kCallDone},
        {"a start that names no part", "; start=\"<gone@cam>\"", root + "--b1--", kCallDone},
        {"the root part cut short", "", root.substr(0, root.size() - 40), kCallReceiveFailed},
        {"not a package", "", kHostnameReply, kCallReceiveFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        poster->answer(200, c.body);
        std::string& head = poster->replies.back().head;
        head.insert(head.size() - 2,
                    "Content-Type: multipart/related; boundary=b1; type=\"application/xop+xml\"" + c.start + "\r\n");
        CSOAPMessage reply(nullptr);
        const auto request = hostnameRequest(nullptr);
        ::testing::internal::CaptureStdout();
        const int result = call("http://10.0.0.5/", request.get(), &reply, 5000);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        if (c.result == kCallDone) {
            EXPECT_STREQ(reply.getString("/Envelope/Body/GetHostnameResponse/HostnameInformation/Name"), "cam");
        }
    }
}
