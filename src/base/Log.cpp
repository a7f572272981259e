#include "base/Log.h"

#include <cstdarg>
#include <cstdio>

namespace RPC {

// Placeholder until the logger lands: prints the message alone.
int printLog(const char*, int, const char*, int level, const char* format, ...) {
    if (level > kLogInfo)
        return 0;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    return 0;
}

}  // namespace RPC
