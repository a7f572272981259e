// A host's live stream of one brand camera, played from the simulated RTSP camera: the URL it asked for, the
// transport it set up, and that two callbacks share the stream until the last one stops; and the URL a brand's
// session builds for a stream type.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "adapters/kit/Camera.h"
#include "adapters/kit/RtspMediaSession.h"
#include "base/HttpClient.h"
#include "xenolink/Component.h"
#include "xenolink/IStreamSource.h"

namespace xltest {

struct LiveCamera {
    // Serves every path under `prefix` at address:554.
    LiveCamera(const std::string& address, const std::string& prefix) {
        xlsim::CameraOptions options;
        options.address = address;
        options.port = 554;
        rtsp = std::make_unique<xlsim::RtspCamera>(options);
        rtsp->addStream(xlsim::Stream{.path = prefix + "*", .tracks = {xlsim::h264Track(h264Content())}});
        rtsp->start();
    }
    // The URIs of the DESCRIBE requests, in order.
    std::vector<std::string> asked() const {
        std::vector<std::string> uris;
        for (const auto& request : rtsp->requests())
            if (request.method == "DESCRIBE")
                uris.push_back(request.uri);
        return uris;
    }
    std::unique_ptr<xlsim::RtspCamera> rtsp;
};

// Plays `brand`'s stream of `type` for the client made already, with two callbacks: frames reach both, the
// second keeps them after the first stops, and the stream closes after the last stop.
inline void playShared(const std::string& brand, Quelto::Stream::StreamType type, const LiveCamera& camera) {
    using namespace std::chrono_literals;
    auto live = Quelto::Component::getComponentInstance<Quelto::Stream::IStreamSource>(
        Quelto::Component::ClassID(brand + ".MediaRealStream"), Quelto::Component::ServerInfo::none, 0, type,
        std::string());
    ASSERT_FALSE(live.empty());
    FrameCount first;
    FrameCount second;
    ASSERT_TRUE(live->start(first.proc()));
    EXPECT_TRUE(waitFor([&] { return first.frames > 3; }, 8s));
    ASSERT_TRUE(live->start(second.proc()));
    ASSERT_TRUE(live->stop(first.proc()));
    const int before = second.frames;
    EXPECT_TRUE(waitFor([&] { return second.frames > before + 3; }, 8s));
    ASSERT_TRUE(live->stop(second.proc()));
    EXPECT_TRUE(waitFor([&] { return camera.rtsp->stats().playing == 0; }));
}

// One brand's main stream, played through the brand's class IDs.
struct StreamCase {
    const char* brand;
    const char* address;
    uint16_t rtspPort;
    std::string path;      // as the simulated camera serves it; "*" ends a prefix
    std::string expected;  // the URL asked for, or its beginning when `path` ends in "*"
    bool udp;
    // The brand's CGIs, as the scripted camera answers them.
    std::function<void(xlsim::ScriptedCamera&)> script{};
};

inline void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.brand; }

inline std::string caseName(const ::testing::TestParamInfo<StreamCase>& info) { return info.param.brand; }

// Plays `c` with `password` in the record and its transport byte out of range, so that the brand's transport
// holds: `checkAsked` judges the RTSP requests once frames come, every SETUP goes over the case's transport, a
// second callback shares the stream and the stream closes with the last one.
inline void playOverItsTransport(const StreamCase& c, const char* password,
                                 const std::function<void(const std::vector<xlsim::RequestRecord>&)>& checkAsked) {
    using namespace std::chrono_literals;
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http(c.address);
    if (c.script)
        c.script(http);
    xlsim::CameraOptions options;
    options.address = c.address;
    options.port = c.rtspPort;
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(xlsim::Stream{.path = c.path, .tracks = {xlsim::h264Track(h264Content())}});
    rtsp.start();

    Quelto::Component::ServerInfo record = cameraRecord(c.address, http.port(), password);
    record.socketType = 255;  // neither 0 nor 1: the brand's transport holds
    auto client = Quelto::Component::createClient(Quelto::Component::ClassID(c.brand), record);
    ASSERT_FALSE(client.empty());
    auto live = Quelto::Component::getComponentInstance<Quelto::Stream::IStreamSource>(
        Quelto::Component::ClassID(std::string(c.brand) + ".MediaRealStream"), Quelto::Component::ServerInfo::none, 0,
        Quelto::Stream::StreamType::kStreamMain, std::string());
    ASSERT_FALSE(live.empty());
    FrameCount first;
    FrameCount second;
    ASSERT_TRUE(live->start(first.proc()));
    EXPECT_TRUE(waitFor([&] { return first.frames > 3; }, 8s));
    const auto requests = rtsp.requests();
    ASSERT_FALSE(requests.empty());
    checkAsked(requests);
    for (const auto& request : requests) {
        if (request.method == "SETUP") {
            EXPECT_EQ(request.header("Transport").find("RTP/AVP/TCP") == std::string::npos, c.udp)
                << request.header("Transport");
        }
    }

    // A second callback shares the stream; the stream closes with the last one.
    ASSERT_TRUE(live->start(second.proc()));
    EXPECT_TRUE(waitFor([&] { return second.frames > 3; }, 8s));
    ASSERT_TRUE(live->stop(first.proc()));
    const int before = second.frames;
    EXPECT_TRUE(waitFor([&] { return second.frames > before + 3; }, 8s));
    ASSERT_TRUE(live->stop(second.proc()));
    EXPECT_TRUE(waitFor([&] { return rtsp.stats().playing == 0; }));
}

// A brand camera's record and device cache, for building its sessions' URLs without a camera.
struct Fixture {
    explicit Fixture(const std::string& address, const std::string& password = "se&cret",
                     const std::string& user = "root")
        : http(cameraRecord(address, 80, password, user)) {}
    CHttpClient http;
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo& cache() const {
        return *RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance(http.getServerInfo().address);
    }
};

template <class Session>
std::optional<RPC::HttpRtsp::Kit::StreamTarget> targetOf(Fixture& f, int channel, int type, unsigned port = 554) {
    const auto session = RPC::makeClosed<Session>(f.http, channel, Quelto::Media::kVideoGroupDefault,
                                                  static_cast<Quelto::Media::StreamType>(type));
    return session->target(RPC::HttpRtsp::Kit::Camera(f.http), port);
}

// One URL that a session builds, and what it must be: none for a refusal, else the URL and, where set, the
// transport and the keep-alive.
struct UrlCase {
    const char* what;
    std::optional<RPC::HttpRtsp::Kit::StreamTarget> target;
    const char* url;  // null: refused
    std::optional<int> transport{};
    std::optional<RPC::HttpRtsp::Kit::KeepAlive> keepAlive{};
};

inline void checkUrls(const std::vector<UrlCase>& cases) {
    for (const UrlCase& c : cases) {
        if (c.url == nullptr) {
            EXPECT_FALSE(c.target) << c.what;
            continue;
        }
        ASSERT_TRUE(c.target) << c.what;
        EXPECT_EQ(c.target->url, c.url) << c.what;
        if (c.transport) {
            EXPECT_EQ(c.target->transport, *c.transport) << c.what;
        }
        if (c.keepAlive) {
            EXPECT_EQ(c.target->keepAlive, *c.keepAlive) << c.what;
        }
    }
}

}  // namespace xltest
