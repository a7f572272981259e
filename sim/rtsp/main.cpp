// xenolink-sim-rtsp: the simulated RTSP camera as a program of its own, for the benchmark and for trying a
// client by hand. It prints each stream's URL once it listens and runs until SIGINT or SIGTERM.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "RtspCamera.h"
#include "SimCommon.h"

namespace {

constexpr const char* kUsage = R"(usage: xenolink-sim-rtsp [options] --stream PATH TRACK... [--stream PATH TRACK...]...
tracks (each adds one to the stream before it):
  --h264 FILE | --mpeg4 FILE | --jpeg FILE   video elementary stream (Annex B, MPEG-4 part 2, MJPEG)
  --pcma FILE | --pcmu FILE                  raw G.711 at 8000 Hz
  --fps N                 frame rate of the video tracks that follow (25)
  --sdp-parameter-sets    the next video track sends its parameter sets in the SDP only
stream:
  --multicast GROUP:PORT  the stream may be set up for multicast to that group
  --multicast-start       send the stream to its group from the start, without RTSP
camera:
  --address A (127.0.0.1)   --port P (554)   --threads N (1)
  --auth none|basic|digest|digest-or-basic   --user U   --password P   --realm R
  --qop Q                 what Digest offers: auth (default), a list, or "" for none
  --session-timeout S (60)   --fast (as fast as the client takes)   --max-payload N (1400)
  --no-aggregate          no STAP-A   --no-loop   --report-interval MS (5000)   --require TAG
faults:
  --loss RATE   --lose TRACK:INDEX[,...]   --reorder RATE   --hold-back TRACK:INDEX[,...]
  --write-chunk N   --stall-after PACKETS:MS   --hang-up-after PACKETS   --refuse   --wrong-password
  --seed N
)";

const xlsim::CommandLine kCommandLine("xenolink-sim-rtsp", kUsage);

[[noreturn]] void usage(const std::string& problem) { kCommandLine.fail(problem); }

std::vector<xlsim::PacketRef> packetRefs(const std::string& text) {
    std::vector<xlsim::PacketRef> refs;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(at, end - at);
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos)
            usage("a packet is TRACK:INDEX, not " + item);
        refs.push_back({std::stoul(item.substr(0, colon)), std::stoull(item.substr(colon + 1))});
        at = end + 1;
    }
    return refs;
}

xlsim::Auth authMode(const std::string& text) {
    if (text == "none")
        return xlsim::Auth::none;
    if (text == "basic")
        return xlsim::Auth::basic;
    if (text == "digest")
        return xlsim::Auth::digest;
    if (text == "digest-or-basic")
        return xlsim::Auth::digestOrBasic;
    usage("unknown --auth " + text);
}

}  // namespace

