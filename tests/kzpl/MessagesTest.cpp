// The texts of KZPL signalling: what is read out of From, Via and the XML bodies, and the INVITE body.
#include <gtest/gtest.h>

#include <regex>

#include "kzpl/KZPLMessages.h"

namespace {

using namespace RPC::KZPL;

TEST(KzplMessages, DeviceIdOfFrom) {
    const struct {
        const char* from;
        const char* id;  // null: refused
    } cases[] = {
        {"<sip:31011500991320000001@10.1.2.3:5060>;tag=1", "31011500991320000001"},
        {"sip:dev@10.1.2.3", "dev"},
        {"\"Gate\" <sip:ab@h>", "ab"},
        {"<sip:1234567890123456789012345678901@h>", "1234567890123456789012345678901"},  // 31 characters
        {"<sip:12345678901234567890123456789012@h>", nullptr},                           // 32
        {"<sip:@h>", nullptr},
        {"<sip:nohost>", nullptr},
        {"no colon", nullptr},
        {"<sip:a b@h>", nullptr},
        {"<sip:a>b@h>", nullptr},
        {"<sip:a\tb@h>", nullptr},
    };
    for (const auto& c : cases) {
        const auto id = deviceIdOfFrom(c.from);
        if (c.id == nullptr)
            EXPECT_FALSE(id) << c.from;
        else
            EXPECT_EQ(id.value_or("(none)"), c.id) << c.from;
    }
}

TEST(KzplMessages, ParseVia) {
    const struct {
        const char* via;
        const char* ip;  // null: refused
        int port;
    } cases[] = {
        {"SIP/2.0/UDP 10.1.2.3:5060;branch=z9hG4bK1", "10.1.2.3", 5060},
        {"SIP/2.0/UDP 10.1.2.3:5061", "10.1.2.3", 5061},
        {"SIP/2.0/UDP 10.1.2.3;branch=z9hG4bK1", nullptr, 0},
        {"SIP/2.0/UDP host.example:5060;branch=x", nullptr, 0},
        {"SIP/2.0/UDP 10.1.2.3:70000;branch=x", nullptr, 0},
        {"SIP/2.0/UDP 10.1.2.3:abc", nullptr, 0},
        {"nothing here", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto via = parseVia(c.via);
        if (c.ip == nullptr) {
            EXPECT_FALSE(via) << c.via;
            continue;
        }
        ASSERT_TRUE(via) << c.via;
        EXPECT_EQ(via->ip, c.ip);
        EXPECT_EQ(via->port, c.port);
    }
}

TEST(KzplMessages, OnlyThreeSpellingsAreKeepalives) {
    for (const char* yes : {"Keepalive", "KeepAlive", "keepalive"})
        EXPECT_TRUE(isKeepalive(yes)) << yes;
    for (const char* no : {"KEEPALIVE", "keepAlive", "Keepalive ", "", "RealLive"})
        EXPECT_FALSE(isKeepalive(no)) << no;
}

TEST(KzplMessages, BodiesAndSendSocket) {
    const auto answer = parseBody(
        "<?xml version=\"1.0\"?><Action><Variable>RealLive</Variable><SendSocket>10.1.2.3 UDP 15000</SendSocket>"
        "</Action>");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->hasVariable);
    EXPECT_EQ(answer->variable, "RealLive");
    EXPECT_EQ(sendSocketIp(answer->sendSocket), "10.1.2.3");
    EXPECT_EQ(sendSocketIp("10.1.2.3"), "") << "no blank, no address";

    const auto bare = parseBody("<Action><SendSocket>10.1.2.3 UDP 1</SendSocket></Action>");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->hasVariable);
    EXPECT_FALSE(parseBody("not xml"));
    EXPECT_FALSE(parseBody(""));
}

TEST(KzplMessages, InviteBodyAsksForTheLiveStreamAndNamesWhereToSend) {
    EXPECT_EQ(buildInviteBody("192.168.0.5", "UDP", 20001),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<Action>\n"
              "    <Variable>RealLive</Variable>\n"
              "    <StreamNo>0</StreamNo>\n"
              "    <Format>720P</Format>\n"
              "    <BitRate>4000</BitRate>\n"
              "    <FrameRate>25</FrameRate>\n"
              "    <CodeCompression>IPP</CodeCompression>\n"
              "    <GOP>20</GOP>\n"
              "    <WithAudio>YES</WithAudio>\n"
              "    <ReceiveSocket>192.168.0.5 UDP 20001</ReceiveSocket>\n"
              "</Action>\n");
}

TEST(KzplMessages, RegisterDateHasMillisecondsAndNoZone) {
    EXPECT_TRUE(std::regex_match(registerDate(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})")))
        << registerDate();
}

}  // namespace
