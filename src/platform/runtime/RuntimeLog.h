// The runtime's own log calls. The runtime cannot reach the library's logger, so the logger installs itself
// here as a hook, and every line of the runtime, and of the code that logs through it, goes to the same log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "xenolink/Export.h"

namespace Quelto::Bascor {

// How much of a peer's bytes one line quotes.
inline constexpr std::size_t kPeerExcerptSize = 256;

// What a peer sent, fit to quote in a line: at most `limit` bytes of it, with control characters, quotes and
// bytes outside printable ASCII written as \xHH (so a peer cannot start a line of its own), and a note of
// the whole size when it was cut. Every line that quotes a peer's bytes quotes them through this.
XL_PLATFORM_API std::string peerExcerpt(std::string_view text, std::size_t limit = kPeerExcerptSize);
// The whole of a peer's document, as a diagnostic dump prints it: control characters, backslashes and bytes
// outside printable ASCII written as \xHH as above, quotes as they are (a document is no quoted value), nothing
// cut.
XL_PLATFORM_API std::string peerDocument(std::string_view text);

// Receives one formatted line: the caller's source file, line and function, the level (7 debug, 6
// information, 4 warning) and the message, zero-terminated and at most 10239 characters. It runs on the
// logging thread and may be called from many threads at once.
using LogHook = void (*)(const char* file, int line, const char* function, int level, const char* message);

// Installs the hook, or with null removes it, and answers the one it replaced; without a hook the lines are
// dropped.
XL_PLATFORM_API LogHook setLogHook(LogHook hook) noexcept;

XL_PLATFORM_API void logDebug(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
XL_PLATFORM_API void logInfo(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
XL_PLATFORM_API void logWarn(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace Quelto::Bascor
