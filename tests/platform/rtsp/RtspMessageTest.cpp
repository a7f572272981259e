// Reply heads and header values as cameras spell them, and the request text as it goes out.
#include "platform/rtsp/RtspMessage.h"

#include "platform/rtsp/RtspUrl.h"

#include <gtest/gtest.h>

namespace Quelto::Rivosvr {
namespace {

TEST(RtspMessage, ReadsReplyHeads) {
    struct Case {
        const char* name;
        const char* head;
        int status;
        uint32_t cseq;
        const char* session;  // the Session value as written
    };
    const Case cases[] = {
        {"plain", "RTSP/1.0 200 OK\r\nCSeq: 2\r\nSession: F8F8E425\r\n\r\n", 200, 2, "F8F8E425"},
        {"lower-case name", "RTSP/1.0 200 OK\r\nCseq: 6\r\nSession: 231970\r\n\r\n", 200, 6, "231970"},
        {"trailing blank", "RTSP/1.0 401 Unauthorized\r\nCSeq: 1 \r\n\r\n", 401, 1, ""},
        {"padded value", "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession:        708345999;timeout=60\r\n\r\n", 200, 3,
         "708345999;timeout=60"},
        {"no reason, bare LF", "RTSP/1.0 200\nCSeq: 9\nsession: abc\n\n", 200, 9, "abc"},
        {"folded", "RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: 1;\r\n timeout=5\r\n\r\n", 200, 4, "1; timeout=5"},
        {"line without colon", "RTSP/1.0 200 OK\r\ngarbage\r\nCSeq: 5\r\n\r\n", 200, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RtspMessage> m = parseRtspHead(c.head);
        ASSERT_TRUE(m);
        EXPECT_FALSE(m->request);
        EXPECT_EQ(m->status, c.status);
        EXPECT_EQ(m->cseq(), c.cseq);
        const std::string* session = m->header("SESSION");
        EXPECT_EQ(session != nullptr ? *session : "", c.session);
    }
    const auto request = parseRtspHead("GET_PARAMETER rtsp://10.0.0.1/live RTSP/1.0\r\nCSeq: 7\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->request);
    EXPECT_EQ(request->method, "GET_PARAMETER");
    EXPECT_EQ(request->target, "rtsp://10.0.0.1/live");

    EXPECT_FALSE(parseRtspHead(""));
    EXPECT_FALSE(parseRtspHead("HTTP/1.1 200 OK\r\n\r\n"));
    EXPECT_FALSE(parseRtspHead("RTSP/1.0 abc\r\n\r\n"));
}

TEST(RtspMessage, ReadsSessionHeaders) {
    struct Case {
        const char* value;
        const char* id;
        uint32_t timeout;
    };
    const Case cases[] = {
        {"1642021126;timeout=60", "1642021126", 60},
        {"9a90de54; timeout=120", "9a90de54", 120},
        {"708345999", "708345999", 0},
        {"l0TtlUFSR", "l0TtlUFSR", 0},
        {"abc;Timeout=30;x=y", "abc", 30},
    };
    for (const Case& c : cases) {
        const auto s = parseSessionHeader(c.value);
        ASSERT_TRUE(s) << c.value;
        EXPECT_EQ(s->id, c.id);
        EXPECT_EQ(s->timeoutSeconds, c.timeout);
    }
    EXPECT_FALSE(parseSessionHeader(" ;timeout=5"));
}

TEST(RtspMessage, ReadsTransportHeaders) {
    const TransportHeader tcp = parseTransportHeader("RTP/AVP/TCP;unicast;interleaved=2-3;ssrc= d6d6627;mode=\"play\"");
    EXPECT_EQ(tcp.profile, "RTP/AVP/TCP");
    ASSERT_TRUE(tcp.interleaved);
    EXPECT_EQ(tcp.interleaved->first, 2);
    EXPECT_EQ(tcp.interleaved->second, 3);
    EXPECT_EQ(tcp.ssrc, 0xd6d6627u);

    const TransportHeader udp = parseTransportHeader(
        "RTP/AVP;unicast;mode=PLAY;source=10.0.0.1;client_port=18714-18715;server_port=40004-40005;ssrc=0");
    ASSERT_TRUE(udp.serverPort);
    EXPECT_EQ(udp.serverPort->first, 40004);
    EXPECT_EQ(udp.serverPort->second, 40005);
    EXPECT_EQ(udp.source, "10.0.0.1");
    EXPECT_FALSE(udp.multicast);

    const TransportHeader group = parseTransportHeader("RTP/AVP;multicast;destination=239.1.2.3;port=5000;ttl=4");
    EXPECT_TRUE(group.multicast);
    EXPECT_EQ(group.destination, "239.1.2.3");
    ASSERT_TRUE(group.port);
    EXPECT_EQ(group.port->first, 5000);
    EXPECT_EQ(group.port->second, 5001);  // a lone port stands for the pair
    EXPECT_EQ(group.ttl, 4);
}

TEST(RtspMessage, WritesRequests) {
    RtspRequest r("SETUP", "rtsp://user:p@ss@10.0.0.1/0/user:pass/sub;x&y");
    r.set("Transport", "RTP/AVP/TCP;unicast;interleaved=0-1");
    r.set("transport", "RTP/AVP;unicast;client_port=5000-5001");  // replaces, in any letter case
    r.set("Session", "abc");
    EXPECT_EQ(r.serialize(4),
              "SETUP rtsp://user:p@ss@10.0.0.1/0/user:pass/sub;x&y RTSP/1.0\r\n"
              "CSeq: 4\r\n"
              "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n"
              "Session: abc\r\n"
              "\r\n");

    RtspRequest p("SET_PARAMETER", "rtsp://10.0.0.1");
    p.setBody("text/parameters", "ptzcommand: up  ptzvalue: 10");
    EXPECT_EQ(p.serialize(9),
              "SET_PARAMETER rtsp://10.0.0.1 RTSP/1.0\r\n"
              "CSeq: 9\r\n"
              "Content-Type: text/parameters\r\n"
              "Content-Length: 28\r\n"
              "\r\n"
              "ptzcommand: up  ptzvalue: 10");
}

TEST(RtspMessage, WritesRanges) {
    EXPECT_EQ(nptRange(0, 0), "npt=0.000-");
    EXPECT_EQ(nptRange(12.5, 0), "npt=12.500-");
    EXPECT_EQ(nptRange(1, 61.25), "npt=1.000-61.250");
    // Calendar times go out as they are: no zone conversion, and an end of zeros leaves the range open.
    const UtcTime start{2014, 5, 21, 10, 15, 0, 0};
    const UtcTime end{2014, 5, 21, 11, 0, 9, 0};
    EXPECT_EQ(clockRange(start, &end), "clock=20140521T101500Z-20140521T110009Z");
    EXPECT_EQ(clockRange(start, nullptr), "clock=20140521T101500Z-");
    const UtcTime zero{};
    EXPECT_EQ(clockRange(start, &zero), "clock=20140521T101500Z-");
}

TEST(RtspUrl, FindsTheServerOnlyBeforeThePath) {
    struct Case {
        const char* url;
        const char* host;
        uint16_t port;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"rtsp://10.0.0.1", "10.0.0.1", 554, "", ""},
        {"rtsp://10.0.0.1:8554/live", "10.0.0.1", 8554, "", ""},
        {"rtsp://admin:p%40ss@10.0.0.1/live", "10.0.0.1", 554, "admin", "p@ss"},
        {"rtsp://10.0.0.1:554/0/admin:secret/sub", "10.0.0.1", 554, "", ""},
        {"rtsp://10.0.0.1/user=a&password=b@c;x:y", "10.0.0.1", 554, "", ""},
        {"rtsp://cam.local?channel=1", "cam.local", 554, "", ""},
    };
    for (const Case& c : cases) {
        const auto parts = splitRtspUrl(c.url);
        ASSERT_TRUE(parts) << c.url;
        EXPECT_EQ(parts->host, c.host) << c.url;
        EXPECT_EQ(parts->port, c.port) << c.url;
        EXPECT_EQ(parts->user, c.user) << c.url;
        EXPECT_EQ(parts->password, c.password) << c.url;
    }
    for (const char* bad : {"http://10.0.0.1/", "rtsp://", "rtsp://10.0.0.1:x/", "rtsp://10.0.0.1:0/"})
        EXPECT_FALSE(splitRtspUrl(bad)) << bad;
}

}  // namespace
}  // namespace Quelto::Rivosvr
