// xenolink-host: a small recorder for the command line. It loads the library, registers its protocols and
// drives one interface of one device per run, through class IDs and the public headers alone, as any host does.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Output.h"
#include "Protocols.h"

namespace {

// Written by hand, separately from kCommands and the option loop in run: a command or option added
// there shows up in --help only once it is added here too.
constexpr const char* kUsage =
    R"(usage: xenolink-host [-v] [--no-login] [--sip FILE] CLASS://[USER[:PASSWORD]@]ADDRESS[:PORT] COMMAND
  live [--channel N] [--stream main|extra] [--transport tcp|udp|multicast] [--url RTSP_URL] [--seconds N] [--out FILE]
  get TABLE [--channel N] | set TABLE FILE | events [--seconds N] | snapshot --out FILE [--channel N]
  ptz move X Y Z | ptz stop | ptz goto N  [--channel N]
  find FROM TO [--channel N] | play FROM TO [--channel N] [--seconds N] [--out FILE]
       xenolink-host [-v] discover [onvif|upnp|psia] [--seconds N]
       xenolink-host --help | --version

CLASS is the protocol or brand, in any letter case ("onvif"); the password may come from XENOLINK_PASSWORD
instead. Results are JSON on standard output; -v shows the library's log on standard error. --out writes the
bare video stream (or the JPEG picture) once the first frame is there; --out - writes it to standard output
and the results to standard error. Times are UTC, as 2014-05-21T10:15:00, as find prints them. --seconds 0
runs until interrupted. --no-login uses the device without logging in, for cameras that refuse a login and
stream all the same (Airpop).
--sip FILE starts the SIP server of a SIP-based protocol with the JSON settings table in FILE and waits until
the device, gb28181://[DEVICE_ID@]ADDRESS or kzpl://ADDRESS, has registered.
)";

// The library's version, which the build passes on (examples/host/CMakeLists.txt takes it from the package).
#ifdef XL_HOST_VERSION
constexpr const char* kVersion = XL_HOST_VERSION;
#else
constexpr const char* kVersion = "(version unknown)";
#endif

// `text` in lines of at most 110 characters, broken at blanks.
std::string wrapped(const std::string& text) {
    // The count includes the joining blank: after a line of 100 characters a word of 9 still fits
    // (100 + 1 + 9 = 110), while one of 10 makes 111 and starts a new line.
    constexpr std::size_t kWidth = 110;
    std::istringstream words(text);
    std::string out, line;
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
            out += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line is still pending when the words run out, and it goes out without a newline;
    // the caller's format adds one.
    return out + line;
}

using Command = void (*)(xlhost::Target, const xlhost::Words&);

struct DeviceCommand {
    const char* name;
    Command run;
};

// run looks a command up here by its exact name, so the order carries no meaning. "discover" is
// absent because it takes no Target; run handles it before it reads a device.
constexpr DeviceCommand kCommands[] = {
    {"live", &xlhost::liveCommand},     {"get", &xlhost::getCommand},           {"set", &xlhost::setCommand},
    {"events", &xlhost::eventsCommand}, {"snapshot", &xlhost::snapshotCommand}, {"ptz", &xlhost::ptzCommand},
    {"find", &xlhost::findCommand},     {"play", &xlhost::playCommand},
};

// Works in stages: options, then the device or "discover", then the command. Returns 0 when done
// and throws for anything it refuses; main turns that into the exit code.
int run(std::vector<std::string> args) {
    bool verbose = false;
    bool login = true;
    std::string sipFile;
    std::size_t at = 0;
    // Options count only ahead of the device: the first argument without a dash ends the loop, and
    // later ones such as --seconds go to the command untouched. A lone "-" ends it too, by the
    // length test.
    for (; at < args.size() && args[at].size() > 1 && args[at][0] == '-'; ++at) {
        const std::string& arg = args[at];
        if (arg == "-v" || arg == "--verbose") {
            verbose = true;
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n%s\n", kUsage, wrapped("The class IDs: " + xlhost::knownClassIds() + ".").c_str());
            return 0;
        } else if (arg == "--version") {
            std::printf("xenolink-host %s\n", kVersion);
            return 0;
        } else if (arg == "--no-login") {
            login = false;
        } else if (arg == "--sip") {
            // An empty value is refused because an empty sipFile means further down that --sip was
            // not given.
            if (at + 1 >= args.size() || args[at + 1].empty())
                throw xlhost::UsageError("--sip needs a value");
            // Steps onto the value; the loop's own increment then passes it.
            sipFile = args[++at];
        } else {
            throw xlhost::UsageError("unknown option " + arg + " (see --help)");
        }
    }
    if (at >= args.size())
        throw xlhost::UsageError("no device and no command (see --help)");

    xlhost::takeStandardOutput(verbose);
    // Writing to a pipe or socket whose reader has gone now fails with an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    xlhost::registerProtocols();

    const std::string first = args[at++];
    const xlhost::Words rest(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    if (first == "discover") {
        xlhost::discoverCommand(rest);
        return 0;
    }
    xlhost::Target target = xlhost::parseTarget(first);
    // The SIP checks and messages below work with the ID that classIdOf returns, not with the
    // spelling typed.
    target.classId = xlhost::classIdOf(target.classId);
    target.login = login;
    if (rest.empty())
        throw xlhost::UsageError("no command for the device (see --help)");
    // Together with the next check, this lets a run continue only if --sip is given exactly when
    // the class needs a SIP server.
    if (sipFile.empty() && xlhost::needsSipServer(target.classId))
        throw xlhost::UsageError("class ID " + target.classId +
                                 " needs --sip FILE: its devices register with the SIP server that FILE sets up");
    if (!sipFile.empty() && !xlhost::needsSipServer(target.classId))
        throw xlhost::UsageError("--sip: class ID " + target.classId + " takes no SIP server settings");
    for (const auto& command : kCommands) {
        if (rest[0] != command.name)
            continue;
        // Done only once the command's name has matched, so a mistyped command fails before any
        // SIP settings are applied.
        if (!sipFile.empty())
            xlhost::applySipSettings(sipFile, target);
        // The command gets its arguments without its own name: "ptz goto 3" arrives as "goto",
        // "3".
        command.run(target, xlhost::Words(rest.begin() + 1, rest.end()));
        return 0;
    }
    throw xlhost::UsageError("unknown command " + rest[0] + " (see --help)");
}

}  // namespace

// Exit codes: 0 for success, --help and --version, 2 for a usage error, 1 for any other standard
// exception. The UsageError handler must stay first, as handlers are tried in order.
int main(int argc, char** argv) {
    try {
        const int code = run(std::vector<std::string>(argv + 1, argv + argc));
        xlhost::flushLibraryLog();
        return code;
    } catch (const xlhost::UsageError& e) {
        xlhost::flushLibraryLog();
        std::fprintf(stderr, "xenolink-host: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        xlhost::endProgress();
        xlhost::flushLibraryLog();
        std::fprintf(stderr, "xenolink-host: %s\n", e.what());
        return 1;
    }
}
