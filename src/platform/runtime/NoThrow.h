// What keeps an exception from crossing into the host's code. A host calls the library through interfaces that
// answer a bool or a pointer; an exception there (std::bad_alloc above all, in a recorder run under a memory limit)
// finds no handler in the host and ends its process. Every public entry that can throw runs its body through
// answerWithoutThrowing, under the name its log line and a test's failNextEntry know it by:
//
//     bool CPSIAClient::login() {
//         return Quelto::Bascor::answerWithoutThrowing("CPSIAClient::login", false, [&] {
//             ...
//         });
//     }
#pragma once

#include <new>
#include <utility>

#include "xenolink/Export.h"

namespace Quelto::Bascor {

// Called inside a catch handler: logs "<entry> failed: <why>" for the exception being handled ("out of memory"
// for std::bad_alloc). A line that cannot be made is lost; nothing leaves.
XL_PLATFORM_API void logCaught(const char* entry) noexcept;

// Called inside a catch handler: logs why `entry` ("CRtspStreamSession::start") failed and answers `failed`.
template <class Result>
Result answerCaught(const char* entry, Result failed) noexcept {
    logCaught(entry);
    return failed;
}

namespace Testing {
// Makes the next call through answerWithoutThrowing for `entry` (kept as given, a literal) throw std::bad_alloc
// in place of running, once, as an entry whose memory ran out; null disarms it.
XL_PLATFORM_API void failNextEntry(const char* entry) noexcept;
// True, once, when `entry` was armed by failNextEntry.
XL_PLATFORM_API bool takeEntryFailure(const char* entry) noexcept;
}  // namespace Testing

// Answers what `call` answers; when it throws, logs why under `entry` and answers `failed`.
template <class Result, class Call>
Result answerWithoutThrowing(const char* entry, Result failed, Call&& call) noexcept {
    try {
        if (Testing::takeEntryFailure(entry))
            throw std::bad_alloc();
        return std::forward<Call>(call)();
    } catch (...) {
        return answerCaught(entry, std::move(failed));
    }
}

}  // namespace Quelto::Bascor
