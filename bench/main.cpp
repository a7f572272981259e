// xenolink-bench: the library's benchmarks as one program, one subcommand each.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Gb28181.h"
#include "Ingest.h"
#include "RecorderStart.h"
#include "Soak.h"

// Returns the subcommand's own result, or 2 after the usage text when no name matches. Without any
// argument `command` is empty and matches nothing, so `argc - 2` is passed on only when it is at
// least 0.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    std::error_code error;
    // The link gives the program's folder whatever the current directory is; argv[0] serves only
    // where the link can't be read.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto folder = error ? std::filesystem::path(argv[0]).parent_path() : self.parent_path();
    if (command == "ingest")
        return bench::ingest(argc - 2, argv + 2, folder);
    if (command == "gb28181") {
        // --devices may stand anywhere after the subcommand, and it stays among the arguments
        // passed on.
        for (int i = 2; i < argc; ++i)
            if (std::string(argv[i]) == "--devices")
                return bench::gb28181Devices(argc - 2, argv + 2);
        return bench::gb28181(argc - 2, argv + 2);
    }
    if (command == "start")
        return bench::recorderStart(argc - 2, argv + 2);
    if (command == "soak")
        return bench::soak(argc - 2, argv + 2);
    std::fprintf(stderr,
                 "usage: xenolink-bench ingest|gb28181|start|soak [options]   (xenolink-bench ingest --help)\n");
    return 2;
}
