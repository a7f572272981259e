// xenolink-sim-hikvision: the simulated HIKVISION device as a program of its own, for the demo and for trying
// a host by hand. It prints where it listens and runs until SIGINT or SIGTERM. The login keys are read from the
// same environment variables as the library's settings.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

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

volatile std::sig_atomic_t g_stop = 0;

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "xenolink-sim-hikvision: " << problem << "\n" << kUsage;
    std::exit(2);
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::uint8_t> hexBytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    xlsim::HikDeviceOptions options;
    options.port = 8000;
    options.keys = {env("XENOLINK_HIKVISION_LOGIN_CONSTANT1"),   env("XENOLINK_HIKVISION_LOGIN_CONSTANT2"),
                    env("XENOLINK_HIKVISION_LOGIN_CONSTANT3"),   hexBytes(env("XENOLINK_HIKVISION_DES_KEY")),
                    env("XENOLINK_HIKVISION_COMPARE_PASSWORD1"), env("XENOLINK_HIKVISION_COMPARE_PASSWORD2")};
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
                options.user = value();
            } else if (arg == "--password") {
                options.password = value();
            } else if (arg == "--stream") {
                std::ifstream in(value(), std::ios::binary);
                if (!in)
                    usage("cannot read the stream file");
                options.liveStream.assign(std::istreambuf_iterator<char>(in), {});
                for (int channel = 0; channel < 4; ++channel)
                    options.recordings.push_back(
                        {"record-" + std::to_string(channel + 1), channel, 1400000000, 1400000060, options.liveStream});
            } else if (arg == "--challenge") {
                options.challenges = true;
            } else if (arg == "--no-constants") {
                options.acceptsConstants = false;
            } else if (arg == "--no-encrypted") {
                options.acceptsEncrypted = false;
            } else if (arg == "--device-type") {
                options.deviceType = static_cast<std::uint8_t>(std::stoi(value()));
            } else if (arg == "--channels") {
                options.channels = static_cast<std::uint8_t>(std::stoi(value()));
            } else if (arg == "--start-channel") {
                options.startChannel = static_cast<std::uint8_t>(std::stoi(value()));
            } else if (arg == "--reply-delay") {
                options.replyDelay = std::chrono::milliseconds(std::stoi(value()));
            } else if (arg == "--reply-piece") {
                options.replyPiece = static_cast<std::size_t>(std::stoul(value()));
            } else if (arg == "--piece-pause") {
                options.piecePause = std::chrono::milliseconds(std::stoi(value()));
            } else {
                usage("unknown option " + arg);
            }
        } catch (const std::logic_error&) {
            usage("bad value for " + arg);
        }
    }

    xlsim::SimHikvisionDevice device(options);
    try {
        device.start();
    } catch (const std::exception& e) {
        std::cerr << "xenolink-sim-hikvision: " << e.what() << "\n";
        return 1;
    }
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::printf("HIKVISION://%s:%u\n", options.address.c_str(), device.port());
    std::fflush(stdout);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    device.stop();
    return 0;
}
