// The runtime's own log calls. The runtime cannot reach the library's logger, so the logger installs itself
// here as a hook, and every line of the runtime, and of the code that logs through it, goes to the same log.
#pragma once

#include "xenolink/Export.h"

namespace Quelto::Bascor {

// Receives one formatted line: the caller's source file, line and function, the level (7 debug, 6
// information, 4 warning) and the message, zero-terminated and at most 10239 characters. It runs on the
// logging thread and may be called from many threads at once.
using LogHook = void (*)(const char* file, int line, const char* function, int level, const char* message);

// Installs the hook, or with null removes it; without a hook the lines are dropped.
XL_PLATFORM_API void setLogHook(LogHook hook) noexcept;

XL_PLATFORM_API void logDebug(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
XL_PLATFORM_API void logInfo(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
XL_PLATFORM_API void logWarn(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace Quelto::Bascor
