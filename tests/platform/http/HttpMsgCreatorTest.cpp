#include "platform/http/HttpMsgCreator.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
using Quelto::Webtrel::CHttpMsgCreator;
using Quelto::Webtrel::HTTP_METHOD_TYPE;

namespace {

std::string message(CHttpMsgCreator& creator) {
    size_t length = 99;
    const char* text = creator.GetMsg(length);
    return std::string(text, length);
}

}  // namespace

TEST(CHttpMsgCreator, WritesRequestsByteForByte) {
    CHttpMsgCreator creator;
    creator.Reset();
    EXPECT_TRUE(creator.SetRequestMethod(HTTP_METHOD_TYPE::get));
    EXPECT_TRUE(creator.SetURI("/axis-cgi/param.cgi?action=list&group=root.brand.prodnbr", 0));
    EXPECT_TRUE(creator.SetValue("Host", "10.0.0.5"));
    EXPECT_TRUE(creator.SetValue("Accept", "*/*"));
    EXPECT_TRUE(creator.SetValue("host", "0.0.0.0:0"));  // replaces, in any letter case
    EXPECT_EQ(message(creator),
              "GET /axis-cgi/param.cgi?action=list&group=root.brand.prodnbr HTTP/1.1\r\n"
              "Host: 0.0.0.0:0\r\nAccept: */*\r\n\r\n");

    // A POST carries its length, binary bodies included; a length given to SetURI cuts the text.
    creator.Reset();
    EXPECT_TRUE(creator.SetRequestMethod(HTTP_METHOD_TYPE::post));
    EXPECT_TRUE(creator.SetURI("/command/presetposition.cgi?junk", 27));
    EXPECT_TRUE(creator.SetValue("Content-Length", "999"));  // written from the body instead
    EXPECT_TRUE(creator.SetContent("a=1\0&b", 6));
    EXPECT_EQ(message(creator), "POST /command/presetposition.cgi HTTP/1.1\r\nContent-Length: 6\r\n\r\na=1\0&b"s);

    creator.SetContent(nullptr, 0);
    EXPECT_EQ(message(creator), "POST /command/presetposition.cgi HTTP/1.1\r\nContent-Length: 0\r\n\r\n");

    // Reset goes back to an empty GET, which has nothing to send until it has a target.
    creator.Reset();
    EXPECT_EQ(message(creator), "");
    creator.SetURI("/get?model");
    EXPECT_EQ(message(creator), "GET /get?model HTTP/1.1\r\n\r\n");
}

TEST(CHttpMsgCreator, RefusesWhatWouldBreakTheHead) {
    CHttpMsgCreator creator;
    EXPECT_TRUE(creator.SetURI("/ok"));
    EXPECT_FALSE(creator.SetURI("/a b"));
    EXPECT_EQ(message(creator), "");  // no target is left, so nothing goes out
    EXPECT_FALSE(creator.SetURI("/a\r\nX-Injected: 1"));
    EXPECT_FALSE(creator.SetURI(""));
    EXPECT_FALSE(creator.SetURI(nullptr));

    EXPECT_TRUE(creator.SetURI("/ok"));
    EXPECT_FALSE(creator.SetValue("Cookie", "a=1\r\nX-Injected: 1"));
    EXPECT_FALSE(creator.SetValue("Bad Name", "1"));
    EXPECT_FALSE(creator.SetValue("Bad:Name", "1"));
    EXPECT_FALSE(creator.SetValue("Host", nullptr));
    EXPECT_TRUE(creator.SetValue("X-Tab", "a\tb"));
    EXPECT_EQ(message(creator), "GET /ok HTTP/1.1\r\nX-Tab: a\tb\r\n\r\n");
}
