// The library's one log call. Each line goes to standard output and is appended to the day's file in the
// folder "SolvantrixLOG" beside the host's executable. Lines above level 6 (debug) are not written anywhere.
#pragma once

#include <string>

#include "platform/runtime/RuntimeLog.h"

namespace RPC {

// The runtime's excerpt of a peer's bytes serves the library's lines too.
using Quelto::Bascor::kPeerExcerptSize;
using Quelto::Bascor::peerExcerpt;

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

// Formats one line and writes it: the level tag, "[ZR_3th Revision: unknow] ", the time of day, the base name
// of `file` with the line number, and the message, at most 10239 characters in all. No line end is added, so
// formats end in "\n" where they want one. `function` is taken for the call sites' sake and not printed.
// Safe from any thread; always 0.
int printLog(const char* file, int line, const char* function, int level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The folder that the day's files are written to.
std::string logFolder();

namespace Testing {
// Puts the log folder under `folder` instead of beside the executable; an empty text goes back to that.
void setLogBaseFolder(std::string folder);
}  // namespace Testing

}  // namespace RPC

#define XL_LOG(level, ...) ::RPC::printLog(__FILE__, __LINE__, __PRETTY_FUNCTION__, (level), __VA_ARGS__)
