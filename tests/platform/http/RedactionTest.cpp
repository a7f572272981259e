// What log lines show of URLs, requests and bodies: the credentials that cameras carry in user information, in
// parameters of the query or the path, in header fields and in a body's elements never appear, and what a peer wrote
// stays one bounded line.
#include "platform/http/Redaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quelto::Webtrel {
namespace {

struct Case {
    std::string text;
    std::vector<std::string> secrets;
    std::string shown;
};

TEST(Redaction, UrlsShowNoCredentials) {
    const Case cases[] = {
        // User information: the password goes, whatever it holds; the user name stays.
        {"rtsp://admin:s3cr@t@10.0.0.5/live?a=b:c@d", {}, "rtsp://admin:***@10.0.0.5/live?a=b:c@d"},
        {"rtsp://admin:Ab#1?x@10.0.0.5:8554/live", {}, "rtsp://admin:***@10.0.0.5:8554/live"},
        {"rtsp://admin:pa%3Ass%20w0rd@127.0.0.2/live", {}, "rtsp://admin:***@127.0.0.2/live"},
        {"http://admin@10.0.0.5/", {}, "http://admin@10.0.0.5/"},
        {"rtsp://10.0.0.5:554/a:b@c", {}, "rtsp://10.0.0.5:554/a:b@c"},
        // Parameters that carry secrets, in the query or in the path, in any letter case.
        {"http://10.0.0.5/cgi-bin/snap.cgi?user=admin&pwd=s3cr3t&ch=1",
         {},
         "http://10.0.0.5/cgi-bin/snap.cgi?user=admin&pwd=***&ch=1"},
        {"rtsp://10.0.0.5/type=0&id=1&user=root&password=s3cr3t",
         {},
         "rtsp://10.0.0.5/type=0&id=1&user=root&password=***"},
        {"rtsp://10.0.0.5/&channel=0;&stream=0;&user=root;&pass=s3cr3t;",
         {},
         "rtsp://10.0.0.5/&channel=0;&stream=0;&user=root;&pass=***;"},
        {"rtsp://admin:pw@127.0.0.2/live;PWD=s3=cr3t#f", {}, "rtsp://admin:***@127.0.0.2/live;PWD=***#f"},
        {"http://10.0.0.5?user=admin&pwd=s3cr3t", {}, "http://10.0.0.5?user=admin&pwd=***"},
        {"/cgi?LoginPass=a&userPsw=b&Token=c&pw=d&key=e&auth=f&keyframe=1&empty_pwd=",
         {},
         "/cgi?LoginPass=***&userPsw=***&Token=***&pw=***&key=***&auth=***&keyframe=1&empty_pwd="},
        // A secret the caller knows, wherever it stands: a camera that reads the password raw in its path.
        {"rtsp://127.0.9.12:554/0/root:Pa55/main", {"Pa55"}, "rtsp://127.0.9.12:554/0/root:***/main"},
        {"rtsp://u:p@10.0.0.1/0/u:pw/main", {"pw", ""}, "rtsp://u:***@10.0.0.1/0/u:***/main"},
        // A known secret holding what ends a parameter's value goes whole, not only up to its ";".
        {"rtsp://10.0.0.5/type=0&user=root&password=se$c=r;et",
         {"se$c=r;et"},
         "rtsp://10.0.0.5/type=0&user=root&password=***"},
        // What a peer wrote: escaped and bounded.
        {"http://10.0.0.5/a\r\n[Error**] forged \"x\"", {}, "http://10.0.0.5/a\\x0D\\x0A[Error**] forged \\x22x\\x22"},
        {"http://" + std::string(5000, 'a') + "/", {}, "http://" + std::string(249, 'a') + "...(5008 bytes)"},
        {"not a url", {}, "not a url"},
        {"", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(urlForLog(c.text, c.secrets), c.shown) << c.text;
}

TEST(Redaction, RequestsShowTheirFirstLineWithoutCredentials) {
    const Case cases[] = {
        // Header fields never show: Authorization and cookies live there.
        {"GET /live.sdp HTTP/1.1\r\nHost: 10.0.0.5\r\nAuthorization: Basic YWRtaW46czNjcjN0\r\nCookie: s=1\r\n\r\n",
         {},
         "GET /live.sdp HTTP/1.1"},
        {"DESCRIBE rtsp://admin:s3cr3t@10.0.0.5/live RTSP/1.0\nCSeq: 1\nAuthorization: Digest x\n\n",
         {},
         "DESCRIBE rtsp://admin:***@10.0.0.5/live RTSP/1.0"},
        // The target as a URL is shown, the version kept.
        {"GET /cgi-bin/view.cgi?user=admin&passwd=s3cr3t&ch=1 HTTP/1.1\r\n\r\n",
         {},
         "GET /cgi-bin/view.cgi?user=admin&passwd=***&ch=1 HTTP/1.1"},
        {"GET /video.cgi?u=admin&p=s3cr3t HTTP/1.0\r\n", {"s3cr3t"}, "GET /video.cgi?u=admin&p=*** HTTP/1.0"},
        {"GET /video.cgi?pwd=s3cr3t", {}, "GET /video.cgi?pwd=***"},
        // A bare target, as a path is given before its request is built.
        {"/cgi-bin/set.cgi?pwd=s3cr3t", {}, "/cgi-bin/set.cgi?pwd=***"},
        // Overlong and control characters.
        {"GET /" + std::string(400, 'x') + " HTTP/1.1\r\n", {}, "GET /" + std::string(251, 'x') + "...(414 bytes)"},
        {"GET /a\x1b[2J\x7f HTTP/1.1\r\n", {}, "GET /a\\x1B[2J\\x7F HTTP/1.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(requestForLog(c.text, c.secrets), c.shown) << c.text;
}

TEST(Redaction, BodiesShowNoSecretElementsOrParameters) {
    const Case cases[] = {
        // Elements named like a secret, with or without a prefix, whole or left open; their closing tags and
        // what follows them stay as they were.
        {"<User><Name>admin</Name><Password>s3cret</Password>\n<Next/></User>",
         {},
         "<User><Name>admin</Name><Password>***</Password>\\x0A<Next/></User>"},
        {"<a><Pwd>1</Pwd><tt:Token>2</tt:Token><Key>3</Key><KeyFrameInterval>30</KeyFrameInterval></a>",
         {},
         "<a><Pwd>***</Pwd><tt:Token>***</tt:Token><Key>***</Key><KeyFrameInterval>30</KeyFrameInterval></a>"},
        {"<a><Password type=\"x\">s3cret</Password><Password/><Password></Password>",
         {},
         "<a><Password type=\\x22x\\x22>***</Password><Password/><Password></Password>"},
        {"<a><Pwd><![CDATA[s<3>cret]]></Pwd>", {}, "<a><Pwd>***</Pwd>"},
        {"<a><Pwd>s3cret", {}, "<a><Pwd>***"},
        // Parameters, in lines or in attributes, and a secret the caller knows.
        {"root.Name=cam\nroot.Pwd=s3cret\r\nuser=admin&pwd=s3&x=1",
         {},
         "root.Name=cam\\x0Aroot.Pwd=***\\x0D\\x0Auser=admin&pwd=***&x=1"},
        {"<User password=\"s3 cret\" name='a'/>", {}, "<User password=\\x22***\\x22 name='a'/>"},
        {"<Auth>admin:Pa55</Auth><Note>Pa55</Note>", {"Pa55"}, "<Auth>***</Auth><Note>***</Note>"},
        // Bounded and escaped, after the secrets are gone.
        {"<Pwd>" + std::string(300, 's') + "</Pwd>\x1b\x07\x08", {}, "<Pwd>***</Pwd>\\x1B\\x07\\x08"},
        {"<a>" + std::string(400, 'x') + "</a>", {}, "<a>" + std::string(253, 'x') + "...(407 bytes)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyForLog(c.text, c.secrets), c.shown) << c.text;
}

}  // namespace
}  // namespace Quelto::Webtrel
