// xenolink-sim-onvif: runs the simulated ONVIF camera until interrupted, for the demo and manual tests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OnvifMediaServer.h"
#include "SimCommon.h"
#include "SimOnvifDevice.h"

namespace {

constexpr const char* kUsage = R"(usage: xenolink-sim-onvif [options]
  --address A          IPv4 address to listen on (127.0.0.1)
  --port N             TCP port (80)
  --user U             user name; empty asks nobody to log in (admin)
  --password P         password (or --password-file F, or XENOLINK_SIM_PASSWORD)
  --channels N         video channels (1)
  --clock-offset S     the device clock's offset from the real one, in seconds
  --tolerance S        how far a login's Created may lie off the device clock (30)
  --auth-failure M     soap400, soap401, html401 or empty401
  --rtsp-port N        the port written into stream addresses (554)
  --media              serve those streams and recordings over RTSP, with video made by FFmpeg
  --misbehave OP:HOW   e.g. GetProfiles:delay=3000,chunked=16 or '*:rubbish,times=1'
  --snapshot FILE      the JPEG picture that snapshot addresses give
  --profiles N         media profiles per channel (2); those past the second copy the second
  --no-osds            no on-screen items on any channel
  --mtom-replies       answer every SOAP request as an MTOM package
  --motion-every S     channel 1 sees motion every S seconds
  --motion-lasts S     for S seconds each time (1)
  --strict-host        answer 400 to a request whose Host header does not name this device
  --quiet              do not print one line per request
)";

const xlsim::CommandLine kCommandLine("xenolink-sim-onvif", kUsage);

