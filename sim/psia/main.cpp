// xenolink-sim-psia: the simulated PSIA device as a program of its own, for the demo and for trying a host by
// hand. With a stream file it also serves the device's two streams over RTSP on the same address. It prints
// where it listens and runs until SIGINT or SIGTERM.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "RtspCamera.h"
#include "SimCommon.h"
#include "SimPsiaDevice.h"

namespace {

constexpr const char* kUsage = R"(usage: xenolink-sim-psia [options]
  --address A (127.0.0.1)   --port P (80)   --user U (admin)   --password P (12345)
  --stream FILE        an H.264 elementary stream (Annex B): both streams of the device, over RTSP
  --rtsp-port P (554)  --reply-delay MS   --reply-piece N   --piece-pause MS
)";

const xlsim::CommandLine kCommandLine("xenolink-sim-psia", kUsage);

}  // namespace

int main(int argc, char** argv) {
    xlsim::PsiaDeviceOptions options;
    options.port = 80;
    std::uint16_t rtspPort = 554;
    std::string streamFile;
    const auto port = [](const std::string& value) { return static_cast<std::uint16_t>(std::stoi(value)); };
    if (!kCommandLine.parse(
            argc, argv,
            {
                {"--address", [&](const std::string& v) { options.address = v; }},
                {"--port", [&](const std::string& v) { options.port = port(v); }},
                {"--user", [&](const std::string& v) { options.credentials.user = v; }},
                {"--password", [&](const std::string& v) { options.credentials.password = v; }},
                {"--stream", [&](const std::string& v) { streamFile = v; }},
                {"--rtsp-port", [&](const std::string& v) { rtspPort = port(v); }},
                {"--reply-delay",
                 [&](const std::string& v) { options.delay = std::chrono::milliseconds(std::stoi(v)); }},
                {"--reply-piece", [&](const std::string& v) { options.splitEvery = std::stoul(v); }},
                {"--piece-pause",
                 [&](const std::string& v) { options.splitPause = std::chrono::milliseconds(std::stoi(v)); }},
            }))
        return 0;

    xlsim::blockStopSignals();
    std::unique_ptr<xlsim::RtspCamera> camera;
    std::unique_ptr<xlsim::SimPsiaDevice> device;
    try {
        if (!streamFile.empty()) {
            std::ifstream in(streamFile, std::ios::binary);
            if (!in)
                kCommandLine.fail("cannot read the stream file");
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
    std::printf("PSIA://%s:%u\n", options.address.c_str(), device->port());
    std::fflush(stdout);
    xlsim::waitForStopSignal();
    return 0;
}
