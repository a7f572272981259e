/*
 * Measures what the running process has cost so far, from getrusage and the files under
 * /proc/self, and gives the benchmarks their shared helpers for options, readers and content.
 * Nothing is kept between calls: the CPU times and page faults are running totals, so a caller
 * reads them before and after a stretch and subtracts. The thread functions walk /proc/self/task,
 * which has one entry per living thread, so a thread that has ended is missing from their answers.
 */
#include "Bench.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "TestContent.h"
#include "platform/net/Reactor.h"

namespace bench {

std::string optionValue(int argc, char** argv, int& index) {
    if (index + 1 >= argc)
        throw std::invalid_argument(std::string(argv[index]) + " needs a value");
    return argv[++index];
}

const char* readerName(Reader reader) {
    switch (reader) {
        case Reader::library:
            return "library";
        case Reader::baseline:
            return "baseline";
        case Reader::floor:
            return "floor";
    }
    return "";
}

// The floor is one loop however many the reactor runs; any other reader gets the reactor's own
// count.
unsigned bareLoopCount(Reader reader) { return reader == Reader::floor ? 1 : Quelto::Tramnet::Reactor::loopCount(); }

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double userSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
}

long minorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

long statusKiB(const char* field) {
    // With the colon in the key a field has to match whole, not as the beginning of a longer name.
    // stol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
    const std::string key = std::string(field) + ":";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

std::string threadNames() {
    std::map<std::string, int> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Threads that share a name are counted together, so three named "io" come out as "io x3".
        ++names[name];
    }
    std::string text;
    for (const auto& [name, count] : names)
        text += (text.empty() ? "" : ", ") + name + " x" + std::to_string(count);
    return text;
}

std::map<std::string, double> threadCpuSeconds(const std::string& prefix) {
    std::map<std::string, double> seconds;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0)
            continue;
        // utime and stime are the 14th and 15th fields; the name in parentheses may hold blanks.
        std::ifstream statFile(entry.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        // Searching from the end finds the bracket that closes the name even if the name holds one
        // itself. Two characters on is field 3.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        // Passes over fields 3 to 13, so that the next two reads take utime and stime.
        for (int i = 3; i < 14 && fields >> field; ++i) {
        }
        unsigned long long user = 0, system = 0;
        fields >> user >> system;
        // Threads of one name add up. At 100 ticks a second, 250 ticks are 2.5 s.
        seconds[name] += static_cast<double>(user + system) / tick;
    }
    return seconds;
}

void raiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        // A process may lift its soft limit as far as the hard one without privileges.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::filesystem::path makeFourMegabitContent(const std::filesystem::path& folder) {
    std::fprintf(stderr, "making 4 Mbit/s H.264 content...\n");
    return xlsim::makeH264(folder, {.width = 1280,
                                    .height = 720,
                                    .framesPerSecond = 25,
                                    .seconds = 10,
                                    .keyInterval = 50,
                                    .kilobitsPerSecond = 4000});
}

}  // namespace bench
