// The library's one log call. Every line goes to standard output and to the day's file in the log folder
// beside the host's executable; levels above 6 (debug) are not written.
#pragma once

namespace RPC {

enum LogLevel : int {
    kLogEmerg = 0,
    kLogAlert = 1,
    kLogCrit = 2,
    kLogError = 3,
    kLogWarning = 4,
    kLogNotice = 5,
    kLogInfo = 6,
    kLogDebug = 7,
};

// Formats one line (level tag, module tag, time of day, file:line, message) and writes it. Always 0.
int printLog(const char* file, int line, const char* function, int level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

}  // namespace RPC

#define XL_LOG(level, ...) ::RPC::printLog(__FILE__, __LINE__, __PRETTY_FUNCTION__, (level), __VA_ARGS__)
