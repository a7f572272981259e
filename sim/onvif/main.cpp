// xenolink-sim-onvif: runs the simulated ONVIF camera until interrupted, for the demo and manual tests.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OnvifMediaServer.h"
#include "SimOnvifDevice.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [options]\n"
                 "  --address A          IPv4 address to listen on (127.0.0.1)\n"
                 "  --port N             TCP port (80)\n"
                 "  --user U             user name; empty asks nobody to log in (admin)\n"
                 "  --password P         password (or --password-file F, or XENOLINK_SIM_PASSWORD)\n"
                 "  --channels N         video channels (1)\n"
                 "  --clock-offset S     the device clock's offset from the real one, in seconds\n"
                 "  --tolerance S        how far a login's Created may lie off the device clock (30)\n"
                 "  --auth-failure M     soap400, soap401, html401 or empty401\n"
                 "  --rtsp-port N        the port written into stream addresses (554)\n"
                 "  --media              serve those streams and recordings over RTSP, with video made by FFmpeg\n"
                 "  --misbehave OP:HOW   e.g. GetProfiles:delay=3000,chunked=16 or '*:rubbish,times=1'\n"
                 "  --snapshot FILE      the JPEG picture that snapshot addresses give\n"
                 "  --motion-every S     channel 1 sees motion for a second every S seconds\n"
                 "  --quiet              do not print one line per request\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    xlsim::SimOnvifConfig config;
    config.printRequests = true;
    std::chrono::seconds offset{0};
    bool serveMedia = false;
    std::vector<std::pair<std::string, xlsim::Misbehaviour>> misbehaviour;
    long motionEvery = 0;
    std::optional<std::string> snapshot;
    if (const char* p = std::getenv("XENOLINK_SIM_PASSWORD"))
        config.password = p;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto integer = [&](long min, long max, long& out) {
            const char* v = value();
            if (!v)
                return false;
            char* end = nullptr;
            out = std::strtol(v, &end, 10);
            return *v && !*end && out >= min && out <= max;
        };
        long n = 0;
        if (arg == "--address") {
            const char* v = value();
            if (!v)
                return usage(argv[0]);
            config.address = v;
        } else if (arg == "--port") {
            if (!integer(0, 65535, n))
                return usage(argv[0]);
            config.port = static_cast<std::uint16_t>(n);
        } else if (arg == "--user") {
            const char* v = value();
            if (!v)
                return usage(argv[0]);
            config.user = v;
        } else if (arg == "--password") {
            const char* v = value();
            if (!v)
                return usage(argv[0]);
            config.password = v;
        } else if (arg == "--password-file") {
            const char* v = value();
            std::ifstream file(v ? v : "");
            if (!v || !std::getline(file, config.password))
                return usage(argv[0]);
        } else if (arg == "--channels") {
            if (!integer(1, 64, n))
                return usage(argv[0]);
            config.channels = static_cast<int>(n);
        } else if (arg == "--clock-offset") {
            if (!integer(-100000000, 100000000, n))
                return usage(argv[0]);
            offset = std::chrono::seconds(n);
        } else if (arg == "--tolerance") {
            if (!integer(0, 100000000, n))
                return usage(argv[0]);
            config.clockTolerance = std::chrono::seconds(n);
        } else if (arg == "--rtsp-port") {
            if (!integer(1, 65535, n))
                return usage(argv[0]);
            config.rtspPort = static_cast<std::uint16_t>(n);
        } else if (arg == "--auth-failure") {
            const std::string v = value() ? argv[i] : "";
            if (v == "soap400")
                config.authFailure = xlsim::AuthFailure::soapFault400;
            else if (v == "soap401")
                config.authFailure = xlsim::AuthFailure::soapFault401;
            else if (v == "html401")
                config.authFailure = xlsim::AuthFailure::html401;
            else if (v == "empty401")
                config.authFailure = xlsim::AuthFailure::empty401;
            else
                return usage(argv[0]);
        } else if (arg == "--misbehave") {
            const char* v = value();
            const char* colon = v ? std::strchr(v, ':') : nullptr;
            // Operation names hold no colon, so the first one ends the name.
            auto how = colon ? xlsim::parseMisbehaviour(colon + 1) : std::nullopt;
            if (!how)
                return usage(argv[0]);
            misbehaviour.emplace_back(std::string(v, colon), *how);
        } else if (arg == "--snapshot") {
            const char* v = value();
            std::ifstream file(v ? v : "", std::ios::binary);
            if (!v || !file)
                return usage(argv[0]);
            snapshot = std::string(std::istreambuf_iterator<char>(file), {});
        } else if (arg == "--motion-every") {
            if (!integer(2, 3600, motionEvery))
                return usage(argv[0]);
        } else if (arg == "--media") {
            serveMedia = true;
        } else if (arg == "--quiet") {
            config.printRequests = false;
        } else {
            return usage(argv[0]);
        }
    }

    xlsim::SimOnvifDevice device(config);
    device.setClockOffset(offset);
    if (snapshot)
        device.edit([&](xlsim::DeviceState& state) { state.media.snapshot = *snapshot; });
    for (auto& [operation, how] : misbehaviour)
        device.misbehave(operation, how);
    if (!device.start()) {
        std::fprintf(stderr, "cannot listen on %s:%u\n", config.address.c_str(), static_cast<unsigned>(config.port));
        return 1;
    }
    std::unique_ptr<xlsim::OnvifMediaServer> media;
    if (serveMedia) {
        try {
            media = std::make_unique<xlsim::OnvifMediaServer>(device, std::vector<std::uint8_t>{}, config.rtspPort);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot serve the streams: %s\n", e.what());
            return 1;
        }
        std::printf("streams at rtsp://%s:%u/\n", config.address.c_str(), static_cast<unsigned>(media->port()));
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("simulated ONVIF device at %s (user \"%s\", %d channel%s)\n",
                device.serviceUrl(xlsim::Service::device).c_str(), config.user.c_str(), config.channels,
                config.channels == 1 ? "" : "s");
    std::fflush(stdout);
    // The cell-motion detector's property, as a camera reports motion that starts and, a second later, ends.
    auto motion = [&](bool on) {
        device.injectEvent({.topic = "RuleEngine/CellMotionDetector/Motion",
                            .propertyOperation = "Changed",
                            .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"},
                                       {"VideoAnalyticsConfigurationToken", "VideoAnalytics_1"},
                                       {"Rule", "MyMotionDetectorRule"}},
                            .data = {{"IsMotion", on ? "true" : "false"}}});
    };
    long tick = 0;  // tenths of a second
    while (!stopRequested) {
        struct timespec pause {
            0, 100'000'000
        };
        nanosleep(&pause, nullptr);
        std::fflush(stdout);
        ++tick;
        if (motionEvery > 0 && tick % (motionEvery * 10) == 0)
            motion(true);
        else if (motionEvery > 0 && tick % (motionEvery * 10) == 10)
            motion(false);
    }
    media.reset();
    device.stop();
    return 0;
}
