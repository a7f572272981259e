// xenolink-sim-psia: the simulated PSIA device as a program of its own, for the demo and for trying a host by
// hand. With a stream file it also serves the device's two streams over RTSP on the same address. It prints
// where it listens and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "RtspCamera.h"
#include "SimPsiaDevice.h"

namespace {

constexpr const char* kUsage = R"(usage: xenolink-sim-psia [options]
  --address A (127.0.0.1)   --port P (80)   --user U (admin)   --password P (12345)
  --stream FILE        an H.264 elementary stream (Annex B): both streams of the device, over RTSP
  --rtsp-port P (554)  --reply-delay MS   --reply-piece N   --piece-pause MS
)";

volatile std::sig_atomic_t g_stop = 0;

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "xenolink-sim-psia: " << problem << "\n" << kUsage;
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    xlsim::PsiaDeviceOptions options;
    options.port = 80;
    std::uint16_t rtspPort = 554;
    std::string streamFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        try {
            if (arg == "--address") {
                options.address = value();
            } else if (arg == "--port") {
                options.port = static_cast<std::uint16_t>(std::stoi(value()));
            } else if (arg == "--user") {
                options.credentials.user = value();
            } else if (arg == "--password") {
                options.credentials.password = value();
            } else if (arg == "--stream") {
                streamFile = value();
            } else if (arg == "--rtsp-port") {
                rtspPort = static_cast<std::uint16_t>(std::stoi(value()));
            } else if (arg == "--reply-delay") {
                options.delay = std::chrono::milliseconds(std::stoi(value()));
            } else if (arg == "--reply-piece") {
                options.splitEvery = static_cast<std::size_t>(std::stoul(value()));
            } else if (arg == "--piece-pause") {
                options.splitPause = std::chrono::milliseconds(std::stoi(value()));
            } else {
                usage("unknown option " + arg);
            }
        } catch (const std::logic_error&) {
            usage("bad value for " + arg);
        }
    }

    std::unique_ptr<xlsim::RtspCamera> camera;
    std::unique_ptr<xlsim::SimPsiaDevice> device;
    try {
        if (!streamFile.empty()) {
            std::ifstream in(streamFile, std::ios::binary);
            if (!in)
                usage("cannot read the stream file");
            const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
            xlsim::CameraOptions cameraOptions;
            cameraOptions.address = options.address;
            cameraOptions.port = rtspPort;
            cameraOptions.credentials = options.credentials;
            camera = std::make_unique<xlsim::RtspCamera>(cameraOptions);
            for (xlsim::PsiaStreamingChannel& channel : options.channels) {
                channel.rtspPort = rtspPort;
                // The client asks with the codec in the query, as the device's own server takes it.
                camera->addStream(
                    {"/PSIA/Streaming/channels/" + channel.id + "?videoCodecType=" + channel.videoCodecType,
                     {xlsim::h264Track(bytes)}});
            }
            camera->start();
        }
        device = std::make_unique<xlsim::SimPsiaDevice>(options);
    } catch (const std::exception& e) {
        std::cerr << "xenolink-sim-psia: " << e.what() << "\n";
        return 1;
    }
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::printf("PSIA://%s:%u\n", options.address.c_str(), device->port());
    std::fflush(stdout);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
