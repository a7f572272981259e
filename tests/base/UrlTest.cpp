#include <gtest/gtest.h>

#include <string>

#include "base/Url.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

struct SplitCase {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* path;
};

void expectSplit(bool (*split)(const std::string&, std::string&, std::string&, int&), const SplitCase& c) {
    std::string path = "untouched", host = "untouched";
    int port = -7;
    EXPECT_EQ(split(c.url, path, host, port), c.ok) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
}

}  // namespace

TEST(SplitRtspUrl, TakesHostPortAndPath) {
    const SplitCase cases[] = {
        {"rtsp://10.0.0.5/live", true, "10.0.0.5", 554, "/live"},
        {"rtsp://10.0.0.5:8554", true, "10.0.0.5", 8554, ""},
        {"rtsp://10.0.0.5", true, "10.0.0.5", 554, ""},
        {"rtsp://admin:12345@10.0.0.5:8554/ch1", true, "10.0.0.5", 8554, "/ch1"},
        {"rtsp://admin:p@ss@10.0.0.5/ch1", true, "10.0.0.5", 554, "/ch1"},
        {"rtsp://10.0.0.5/live?auth=a:b@c", true, "10.0.0.5", 554, "/live?auth=a:b@c"},
        {"rtsp://10.0.0.5:abc/live", true, "10.0.0.5", 0, "/live"},
        {"url=rtsp://cam.example:10554/x", true, "cam.example", 10554, "/x"},
        {"RTSP://10.0.0.5/live", false, "untouched", -7, "untouched"},
        {"http://10.0.0.5/live", false, "untouched", -7, "untouched"},
    };
    for (const SplitCase& c : cases)
        expectSplit(RPC::splitRtspUrl, c);
}

TEST(SplitHttpUrl, DefaultsToPort80) {
    const SplitCase cases[] = {
        {"http://10.0.0.5/cgi-bin/a.cgi", true, "10.0.0.5", 80, "/cgi-bin/a.cgi"},
        {"http://root:pass@10.0.0.5:8080/a?b=c:d", true, "10.0.0.5", 8080, "/a?b=c:d"},
        {"rtsp://10.0.0.5/live", false, "untouched", -7, "untouched"},
    };
    for (const SplitCase& c : cases)
        expectSplit(RPC::splitHttpUrl, c);
}

TEST(ParseHttpUrl, AcceptsOnlyDottedAddresses) {
    const SplitCase cases[] = {
        {"http://admin:secret@192.168.1.20:8080/snap.jpg", true, "192.168.1.20", 8080, "/snap.jpg"},
        {"rtsp://192.168.1.20/ch1", true, "192.168.1.20", 554, "/ch1"},
        {"http://192.168.1.20", true, "192.168.1.20", 80, ""},
        {"ftp://192.168.1.20/x", true, "192.168.1.20", -7, "/x"},
        {"http://192.168.1.20/go?to=http://u@10.1.1.1:99/", true, "192.168.1.20", 80, "/go?to=http://u@10.1.1.1:99/"},
        {"http://1.2.3.256/", false, "1.2.3.256", 80, "/"},
        {"http://1.2.3/", false, "1.2.3", 80, "/"},
        {"http://1.2.3.4.5/", false, "1.2.3.4.5", 80, "/"},
        {"http://-1.2.3.4/", false, "-1.2.3.4", 80, "/"},
        {"http://1.2.3.4x/", false, "1.2.3.4x", 80, "/"},
        {"192.168.1.20/snap.jpg", false, "untouched", -7, "untouched"},
    };
    for (const SplitCase& c : cases)
        expectSplit(RPC::parseHttpUrl, c);
}

TEST(ParseHttpUrl, LogsARefusedHostName) {
    std::string path, host;
    int port = 0;
    CaptureStdout();
    EXPECT_FALSE(RPC::parseHttpUrl("http://user:secret@camera.local/a", path, host, port));
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("Invalid ipv4!!! ip:camera.local\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("secret"), std::string::npos);
    // The host is a peer's: a line end in it is quoted, not written.
    CaptureStdout();
    EXPECT_FALSE(RPC::parseHttpUrl("http://cam\n[Error**] forged/a", path, host, port));
    EXPECT_NE(GetCapturedStdout().find("Invalid ipv4!!! ip:cam\\x0A[Error**] forged\n"), std::string::npos);
}

TEST(SplitUrl, KeepsUserInformationApart) {
    const auto parts = RPC::splitUrl("rtsp://admin:a:b@c@10.0.0.5:554/Streaming/101?x=@");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "rtsp");
    EXPECT_EQ(parts->user, "admin");
    EXPECT_EQ(parts->password, "a:b@c");
    EXPECT_EQ(parts->host, "10.0.0.5");
    EXPECT_EQ(parts->port, 554);
    EXPECT_EQ(parts->path, "/Streaming/101?x=@");
    EXPECT_FALSE(RPC::splitUrl("10.0.0.5/live"));
    EXPECT_FALSE(RPC::splitUrl("http://10.0.0.5")->port);
}

TEST(ReplaceUrlHost, ReplacesEverythingBetweenTheSlashes) {
    const struct {
        const char* url;
        bool ok;
        const char* out;
    } cases[] = {
        {"rtsp://admin:pw@10.0.0.1:554/live", true, "rtsp://192.168.0.9:8554/live"},
        {"rtsp://10.0.0.1/a/b", true, "rtsp://192.168.0.9:8554/a/b"},
        {"rtsp://10.0.0.1", false, "rtsp://10.0.0.1"},
        {"10.0.0.1/live", false, "10.0.0.1/live"},
    };
    for (const auto& c : cases) {
        std::string out = "junk";
        EXPECT_EQ(RPC::replaceUrlHost(c.url, "192.168.0.9:8554", out), c.ok) << c.url;
        EXPECT_EQ(out, c.out);
    }
}

TEST(SplitUrl, TakesRawPasswordsThatHoldQueryOrFragmentSigns) {
    const char* text = "rtsp://admin:Ab#1?x@10.0.0.5:8554/live";
    const auto parts = RPC::splitUrl(text);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->user, "admin");
    EXPECT_EQ(parts->password, "Ab#1?x");
    EXPECT_EQ(parts->host, "10.0.0.5");
    EXPECT_EQ(parts->port, 8554);
    EXPECT_EQ(parts->path, "/live");
}
