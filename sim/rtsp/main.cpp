// xenolink-sim-rtsp: the simulated RTSP camera as a program of its own, for the benchmark and for trying a
// client by hand. It prints each stream's URL once it listens and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "RtspCamera.h"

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

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "xenolink-sim-rtsp: " << problem << "\n" << kUsage;
    std::exit(2);
}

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

    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                usage(a + " needs a value");
            return args[++i];
        };
        auto addTrack = [&](xlsim::Track track) {
            if (streams.empty())
                usage(a + " before any --stream");
            if (track.isVideo())
                track.parameterSetsInBand = !std::exchange(sdpOnly, false);
            streams.back().tracks.push_back(std::move(track));
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--stream") {
            streams.push_back({.path = value()});
        } else if (a == "--h264") {
            addTrack(xlsim::h264Track(xlsim::readFile(value()), fps));
        } else if (a == "--mpeg4") {
            addTrack(xlsim::mpeg4Track(xlsim::readFile(value()), fps));
        } else if (a == "--jpeg") {
            addTrack(xlsim::jpegTrack(xlsim::readFile(value()), fps));
        } else if (a == "--pcma" || a == "--pcmu") {
            const auto law = a == "--pcma" ? xlsim::Codec::pcma : xlsim::Codec::pcmu;
            addTrack(xlsim::g711Track(law, xlsim::readFile(value())));
        } else if (a == "--fps") {
            fps = std::stod(value());
        } else if (a == "--sdp-parameter-sets") {
            sdpOnly = true;
        } else if (a == "--multicast") {
            if (streams.empty())
                usage("--multicast before any --stream");
            const std::string& group = value();
            const std::size_t colon = group.rfind(':');
            if (colon == std::string::npos)
                usage("--multicast takes GROUP:PORT");
            streams.back().multicast = xlsim::MulticastGroup{
                group.substr(0, colon), static_cast<std::uint16_t>(std::stoul(group.substr(colon + 1)))};
        } else if (a == "--multicast-start") {
            if (streams.empty())
                usage("--multicast-start before any --stream");
            multicastStarts.push_back(streams.back().path);
        } else if (a == "--address") {
            options.address = value();
        } else if (a == "--port") {
            options.port = static_cast<std::uint16_t>(std::stoul(value()));
        } else if (a == "--threads") {
            options.threads = static_cast<unsigned>(std::stoul(value()));
        } else if (a == "--auth") {
            options.credentials.auth = authMode(value());
        } else if (a == "--user") {
            options.credentials.user = value();
        } else if (a == "--password") {
            options.credentials.password = value();
        } else if (a == "--realm") {
            options.credentials.realm = value();
        } else if (a == "--qop") {
            options.credentials.qop = value();
        } else if (a == "--session-timeout") {
            options.sessionTimeout = std::chrono::seconds(std::stoul(value()));
        } else if (a == "--fast") {
            options.pacing = xlsim::Pacing::asFastAsPossible;
        } else if (a == "--max-payload") {
            options.maxPayload = std::stoul(value());
        } else if (a == "--no-aggregate") {
            options.aggregate = false;
        } else if (a == "--no-loop") {
            options.loop = false;
        } else if (a == "--report-interval") {
            options.senderReportInterval = std::chrono::milliseconds(std::stoul(value()));
        } else if (a == "--require") {
            options.supportedRequire.push_back(value());
        } else if (a == "--loss") {
            options.faults.lossRate = std::stod(value());
        } else if (a == "--lose") {
            options.faults.lose = packetRefs(value());
        } else if (a == "--reorder") {
            options.faults.reorderRate = std::stod(value());
        } else if (a == "--hold-back") {
            options.faults.holdBack = packetRefs(value());
        } else if (a == "--write-chunk") {
            options.faults.writeChunk = std::stoul(value());
        } else if (a == "--stall-after") {
            const std::string& v = value();
            const std::size_t colon = v.find(':');
            if (colon == std::string::npos)
                usage("--stall-after takes PACKETS:MS");
            options.faults.stallAfter = std::stoull(v.substr(0, colon));
            options.faults.stallFor = std::chrono::milliseconds(std::stoul(v.substr(colon + 1)));
        } else if (a == "--hang-up-after") {
            options.faults.hangUpAfter = std::stoull(value());
        } else if (a == "--refuse") {
            options.faults.refuseConnections = true;
        } else if (a == "--wrong-password") {
            options.faults.wrongPassword = true;
        } else if (a == "--seed") {
            options.faults.seed = static_cast<std::uint32_t>(std::stoul(value()));
        } else {
            usage("unknown option " + a);
        }
    }
    if (streams.empty())
        usage("no --stream");
    for (const auto& s : streams)
        if (s.tracks.empty())
            usage("the stream " + s.path + " has no track");

    // The loops inherit this mask, so that the signals reach sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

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

    int signal = 0;
    sigwait(&stopSignals, &signal);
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
