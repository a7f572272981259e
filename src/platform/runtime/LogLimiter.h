// Bounds for the lines that a peer can cause without credentials (a datagram that cannot be read, a REGISTER
// that is challenged, a body that is no document), so that a flood, from one address or from many forged ones,
// cannot fill the day's log and silence it. In each interval a line of one kind is written a few times for each
// address and some more times for all strangers; those beyond are held back, and the first line of the kind
// written in a later interval is followed by one saying how many were. An address known to speak for itself (one
// that has registered with a device's credentials) is held to its own few lines alone, so that strangers who use
// up the total, from however many addresses, cannot hide what a device says: a misconfigured device's refusal
// still reaches the log beside a flood of forged ones. Lines that only a device with its credentials can cause
// (registered, refused with a reason that it alone can mend) are not limited.
//
// A limiter is never destroyed, since threads that outlive static destructors (a stack kept to the end of the
// process) may still log through it:
//
//     Bascor::CLogLimiter& g_unreadable = *new Bascor::CLogLimiter("sip: unreadable datagrams");
//     XL_LOG_LIMITED(g_unreadable, from.ip, XL_SIP_WARN("sip: unreadable datagram of %zu bytes from %s\n", ...));
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "xenolink/Export.h"

namespace Quelto::Bascor {

class XL_PLATFORM_API CLogLimiter {
public:
    struct Limits {
        unsigned perAddress = 3;
        unsigned inAll = 30;  // of strangers' lines
        std::chrono::milliseconds interval{60000};
        // Known addresses counted at once; beyond, one more is counted as a stranger. As many as the SIP stack
        // remembers registered addresses, so that no fleet of its devices goes over.
        size_t knownAddresses = 16384;
    };

    // Who caused a line: any address, or one that has shown a device's credentials before.
    enum class Speaker { stranger, known };

    // What admit decided: whether to write the line, and how many like it were held back before.
    class Verdict {
    public:
        explicit operator bool() const { return m_write; }
        // After the line: the line that says how many were held back, when some were.
        void tell(const char* file, int line, const char* function) const;

    private:
        friend class CLogLimiter;
        Verdict(const char* kind, bool write, uint64_t held) : m_kind(kind), m_write(write), m_held(held) {}
        const char* m_kind;
        bool m_write;
        uint64_t m_held;
    };

    // `kind` names the lines in the one that counts those held back; it must outlive the limiter.
    explicit CLogLimiter(const char* kind, Limits limits);
    explicit CLogLimiter(const char* kind) : CLogLimiter(kind, Limits{}) {}
    CLogLimiter(const CLogLimiter&) = delete;
    CLogLimiter& operator=(const CLogLimiter&) = delete;

    // Whether a line caused by `address` may be written now, `nowUs` on the monotonic clock: the decision
    // depends on nothing but the lines admitted before and their times. Safe from any thread.
    Verdict admit(std::string_view address, Speaker speaker, uint64_t nowUs);
    // The same, now.
    Verdict admit(std::string_view address, Speaker speaker = Speaker::stranger);

private:
    const char* m_kind;
    const Limits m_limits;
    std::mutex m_mutex;
    uint64_t m_intervalStartUs = 0;
    bool m_started = false;
    unsigned m_written = 0;                               // strangers' lines in this interval
    std::unordered_map<std::string, unsigned> m_writers;  // this interval's strangers, so never more than inAll
    std::unordered_map<std::string, unsigned> m_known;    // this interval's known addresses
    uint64_t m_heldNow = 0;                               // in this interval
    uint64_t m_heldBefore = 0;                            // in earlier ones, not told yet
};

}  // namespace Quelto::Bascor

// Runs `line` (a log call) when `limiter` lets a line caused by `address` through, then tells of those held back.
#define XL_LOG_LIMITED(limiter, address, line) \
    XL_LOG_LIMITED_AS(limiter, address, ::Quelto::Bascor::CLogLimiter::Speaker::stranger, line)

// The same for a line whose `speaker` may be known to speak for itself.
#define XL_LOG_LIMITED_AS(limiter, address, speaker, line)                  \
    do {                                                                    \
        if (const auto xlVerdict = (limiter).admit((address), (speaker))) { \
            line;                                                           \
            xlVerdict.tell(__FILE__, __LINE__, __PRETTY_FUNCTION__);        \
        }                                                                   \
    } while (false)
