#include "base/HttpAuth.h"

#include <gtest/gtest.h>

#include <string>

#include "support/HttpTestServer.h"

using xltest::digestParams;
using xltest::digestValid;

namespace {

std::string digestLine(const std::string& challenge, const char* user = "admin", const char* password = "12345",
                       const std::string& uri = "/onvif/device_service") {
    std::string line;
    EXPECT_TRUE(RPC::digestAuthorization(user, password, "POST", uri, challenge, line));
    return line;
}

// The value after "Authorization: ".
std::string credentials(const std::string& line) {
    const std::string prefix = "Authorization: ";
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    return line.substr(prefix.size());
}

}  // namespace

TEST(HttpAuth, BasicEncodesUserAndPassword) {
    std::string line = "keep ";
    EXPECT_TRUE(RPC::basicAuthorization("Aladdin", "open sesame", line));
    EXPECT_EQ(line, "keep Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    line.clear();
    RPC::basicAuthorization("admin", "", line);
    EXPECT_EQ(line, "Authorization: Basic YWRtaW46");
}

TEST(HttpAuth, DigestLineHasTheClientsFormAndADeviceAcceptsIt) {
    const std::string line = digestLine(
        "Digest realm=\"cam\", qop=\"auth,auth-int\", nonce=\"n-1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    const std::string value = credentials(line);
    EXPECT_TRUE(digestValid(value, "POST", "/onvif/device_service", "admin", "12345", "cam", "n-1")) << line;

    // Directive order and spelling as this client has always written them: no blanks, qop quoted, and "auth"
    // chosen from the offered list.
    const std::string head =
        "Authorization: Digest username=\"admin\",realm=\"cam\",nonce=\"n-1\","
        "uri=\"/onvif/device_service\",nc=";
    ASSERT_EQ(line.substr(0, head.size()), head);
    auto params = digestParams(value);
    EXPECT_NE(line.find("\",qop=\"auth\",opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos);
    EXPECT_EQ(params["qop"], "auth");
    // All 20 random bytes of the client nonce, zero bytes included, in Base64.
    EXPECT_EQ(params["cnonce"].size(), 28u);

    // One count for the whole process, written in decimal: eleven answers in a row cross ten.
    const int first = std::stoi(params["nc"]);
    for (int i = 1; i <= 10; ++i) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%08d", first + i);
        EXPECT_EQ(digestParams(credentials(digestLine("Digest realm=\"cam\", nonce=\"n-1\", qop=auth")))["nc"],
                  expected);
    }
}

TEST(HttpAuth, DigestReadsBareValuesAndAnswersAChallengeWithoutQop) {
    // Bare values, and a challenge without qop: the response covers HA1, nonce and HA2, with no qop, nc or cnonce.
    const std::string line = digestLine("Digest realm=cam, nonce=abc123", "root", "pass", "/a?b=1");
    EXPECT_EQ(line.find("nc="), std::string::npos);
    EXPECT_EQ(line.find("cnonce="), std::string::npos);
    EXPECT_EQ(line.find("qop="), std::string::npos);
    EXPECT_EQ(line.find("opaque="), std::string::npos);
    EXPECT_TRUE(digestValid(credentials(line), "POST", "/a?b=1", "root", "pass", "cam", "abc123")) << line;

    // Offered only what cannot be answered without the body: the same form.
    EXPECT_EQ(digestLine("Digest realm=\"cam\", nonce=\"n\", qop=\"auth-int\"").find("qop="), std::string::npos);

    // A realm that is never closed reads as empty.
    EXPECT_EQ(digestParams(credentials(digestLine("Digest nonce=\"n\", realm=\"cam")))["realm"], "");
    // Only the parameters, without the scheme, also serve.
    EXPECT_TRUE(digestValid(credentials(digestLine("realm=\"cam\", nonce=\"n\"")), "POST", "/onvif/device_service",
                            "admin", "12345", "cam", "n"));
}
