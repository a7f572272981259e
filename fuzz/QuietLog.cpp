// The library's log lines go to standard output (which the runs close with -close_fd_mask=1) and to the day's
// file; at thousands of inputs a second that file would fill the disk. A fuzzer's log folder is a scratch
// folder whose file for today is /dev/null, removed when the fuzzer ends.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/Log.h"

namespace {

std::filesystem::path g_scratch;

void removeScratch() {
    std::error_code error;
    std::filesystem::remove_all(g_scratch, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "xl-fuzz-log-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        RPC::Testing::setLogBaseFolder("/dev/null");  // a folder that cannot be made: no file at all
        return 0;
    }
    g_scratch = pattern;
    std::atexit(removeScratch);
    RPC::Testing::setLogBaseFolder(pattern);
    // The log's own naming: SolvantrixLOG/SolvaLogInfo_YYYYMMDD.log, by local time.
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    ::localtime_r(&now, &day);
    char name[64];
    std::strftime(name, sizeof name, "SolvaLogInfo_%Y%m%d.log", &day);
    std::error_code error;
    fs::create_directories(g_scratch / "SolvantrixLOG", error);
    fs::create_symlink("/dev/null", g_scratch / "SolvantrixLOG" / name, error);
    return 0;
}