// A whole decimal number within [min, max].
long integer(const std::string& text, long min, long max) {
    // Failure is reported by exception. Text without digits makes std::stol throw
    // invalid_argument, and a number too big for long throws out_of_range. The test below adds
    // trailing characters and the range: 80x stops with used at 2 of 3 characters, and 70000
    // exceeds a maximum of 65535.
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size() || value < min || value > max)
        throw std::out_of_range(text);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    xlsim::SimOnvifConfig config;
    config.printRequests = true;
    std::chrono::seconds offset{0};
    bool serveMedia = false;
    std::vector<std::pair<std::string, xlsim::Misbehaviour>> misbehaviour;
    long motionEvery = 0;
    long profilesPerChannel = 2;
    bool noOsds = false;
    long motionLasts = 1;
    // Stays unset without --snapshot, so the device keeps its own picture, while an empty file
    // still counts as a given one.
    std::optional<std::string> snapshot;
    // Read before anything starts a thread.
    if (const char* p = std::getenv("XENOLINK_SIM_PASSWORD"))  // NOLINT(concurrency-mt-unsafe)
        config.password = p;

    const std::map<std::string, xlsim::AuthFailure> authFailures = {
        {"soap400", xlsim::AuthFailure::soapFault400},
        {"soap401", xlsim::AuthFailure::soapFault401},
        {"html401", xlsim::AuthFailure::html401},
        {"empty401", xlsim::AuthFailure::empty401},
    };
    using Value = const std::string&;
    // The environment's password is already in config at this point, so --password and
    // --password-file replace it. A false result ends the program with status 0 before any device
    // is built.
    if (!kCommandLine.parse(
            argc, argv,
            {
                {"--address", [&](Value v) { config.address = v; }},
                {"--port", [&](Value v) { config.port = static_cast<std::uint16_t>(integer(v, 0, 65535)); }},
                {"--user", [&](Value v) { config.user = v; }},
                {"--password", [&](Value v) { config.password = v; }},
                {"--password-file",
                 [&](Value v) {
                     std::ifstream file(v);
                     // Takes the first line without its newline. A file that cannot be opened and
                     // one with no content at all both fail here, but a blank first line is
                     // accepted as an empty password.
                     if (!std::getline(file, config.password))
                         kCommandLine.fail("cannot read the password file");
                 }},
                {"--channels", [&](Value v) { config.channels = static_cast<int>(integer(v, 1, 64)); }},
                {"--clock-offset", [&](Value v) { offset = std::chrono::seconds(integer(v, -100000000, 100000000)); }},
                {"--tolerance",
                 [&](Value v) { config.clockTolerance = std::chrono::seconds(integer(v, 0, 100000000)); }},
                {"--rtsp-port", [&](Value v) { config.rtspPort = static_cast<std::uint16_t>(integer(v, 1, 65535)); }},
                {"--auth-failure",
                 [&](Value v) {
                     const auto mode = authFailures.find(v);
                     // The fail calls in these handlers must not return: the line after this one
                     // reads through the iterator, which would be the end of the map.
                     if (mode == authFailures.end())
                         kCommandLine.fail("unknown --auth-failure " + v);
                     config.authFailure = mode->second;
                 }},
                {"--misbehave",
                 [&](Value v) {
                     // Operation names hold no colon, so the first one ends the name.
                     const std::size_t colon = v.find(':');
                     // GetProfiles:delay=3000,chunked=16 splits into the operation GetProfiles and
                     // the text delay=3000,chunked=16. Without a colon there is nothing to parse,
                     // and the value is refused like a malformed one.
                     auto how =
                         colon != std::string::npos ? xlsim::parseMisbehaviour(v.substr(colon + 1)) : std::nullopt;
                     if (!how)
                         kCommandLine.fail("bad value for --misbehave");
                     misbehaviour.emplace_back(v.substr(0, colon), *how);
                 }},
                {"--snapshot",
                 [&](Value v) {
                     std::ifstream file(v, std::ios::binary);
                     if (!file)
                         kCommandLine.fail("cannot read the snapshot file");
                     snapshot = std::string(std::istreambuf_iterator<char>(file), {});
                 }},
                {"--motion-every", [&](Value v) { motionEvery = integer(v, 2, 3600); }},
                {"--profiles", [&](Value v) { profilesPerChannel = integer(v, 2, 64); }},
                {"--motion-lasts", [&](Value v) { motionLasts = integer(v, 1, 3599); }},
            },
            {
                {"--media", [&] { serveMedia = true; }},
                {"--strict-host", [&] { config.strictHost = true; }},
                {"--quiet", [&] { config.printRequests = false; }},
                {"--no-osds", [&] { noOsds = true; }},
                {"--mtom-replies", [&] { config.mtomReplies = true; }},
            }))
        return 0;

    // A new thread inherits the signal mask of its creator, so blocking has to come before
    // anything that may start threads. The stop signals are then left for waitForStopSignal in the
    // loop below.
    xlsim::blockStopSignals();
    xlsim::SimOnvifDevice device(config);
    device.setClockOffset(offset);
    if (snapshot)
        device.edit([&](xlsim::DeviceState& state) { state.media.snapshot = *snapshot; });
    // This and the other settings are applied before start(), so the first client already sees the
    // final state.
    device.edit([&](xlsim::DeviceState& state) {
        if (noOsds)
            state.media.osds.clear();
        // A recorder's list: each channel's profiles together, the extra ones after its second.
        std::vector<xlsim::Profile> profiles;
        for (const xlsim::Profile& profile : state.media.profiles) {
            profiles.push_back(profile);
            // Only a channel's second profile is multiplied. With --profiles 4, a token cam_2 is
            // followed by copies named cam_3 and cam_4; the default of 2 adds none. The copies
            // differ from the original in their token alone.
            for (long extra = 3; profile.token.ends_with("_2") && extra <= profilesPerChannel; ++extra) {
                profiles.push_back(profile);
                profiles.back().token = profile.token.substr(0, profile.token.size() - 1) + std::to_string(extra);
            }
        }
        // The list is replaced only after the loop, because growing it while iterating would
        // invalidate the loop's iterators and the profile reference.
        state.media.profiles = std::move(profiles);
    });
    for (auto& [operation, how] : misbehaviour)
        device.misbehave(operation, how);
    if (!device.start()) {
        std::fprintf(stderr, "cannot listen on %s:%u\n", config.address.c_str(), static_cast<unsigned>(config.port));
        return 1;
    }
    std::unique_ptr<xlsim::OnvifMediaServer> media;
    if (serveMedia) {
        try {
            // Construction reports failure by exception, unlike device.start(), which returns
            // false. Both end the program with status 1.
            media = std::make_unique<xlsim::OnvifMediaServer>(device, std::vector<std::uint8_t>{}, config.rtspPort);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot serve the streams: %s\n", e.what());
            return 1;
        }
        std::printf("streams at rtsp://%s:%u/\n", config.address.c_str(), static_cast<unsigned>(media->port()));
    }
    std::printf("simulated ONVIF device at %s (user \"%s\", %d channel%s)\n",
                device.serviceUrl(xlsim::Service::device).c_str(), config.user.c_str(), config.channels,
                config.channels == 1 ? "" : "s");
    // Output to a pipe or file is buffered in blocks, so without this a script waiting for the
    // address would not see it yet.
    std::fflush(stdout);
    // The cell-motion detector's property, as a camera reports motion when it starts and when it ends.
    auto motion = [&](bool on) {
        device.injectEvent({.topic = "RuleEngine/CellMotionDetector/Motion",
                            .propertyOperation = "Changed",
                            .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"},
                                       {"VideoAnalyticsConfigurationToken", "VideoAnalytics_1"},
                                       {"Rule", "MyMotionDetectorRule"}},
                            .data = {{"IsMotion", on ? "true" : "false"}}});
    };
    // Counts passes of the loop rather than reading a clock, so the motion times drift by the time
    // each pass takes beyond its wait.
    long tick = 0;  // tenths of a second
    while (!xlsim::waitForStopSignal(std::chrono::milliseconds(100))) {
        // Pushes out lines printed since the last pass, so they show up within about a tenth of a
        // second even in a pipe.
        std::fflush(stdout);
        ++tick;
        // With --motion-every 10 and --motion-lasts 3, motion starts at ticks 100 and 200 and ends
        // at 130 and 230. The minimum keeps the end within the period: a duration of 20 is cut to
        // 9 seconds, since a remainder of 200 could never occur modulo 100. Testing motionEvery
        // first also avoids a division by zero when the option is absent.
        if (motionEvery > 0 && tick % (motionEvery * 10) == 0)
            motion(true);
        else if (motionEvery > 0 && tick % (motionEvery * 10) == std::min(motionLasts, motionEvery - 1) * 10)
            motion(false);
    }
    // The media server was built on the device, so it has to go before the device stops.
    media.reset();
    device.stop();
    return 0;
}
