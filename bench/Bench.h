// What the benchmarks share: reading their options, what they measure of their own process, and the
// content that the stream benchmarks send.
#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace bench {

// The options that `parse` reads from the arguments; nothing, with the usage (and what was wrong) on standard
// error, when they do not parse or `parse` throws. The benchmark then exits with 2.
template <class Parse>
auto parseOptions(Parse parse, int argc, char** argv, const char* usage) -> decltype(parse(argc, argv)) {
    try {
        if (auto options = parse(argc, argv))
            return options;
        std::fprintf(stderr, "%s", usage);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xenolink-bench: %s\n%s", e.what(), usage);
    }
    return std::nullopt;
}

// The value after the option at `index`, which moves on to it; throws when the option is the last argument.
std::string optionValue(int argc, char** argv, int& index);

// User and system time of the process so far.
double cpuSeconds();
// User time alone: what the process spends outside the kernel.
double userSeconds();
// Minor page faults of the process so far: pages that the allocator gave back and touched again.
long minorFaults();
// A line of /proc/self/status in KiB: "VmRSS" now, "VmHWM" at the peak.
long statusKiB(const char* field);
int threadCount();
// The threads by name, "name xcount" each.
std::string threadNames();
// User and system time so far of each thread whose name begins with `prefix`, by name.
std::map<std::string, double> threadCpuSeconds(const std::string& prefix);
// Raises the soft limit of open files to the hard one: a benchmark holds a socket or more a stream.
void raiseFileLimit();

// Who reads the streams: the library, or bare loops that only drain the sockets. The baseline runs as many
// loops as the reactor has; the floor one, the least that any reader can spend, which the library's cost is
// measured against.
enum class Reader { library, baseline, floor };
const char* readerName(Reader reader);
unsigned bareLoopCount(Reader reader);

// Ten seconds of 1280x720 H.264 at 25 pictures a second and 4 Mbit/s, a key picture every two seconds.
std::filesystem::path makeFourMegabitContent(const std::filesystem::path& folder);

}  // namespace bench
