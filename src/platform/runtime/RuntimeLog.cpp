#include "platform/runtime/RuntimeLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Quelto::Bascor {

namespace {

std::atomic<LogHook> g_hook{nullptr};

constexpr int kLevelWarning = 4;
constexpr int kLevelInfo = 6;
constexpr int kLevelDebug = 7;

void emit(const char* file, int line, const char* function, int level, const char* format, va_list args)
    __attribute__((format(printf, 5, 0)));

void emit(const char* file, int line, const char* function, int level, const char* format, va_list args) {
    const LogHook hook = g_hook.load(std::memory_order_acquire);
    if (hook == nullptr || format == nullptr)
        return;
    char message[10240];
    std::vsnprintf(message, sizeof message, format, args);
    hook(file != nullptr ? file : "", line, function != nullptr ? function : "", level, message);
}

enum class Quotes { escaped, kept };

// A peer's bytes with every one that could start a line of its own, or pass for an escape, written as \xHH.
std::string escaped(std::string_view text, Quotes quotes) {
    std::string out;
    out.reserve(text.size() + 32);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\' && (c != '"' || quotes == Quotes::kept)) {
            out += c;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        }
    }
    return out;
}

}  // namespace

std::string peerExcerpt(std::string_view text, std::size_t limit) {
    const std::string_view shown = text.substr(0, limit);
    std::string out = escaped(shown, Quotes::escaped);
    if (shown.size() < text.size()) {
        char note[48];
        std::snprintf(note, sizeof note, "...(%zu bytes)", text.size());
        out += note;
    }
    return out;
}

std::string peerDocument(std::string_view text) { return escaped(text, Quotes::kept); }

LogHook setLogHook(LogHook hook) noexcept { return g_hook.exchange(hook, std::memory_order_acq_rel); }

#define XL_RUNTIME_LOG(name, level)                                                        \
    void name(const char* file, int line, const char* function, const char* format, ...) { \
        va_list args;                                                                      \
        va_start(args, format);                                                            \
        emit(file, line, function, level, format, args);                                   \
        va_end(args);                                                                      \
    }

XL_RUNTIME_LOG(logDebug, kLevelDebug)
XL_RUNTIME_LOG(logInfo, kLevelInfo)
XL_RUNTIME_LOG(logWarn, kLevelWarning)

#undef XL_RUNTIME_LOG

}  // namespace Quelto::Bascor