int main(int argc, char** argv) try {
    xlsim::CameraOptions options;
    options.port = 554;
    std::vector<xlsim::Stream> streams;
    std::vector<std::string> multicastStarts;
    double fps = 25;
    bool sdpOnly = false;

    const auto addTrack = [&](const char* option, xlsim::Track track) {
        if (streams.empty())
            usage(std::string(option) + " before any --stream");
        if (track.isVideo())
            track.parameterSetsInBand = !std::exchange(sdpOnly, false);
        streams.back().tracks.push_back(std::move(track));
    };
    const auto lastStream = [&](const char* option) -> xlsim::Stream& {
        if (streams.empty())
            usage(std::string(option) + " before any --stream");
        return streams.back();
    };
    const auto count = [](const std::string& v) { return std::stoul(v); };
    auto& faults = options.faults;
    auto& credentials = options.credentials;
    if (!kCommandLine.parse(
            argc, argv,
            {
                {"--stream", [&](const std::string& v) { streams.push_back({.path = v}); }},
                {"--h264",
                 [&](const std::string& v) { addTrack("--h264", xlsim::h264Track(xlsim::readFile(v), fps)); }},
                {"--mpeg4",
                 [&](const std::string& v) { addTrack("--mpeg4", xlsim::mpeg4Track(xlsim::readFile(v), fps)); }},
                {"--jpeg",
                 [&](const std::string& v) { addTrack("--jpeg", xlsim::jpegTrack(xlsim::readFile(v), fps)); }},
                {"--pcma",
                 [&](const std::string& v) {
                     addTrack("--pcma", xlsim::g711Track(xlsim::Codec::pcma, xlsim::readFile(v)));
                 }},
                {"--pcmu",
                 [&](const std::string& v) {
                     addTrack("--pcmu", xlsim::g711Track(xlsim::Codec::pcmu, xlsim::readFile(v)));
                 }},
                {"--fps", [&](const std::string& v) { fps = std::stod(v); }},
                {"--multicast",
                 [&](const std::string& group) {
                     xlsim::Stream& stream = lastStream("--multicast");
                     const std::size_t colon = group.rfind(':');
                     if (colon == std::string::npos)
                         usage("--multicast takes GROUP:PORT");
                     stream.multicast = xlsim::MulticastGroup{
                         group.substr(0, colon), static_cast<std::uint16_t>(std::stoul(group.substr(colon + 1)))};
                 }},
                {"--address", [&](const std::string& v) { options.address = v; }},
                {"--port", [&](const std::string& v) { options.port = static_cast<std::uint16_t>(count(v)); }},
                {"--threads", [&](const std::string& v) { options.threads = static_cast<unsigned>(count(v)); }},
                {"--auth", [&](const std::string& v) { credentials.auth = authMode(v); }},
                {"--user", [&](const std::string& v) { credentials.user = v; }},
                {"--password", [&](const std::string& v) { credentials.password = v; }},
                {"--realm", [&](const std::string& v) { credentials.realm = v; }},
                {"--qop", [&](const std::string& v) { credentials.qop = v; }},
                {"--session-timeout",
                 [&](const std::string& v) { options.sessionTimeout = std::chrono::seconds(count(v)); }},
                {"--max-payload", [&](const std::string& v) { options.maxPayload = count(v); }},
                {"--report-interval",
                 [&](const std::string& v) { options.senderReportInterval = std::chrono::milliseconds(count(v)); }},
                {"--require", [&](const std::string& v) { options.supportedRequire.push_back(v); }},
                {"--loss", [&](const std::string& v) { faults.lossRate = std::stod(v); }},
                {"--lose", [&](const std::string& v) { faults.lose = packetRefs(v); }},
                {"--reorder", [&](const std::string& v) { faults.reorderRate = std::stod(v); }},
                {"--hold-back", [&](const std::string& v) { faults.holdBack = packetRefs(v); }},
                {"--write-chunk", [&](const std::string& v) { faults.writeChunk = count(v); }},
                {"--stall-after",
                 [&](const std::string& v) {
                     const std::size_t colon = v.find(':');
                     if (colon == std::string::npos)
                         usage("--stall-after takes PACKETS:MS");
                     faults.stallAfter = std::stoull(v.substr(0, colon));
                     faults.stallFor = std::chrono::milliseconds(std::stoul(v.substr(colon + 1)));
                 }},
                {"--hang-up-after", [&](const std::string& v) { faults.hangUpAfter = std::stoull(v); }},
                {"--seed", [&](const std::string& v) { faults.seed = static_cast<std::uint32_t>(count(v)); }},
            },
            {
                {"--sdp-parameter-sets", [&] { sdpOnly = true; }},
                {"--multicast-start", [&] { multicastStarts.push_back(lastStream("--multicast-start").path); }},
                {"--fast", [&] { options.pacing = xlsim::Pacing::asFastAsPossible; }},
                {"--no-aggregate", [&] { options.aggregate = false; }},
                {"--no-loop", [&] { options.loop = false; }},
                {"--refuse", [&] { faults.refuseConnections = true; }},
                {"--wrong-password", [&] { faults.wrongPassword = true; }},
            }))
        return 0;
    if (streams.empty())
        usage("no --stream");
    for (const auto& s : streams)
        if (s.tracks.empty())
            usage("the stream " + s.path + " has no track");

    xlsim::blockStopSignals();

    xlsim::RtspCamera camera(options);
    std::vector<std::string> paths;
    for (auto& s : streams) {
        paths.push_back(s.path);
        camera.addStream(std::move(s));
    }
    camera.start();
    for (const auto& path : multicastStarts)
        camera.startMulticast(path);
    for (const auto& path : paths)
        std::cout << camera.url(path) << "\n";
    std::cout.flush();

    xlsim::waitForStopSignal();
    const auto stats = camera.stats();
    camera.stop();
    std::cout << "connections " << stats.connections << ", sessions " << stats.sessions << ", packets "
              << stats.packetsSent << ", bytes " << stats.bytesSent << ", lost " << stats.packetsLost
              << ", dropped frames " << stats.framesDropped << "\n";
    return 0;
} catch (const std::exception& e) {
    std::cerr << "xenolink-sim-rtsp: " << e.what() << "\n";
    return 1;
}
