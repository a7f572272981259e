#include "base/Log.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/runtime/RuntimeLog.h"

namespace RPC {

namespace {

namespace fs = std::filesystem;

// Fixed: whoever reads these files expects this form of a line and these names.
constexpr int kThreshold = kLogInfo;
constexpr const char* kModuleTag = "ZR_3th";
constexpr const char* kRevision = "Revision: unknow";
constexpr std::size_t kLineSize = 10240;  // with the terminating zero
constexpr std::size_t kPrefixSize = 128;
constexpr const char* kFolderName = "SolvantrixLOG";

// A day's file is continued in a numbered one once another line could take it to 100 MiB.
constexpr std::uintmax_t kRollOverSize = 0x6400000;
constexpr std::uintmax_t kRollOverMargin = 1024;

// Creating a log file removes the files of these past days, numbered ones up to kPurgeLastNumber.
constexpr int kPurgeFirstDay = 7;
constexpr int kPurgeLastDay = 36;
constexpr unsigned kPurgeLastNumber = 9;

// A day writes no more than the files that the purge clears, the first and (1) to (9): some 1000 MiB. A peer
// that makes the library log without end (a flood of unparsable messages) then stops the day's log instead
// of filling the disk.
constexpr unsigned kLastNumberOfADay = kPurgeLastNumber;
constexpr const char* kDayFullNote =
    "the log files of the day hold %llu bytes; no more lines are written to the "
    "log files today\n";

constexpr std::array<const char*, 8> kLevelTags = {
    "[Emerg**]", "[Alert**]", "[Crit***]", "[Error**]", "[Warning]", "[Notice*]", "[Info***]", "[Debug**]",
};

const char* levelTag(int level) {
    return level >= 0 && level < static_cast<int>(kLevelTags.size()) ? kLevelTags[level] : "[Debug**]";
}

// Call sites pass __FILE__, which may carry either kind of separator.
const char* baseName(const char* path) {
    if (path == nullptr)
        return "";
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

std::tm localTime(std::time_t when) {
    std::tm parts{};
    localtime_r(&when, &parts);
    return parts;
}

// SolvaLogInfo_20140521.log, then SolvaLogInfo_20140521(1).log, (2), ...
fs::path logFileName(const fs::path& folder, const std::tm& day, unsigned number) {
    char name[64];
    if (number == 0)
        std::snprintf(name, sizeof name, "SolvaLogInfo_%d%02d%02d.log", day.tm_year + 1900, day.tm_mon + 1,
                      day.tm_mday);
    else
        std::snprintf(name, sizeof name, "SolvaLogInfo_%d%02d%02d(%u).log", day.tm_year + 1900, day.tm_mon + 1,
                      day.tm_mday, number);
    return folder / name;
}

bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// A file whose size cannot be read counts as empty.
std::uintmax_t fileSize(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

bool isFull(const fs::path& path) { return fileSize(path) + kRollOverMargin >= kRollOverSize; }

fs::path executableFolder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : executable.parent_path();
}

// What survives between lines: which of the day's files is current. It lives in memory only, so a library
// loaded anew starts again at the day's first file.
class CLogFiles {
public:
    fs::path folder() const {
        const fs::path base = m_baseFolder.empty() ? executableFolder() : fs::path(m_baseFolder);
        return base.empty() ? fs::path() : base / kFolderName;
    }

    void setBaseFolder(std::string folder) {
        m_baseFolder = std::move(folder);
        m_number = 0;
        m_fullDay = 0;
    }

    // Appends the line to the day's current file. A folder or file that cannot be written loses the line for
    // the file only: it has gone to standard output already. Once the day's files are full, `dayFull` gets
    // the one line that says so, the first time of the day, for the caller to format; it goes into the last
    // file, in the room that the roll-over leaves.
    template <typename DayFull>
    void append(std::string_view line, std::time_t now, DayFull&& dayFull) {
        const fs::path dir = folder();
        if (dir.empty())
            return;
        std::error_code error;
        fs::create_directories(dir, error);
        const std::tm today = localTime(now);
        if (const std::optional<fs::path> file = currentFile(dir, today, now)) {
            write(*file, line);
            return;
        }
        const int day = (today.tm_year + 1900) * 10000 + (today.tm_mon + 1) * 100 + today.tm_mday;
        if (m_fullDay == day)
            return;
        m_fullDay = day;
        std::uintmax_t total = 0;
        for (unsigned number = 0; number <= kLastNumberOfADay; ++number)
            total += fileSize(logFileName(dir, today, number));
        write(logFileName(dir, today, kLastNumberOfADay), dayFull(total));
    }

private:
    static void write(const fs::path& file, std::string_view line) {
        if (std::FILE* out = std::fopen(file.c_str(), "a")) {
            std::fwrite(line.data(), 1, line.size(), out);
            std::fclose(out);
        }
    }

    // The file that takes the day's next line; none once the day's last file is full.
    std::optional<fs::path> currentFile(const fs::path& dir, const std::tm& today, std::time_t now) {
        fs::path first = logFileName(dir, today, 0);
        if (!fileExists(first)) {
            m_number = 0;
            create(dir, first, now);
            return first;
        }
        fs::path current = logFileName(dir, today, m_number);
        if (!isFull(current))
            return current;
        // Numbered files left by an earlier run keep their lines: a full one is passed over, one with room is
        // continued.
        do {
            if (m_number == kLastNumberOfADay)
                return std::nullopt;
            ++m_number;
            current = logFileName(dir, today, m_number);
        } while (fileExists(current) && isFull(current));
        if (!fileExists(current))
            create(dir, current, now);
        return current;
    }

    // Every new log file first clears out the files of days 7 to 36 back; the last week's stay.
    static void create(const fs::path& dir, const fs::path& file, std::time_t now) {
        purge(dir, now);
        if (std::FILE* out = std::fopen(file.c_str(), "a"))
            std::fclose(out);
    }

    static void purge(const fs::path& dir, std::time_t now) {
        for (int daysBack = kPurgeFirstDay; daysBack <= kPurgeLastDay; ++daysBack) {
            const std::tm day = localTime(now - static_cast<std::time_t>(daysBack) * 86400);
            for (unsigned number = 0; number <= kPurgeLastNumber; ++number) {
                std::error_code error;
                fs::remove(logFileName(dir, day, number), error);
            }
        }
    }

    std::string m_baseFolder;
    unsigned m_number = 0;
    int m_fullDay = 0;  // the day (yyyymmdd) whose files were found full and said so
};

struct CLogger {
    std::mutex mutex;
    CLogFiles files;
};

// Never destroyed: static destructors elsewhere in the host may still log while the process ends.
CLogger& logger() {
    static CLogger* const instance = new CLogger;
    return *instance;
}

void forwardRuntimeLine(const char* file, int line, const char* function, int level, const char* message) {
    printLog(file, line, function, level, "%s", message);
}

// The runtime's own lines (logDebug, logInfo, logWarn) reach this log for as long as the library is loaded.
struct CRuntimeLogHook {
    CRuntimeLogHook() noexcept { Quelto::Bascor::setLogHook(&forwardRuntimeLine); }
    ~CRuntimeLogHook() { Quelto::Bascor::setLogHook(nullptr); }
    CRuntimeLogHook(const CRuntimeLogHook&) = delete;
    CRuntimeLogHook& operator=(const CRuntimeLogHook&) = delete;
};
const CRuntimeLogHook g_runtimeLogHook;

}  // namespace

namespace {

using LineBuffer = std::array<char, kLineSize>;

// Formats one line into `text`: the prefix, then the message, cut to the buffer.
std::string_view formatLine(LineBuffer& text, const char* file, int line, int level, std::time_t now,
                            const char* format, va_list args) {
    // Each field is cut to its width, as the readers of these files have always seen them.
    char header[64];
    std::snprintf(header, sizeof header, "%s[%s %s] ", levelTag(level), kModuleTag, kRevision);
    const std::tm parts = localTime(now);
    char timeOfDay[32];
    std::snprintf(timeOfDay, sizeof timeOfDay, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    char position[64];
    std::snprintf(position, sizeof position, "%s:%d", baseName(file), line);

    const int prefix = std::snprintf(text.data(), kPrefixSize, "%s %s %s ", header, timeOfDay, position);
    const std::size_t used = prefix < 0 ? 0 : std::min(static_cast<std::size_t>(prefix), kPrefixSize - 1);
    text[used] = '\0';
    if (format != nullptr)
        std::vsnprintf(text.data() + used, text.size() - used, format, args);
    return std::string_view(text.data());
}

std::string_view formatLine(LineBuffer& text, const char* file, int line, int level, std::time_t now,
                            const char* format, ...) __attribute__((format(printf, 6, 7)));

std::string_view formatLine(LineBuffer& text, const char* file, int line, int level, std::time_t now,
                            const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string_view finished = formatLine(text, file, line, level, now, format, args);
    va_end(args);
    return finished;
}

}  // namespace

int printLog(const char* file, int line, const char*, int level, const char* format, ...) {
    if (level > kThreshold)
        return 0;

    const std::time_t now = std::time(nullptr);
    LineBuffer text;
    va_list args;
    va_start(args, format);
    const std::string_view finished = formatLine(text, file, line, level, now, format, args);
    va_end(args);

    CLogger& log = logger();
    const std::lock_guard lock(log.mutex);
    std::fwrite(finished.data(), 1, finished.size(), stdout);
    log.files.append(finished, now, [&](std::uintmax_t total) {
        const std::string_view note = formatLine(text, __FILE__, __LINE__, kLogWarning, now, kDayFullNote,
                                                 static_cast<unsigned long long>(total));
        std::fwrite(note.data(), 1, note.size(), stdout);
        return note;
    });
    return 0;
}

std::string logFolder() {
    CLogger& log = logger();
    const std::lock_guard lock(log.mutex);
    return log.files.folder().string();
}

namespace Testing {

void setLogBaseFolder(std::string folder) {
    CLogger& log = logger();
    const std::lock_guard lock(log.mutex);
    log.files.setBaseFolder(std::move(folder));
}

}  // namespace Testing

}  // namespace RPC
