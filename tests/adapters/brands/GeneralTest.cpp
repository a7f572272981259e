// "General" as a host reaches it through its class IDs: any RTSP URL, live or recorded, from the simulated RTSP
// camera, and a login that only asks whether the URL's host accepts a connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/LastError.h"

namespace {

using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Stream::IStreamSource;
using Quelto::Stream::StreamType;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

xlsim::Stream streamAt(std::string path) {
    xlsim::Stream stream{.path = std::move(path), .tracks = {xlsim::h264Track(xltest::h264Content())}};
    stream.multicast = xlsim::MulticastGroup{"239.1.2.5", 25000};
    return stream;
}

ServerInfo recordOf(const std::string& url) {
    ServerInfo record;
    record.url = url;
    return record;
}

// A source by URL, as a host asks for one with the transport byte (-1 for none).
TComPtr<IStreamSource> byUrl(const std::string& url, int protocol) {
    return getComponentInstance<IStreamSource>(ClassID("General.MediaRealStream"), ServerInfo::none, url.c_str(),
                                               protocol);
}

TEST(General, PlaysTheUrlItIsMadeWithAndSharesItAmongCallbacks) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::CameraOptions options;
    options.address = "127.0.0.81";
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(streamAt("/live"));
    rtsp.start();
    const std::string url = rtsp.url("/live");
    TComPtr<IClient> client = createClient(ClassID("General"), recordOf(url));
    ASSERT_FALSE(client.empty());
    EXPECT_TRUE(client->login());  // the URL's host accepts a connection
    auto config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("General"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    Json::Value table;
    EXPECT_TRUE(config->getConfig("ALL", table));
    EXPECT_TRUE(table.isNull());  // the answer alone tells

    auto source = byUrl(url, 0);
    ASSERT_FALSE(source.empty());
    xltest::FrameCount first, second;
    ASSERT_TRUE(source->start(first.proc()));
    ASSERT_TRUE(source->start(second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return first.frames > 3 && second.frames > 3; }));
    EXPECT_EQ(rtsp.stats().sessions, 1u);  // one stream for both
    EXPECT_TRUE(source->stop(first.proc()));
    const int before = second.frames;
    EXPECT_TRUE(xltest::waitFor([&] { return second.frames > before + 3; }));  // the other callback goes on
    EXPECT_TRUE(source->stop(second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
    EXPECT_EQ(
        getComponentInstance<IStreamSource>(ClassID("General.MediaRealStream"), ServerInfo::none, url.c_str(), 0).get(),
        source.get());  // sources are kept by URL
}

TEST(General, WithoutAUrlForItsStreamASourcePlaysNothing) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::CameraOptions options;
    options.address = "127.0.0.82";
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(streamAt("/main"));
    rtsp.addStream(streamAt("/sub"));
    rtsp.start();
    // The record names another host, so that only the streams reach this camera.
    TComPtr<IClient> client = createClient(ClassID("General"), recordOf("rtsp://127.0.0.99:1/none"));
    ASSERT_FALSE(client.empty());

    // Made without a protocol: nothing until the host gives the URLs.
    auto main = getComponentInstance<IStreamSource>(ClassID("General.MediaRealStream"), ServerInfo::none, 0,
                                                    StreamType::kStreamMain, std::string("main rule"));
    auto extra = getComponentInstance<IStreamSource>(ClassID("General.MediaRealStream"), ServerInfo::none, 0,
                                                     StreamType::kStreamExtra, std::string("extra rule"));
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(extra.empty());
    xltest::FrameCount host;
    EXPECT_FALSE(main->start(host.proc()));
    Json::Value mainOnly;
    mainOnly["MainUrl"] = rtsp.url("/main");
    ASSERT_TRUE(extra->setOptions(mainOnly));
    EXPECT_FALSE(extra->start(host.proc()));  // the extra stream wants "SubUrl"
    EXPECT_EQ(rtsp.stats().connections, 0u);

    ASSERT_TRUE(main->setOptions(mainOnly));
    Json::Value both = mainOnly;
    both["SubUrl"] = rtsp.url("/sub");
    ASSERT_TRUE(extra->setOptions(both));
    xltest::FrameCount other;
    ASSERT_TRUE(main->start(host.proc()));
    ASSERT_TRUE(extra->start(other.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3 && other.frames > 3; }));
    std::vector<std::string> described;
    for (const auto& request : rtsp.requests())
        if (request.method == "DESCRIBE")
            described.push_back(request.uri);
    std::sort(described.begin(), described.end());  // the two streams open side by side
    EXPECT_EQ(described, (std::vector<std::string>{rtsp.url("/main"), rtsp.url("/sub")}));
    EXPECT_TRUE(main->stop(host.proc()));
    EXPECT_TRUE(extra->stop(other.proc()));

