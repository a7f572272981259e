// xenolink-sim-hikvision: the simulated HIKVISION device as a program of its own, for the demo and for trying
// a host by hand. It prints where it listens and runs until SIGINT or SIGTERM. The login keys are read from the
// same environment variables as the library's settings.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "SimCommon.h"
#include "SimHikvisionDevice.h"

namespace {

constexpr const char* kUsage = R"(usage: xenolink-sim-hikvision [options]
  --address A (127.0.0.1)   --port P (8000)   --user U (admin)   --password P (12345)
  --stream FILE        an MPEG program stream: the live stream of every channel, and the recording "record-1"
  --challenge          answer a login without the right constants with a password challenge
  --no-constants       refuse the login by constants   --no-encrypted   refuse the encrypted login
  --device-type N (0)  --channels N (4)   --start-channel N (1)
  --reply-delay MS     --reply-piece N    --piece-pause MS
keys (hexadecimal for the DES key), as the library reads them:
  XENOLINK_HIKVISION_LOGIN_CONSTANT1..3  XENOLINK_HIKVISION_DES_KEY  XENOLINK_HIKVISION_COMPARE_PASSWORD1..2
)";

const xlsim::CommandLine kCommandLine("xenolink-sim-hikvision", kUsage);

}  // namespace

int main(int argc, char** argv) {
    xlsim::HikDeviceOptions options;
    options.port = 8000;
    options.keys = xlsim::loginKeysFromEnvironment();
    const auto number = [](const std::string& value) { return std::stoi(value); };
    if (!kCommandLine.parse(
            argc, argv,
            {
                {"--address", [&](const std::string& v) { options.address = v; }},
                {"--port", [&](const std::string& v) { options.port = static_cast<std::uint16_t>(number(v)); }},
                {"--user", [&](const std::string& v) { options.user = v; }},
                {"--password", [&](const std::string& v) { options.password = v; }},
                {"--stream",
                 [&](const std::string& v) {
                     std::ifstream in(v, std::ios::binary);
                     if (!in)
                         kCommandLine.fail("cannot read the stream file");
                     options.liveStream.assign(std::istreambuf_iterator<char>(in), {});
                     for (int channel = 0; channel < 4; ++channel)
                         options.recordings.push_back({"record-" + std::to_string(channel + 1), channel, 1400000000,
                                                       1400000060, options.liveStream});
                 }},
                {"--device-type",
                 [&](const std::string& v) { options.deviceType = static_cast<std::uint8_t>(number(v)); }},
                {"--channels", [&](const std::string& v) { options.channels = static_cast<std::uint8_t>(number(v)); }},
                {"--start-channel",
                 [&](const std::string& v) { options.startChannel = static_cast<std::uint8_t>(number(v)); }},
                {"--reply-delay",
                 [&](const std::string& v) { options.replyDelay = std::chrono::milliseconds(number(v)); }},
                {"--reply-piece", [&](const std::string& v) { options.replyPiece = std::stoul(v); }},
                {"--piece-pause",
                 [&](const std::string& v) { options.piecePause = std::chrono::milliseconds(number(v)); }},
            },
            {
                {"--challenge", [&] { options.challenges = true; }},
                {"--no-constants", [&] { options.acceptsConstants = false; }},
                {"--no-encrypted", [&] { options.acceptsEncrypted = false; }},
            }))
        return 0;

    xlsim::blockStopSignals();
    xlsim::SimHikvisionDevice device(options);
    try {
        device.start();
    } catch (const std::exception& e) {
        std::cerr << "xenolink-sim-hikvision: " << e.what() << "\n";
        return 1;
    }
    std::printf("HIKVISION://%s:%u\n", options.address.c_str(), device.port());
    std::fflush(stdout);
    xlsim::waitForStopSignal();
    device.stop();
    return 0;
}
