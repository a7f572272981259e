// A host's live stream of one brand camera, played from the simulated RTSP camera on port 554: the URL it asked
// for, and that two callbacks share the stream until the last one stops.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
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

}  // namespace xltest