    auto config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("General"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    Json::Value table;
    const auto connections = rtsp.stats().connections;
    EXPECT_FALSE(config->getConfig("Encode", table));
    EXPECT_EQ(rtsp.stats().connections, connections);  // no traffic for a table it does not have
    int result = 0;
    EXPECT_FALSE(config->setConfig("Base", table, result, 0));
    Quelto::Bascor::setLastError(0);
    EXPECT_FALSE(config->getDefault("Base", table));
    EXPECT_FALSE(config->restoreExcept(table, result));
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);   // refused plainly, not as "not supported"
    EXPECT_FALSE(config->getConfig("ALL", table));  // nothing listens at the record's URL
}

TEST(General, TheProtocolPicksTheTransport) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::CameraOptions options;
    options.address = "127.0.0.83";
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(streamAt("/live"));
    rtsp.start();
    TComPtr<IClient> client = createClient(ClassID("General"), recordOf(rtsp.url("/live")));
    ASSERT_FALSE(client.empty());
    struct Case {
        int protocol;
        const char* transport;  // what SETUP asks for
    };
    for (const Case& c : {Case{0, "RTP/AVP/TCP;unicast"}, Case{1, "RTP/AVP;unicast"}, Case{2, "RTP/AVP;multicast"}}) {
        SCOPED_TRACE(c.protocol);
        // Sources are kept by URL: each case asks by a URL of its own for the same stream.
        const std::string url = rtsp.url("/live") + "?case=" + std::to_string(c.protocol);
        rtsp.addStream(streamAt("/live?case=" + std::to_string(c.protocol)));
        auto source = byUrl(url, c.protocol);
        ASSERT_FALSE(source.empty());
        const size_t before = rtsp.requests().size();
        xltest::FrameCount host;
        ASSERT_TRUE(source->start(host.proc()));
        EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }));
        std::string transport;
        const auto requests = rtsp.requests();
        for (size_t i = before; i < requests.size() && transport.empty(); ++i)
            if (requests[i].method == "SETUP")
                transport = requests[i].header("Transport");
        EXPECT_EQ(transport.rfind(c.transport, 0), 0u) << transport;
        EXPECT_TRUE(source->stop(host.proc()));
    }
}

TEST(General, LoginTestsTheUrlsHostOnItsOwnPortOr554) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::CameraOptions options;
    options.address = "127.0.0.84";
    options.port = 554;
    xlsim::RtspCamera rtsp(options);
    rtsp.start();
    struct Case {
        const char* url;
        bool reachable;
    };
    const Case cases[] = {
        {"rtsp://admin:pass@127.0.0.84/stream1", true},  // no port: 554, and the user information is skipped
        {"rtsp://127.0.0.84:554/stream1", true},
        {"rtsp://127.0.0.85:554/stream1", false},  // nobody there
        {"http://127.0.0.84/stream1", false},      // port 80
        {"not a url", false},
    };
    for (const Case& c : cases) {
        TComPtr<IClient> client = createClient(ClassID("General"), recordOf(c.url));
        ASSERT_FALSE(client.empty()) << c.url;
        EXPECT_EQ(client->login(), c.reachable) << c.url;
    }
}

TEST(General, PlaysARecordingOverItsPathsRange) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::CameraOptions options;
    options.address = "127.0.0.86";
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(streamAt("/record"));
    rtsp.start();
    TComPtr<IClient> client = createClient(ClassID("General"), recordOf(rtsp.url("/record")));
    auto recording =
        getComponentInstance<IStreamSource>(ClassID("General.MediaFileStream"), ServerInfo::none,
                                            std::string("2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:3"), 0);
    ASSERT_FALSE(recording.empty());
    Json::Value url;
    url["Url"] = rtsp.url("/record");
    ASSERT_TRUE(recording->setOptions(url));
    xltest::FrameCount host;
    ASSERT_TRUE(recording->start(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }));
    EXPECT_EQ(host.channel, 3);
    bool ranged = false;
    for (const auto& request : rtsp.requests())
        ranged = ranged ||
                 (request.method == "PLAY" && request.header("Range").find("20140521T101500Z") != std::string::npos);
    EXPECT_TRUE(ranged);
    EXPECT_TRUE(recording->stop(host.proc()));
    EXPECT_FALSE(recording->stop(host.proc()));
}

}  // namespace
