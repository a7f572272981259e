#include "soap/HttpHeadParser.h"
#include "soap/HttpPoster.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quelto::SOAPFramework;

namespace {

std::string get(const CHttpHeadParser& parser, const char* name) {
    std::string value = "untouched";
    EXPECT_EQ(parser.get(name, value), 0) << name;
    return value;
}

}  // namespace

TEST(CHttpHeadParser, ReadsTheFieldsTheTransportAsksFor) {
    CHttpHeadParser parser;
    ASSERT_EQ(parser.parse("HTTP/1.1 401 Unauthorized\r\ncontent-length:  \"512\" \r\nConnection: close\r\n"
                           "Host: 10.0.0.5:8080\r\nX-Long:\r\n folded\r\n\r\n"),
              0);
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"Status", "401"},
        {"Status-Text", "Unauthorized"},
        {"Http-Version", "HTTP/1.1"},
        {"Content-Length", "512"},
        {"content_length", "512"},
        {"Connection", ""},  // "close" is not kept
        {"Host", "http://10.0.0.5:8080"},
        {"Transfer-Encoding", ""},
        {"Method", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(parser, c.name), c.value) << c.name;

    std::string value = "untouched";
    EXPECT_EQ(parser.get("X-Long", value), CHttpHeadParser::kUnknownField);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(get(parser, "multipart/related"), "untouched");  // not multipart: left as it was

    // An absent length reads empty, so that it differs from a length of 0.
    ASSERT_EQ(parser.parse("HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n\r\n"), 0);
    EXPECT_EQ(get(parser, "Content-Length"), "");
    EXPECT_EQ(get(parser, "Connection"), "Keep-Alive");
    ASSERT_EQ(parser.parse("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), 0);
    EXPECT_EQ(get(parser, "Content-Length"), "0");

    ASSERT_EQ(parser.parse("POST /onvif/device_service HTTP/1.0\r\nExpect: 100-continue\r\n\r\n"), 0);
    EXPECT_EQ(get(parser, "Method"), "POST");
    EXPECT_EQ(get(parser, "Uri"), "/onvif/device_service");
    EXPECT_EQ(get(parser, "Status"), "0");
    EXPECT_EQ(get(parser, "Expect"), "100-continue");
}

TEST(CHttpHeadParser, ReadsTheParametersOfAMultipartType) {
    CHttpHeadParser parser;
    const struct {
        const char* boundary;
        const char* expected;
    } cases[] = {{"\"abc%41\"", "abc%41"}, {"abc%41", "abcA"}, {"abc%4", "abc%4"}, {"ab c", "ab"}};
    for (const auto& c : cases) {
        ASSERT_EQ(parser.parse(std::string("HTTP/1.1 200 OK\r\nContent-Type: multipart/related; type=\"application/"
                                           "xop+xml\"; boundary=") +
                               c.boundary + "; start=\"<root>\"\r\n\r\n"),
                  0);
        EXPECT_EQ(get(parser, "multipart/related"), "true");
        EXPECT_EQ(get(parser, "boundary"), c.expected) << c.boundary;
        EXPECT_EQ(get(parser, "start"), "<root>");
        EXPECT_EQ(get(parser, "type"), "application/xop+xml");
        EXPECT_EQ(get(parser, "charset"), "");
    }
}

TEST(CHttpHeadParser, RefusesHeadsItCannotRead) {
    const struct {
        std::string head;
        int result;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", CHttpHeadParser::kHeadNotClosed},
        {"HTTP/1.1 200 OK\r\nBad Name: 2\r\n\r\n", CHttpHeadParser::kBadFieldName},
        {"HTTP/1.1 200 OK\r\n: 2\r\n\r\n", CHttpHeadParser::kBadFieldName},
        {"garbage\r\n\r\n", CHttpHeadParser::kHeadUnreadable},
        {"HTTP/1.1 200 OK\r\nX: " + std::string(kMaxReplyHeadBytes, 'a') + "\r\n\r\n",
         CHttpHeadParser::kHeadUnreadable},
        // Longer than the 1 KiB that an older limit allowed.
        {"HTTP/1.1 200 OK\r\nSet-Cookie: " + std::string(4000, 'c') + "\r\n\r\n", CHttpHeadParser::kHeadOk},
    };
    for (const auto& c : cases) {
        CHttpHeadParser parser;
        EXPECT_EQ(parser.parse(c.head), c.result) << c.head.substr(0, 40);
        EXPECT_EQ(parser.lastError(), c.result);
    }
}

// The head of one part of a multipart/related body, as the attachments write it.
TEST(CHttpHeadParser, ReadsTheHeadOfAMimePart) {
    CHttpHeadParser parser;
    ASSERT_EQ(parser.parse("\r\n--==b==\r\nContent-Type: multipart/related; boundary=inner\r\n"
                           "Content-Transfer-Encoding: binary\r\nContent-ID: <http://cam/0>\r\n"
                           "Location:\r\n part0\r\n\r\n",
                           true),
              0);
    EXPECT_EQ(get(parser, "Content-Type"), "multipart/related; boundary=inner");
    EXPECT_EQ(get(parser, "Content-Transfer-Encoding"), "binary");
    EXPECT_EQ(get(parser, "Content-ID"), "<http://cam/0>");
    EXPECT_EQ(get(parser, "Location"), "part0");
    EXPECT_EQ(get(parser, "boundary"), "");  // the part's own type names no parts around it
    EXPECT_EQ(get(parser, "multipart/related"), "untouched");
    EXPECT_EQ(get(parser, "Status"), "0");

    EXPECT_EQ(parser.parse("\r\n--==b==\r\nContent-ID: <x>\r\n", true), CHttpHeadParser::kHeadNotClosed);
    EXPECT_EQ(parser.parse("\r\n--==b==\r\nContent ID: <x>\r\n\r\n", true), CHttpHeadParser::kBadFieldName);

    // A message's head has no such fields.
    ASSERT_EQ(parser.parse("HTTP/1.1 200 OK\r\nContent-ID: <x>\r\n\r\n"), 0);
    EXPECT_EQ(get(parser, "Content-ID"), "");
}
