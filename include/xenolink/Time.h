// Calendar time in local time, and the monotonic clocks that every duration is measured with. Tests may move
// the monotonic clock forward (Testing::advanceClock), and timers follow it.
#pragma once

#include <cstdint>
#include <string>

#include "xenolink/Export.h"

namespace Quelto::Bascor {

class XL_PLATFORM_API CTime {
public:
    CTime() = default;
    CTime(int year, int month, int day, int hour, int minute, int second)
        : year(year), month(month), day(day), hour(hour), minute(minute), second(second) {}

    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int wday = 0;  // 0 Sunday; set by getCurrentTime, breakTime and parse

    // The local wall-clock time now.
    static CTime getCurrentTime();
    // Monotonic counts; they only grow.
    static uint64_t getCurrentMilliSecond();
    static uint64_t getCurrentMicroSecond();

    // Writes the time by a pattern of yyyy, MM, dd, HH, mm and ss, other characters standing as they are
    // ("yyyy-MM-dd HH:mm:ss" gives "2014-05-01 08:05:09"), whatever the locale.
    std::string format(const char* pattern = "yyyy-MM-dd HH:mm:ss") const;
    // The same into `buffer` of `size` bytes, cut to fit and always ended by a zero byte; a size of 0 or less
    // writes nothing.
    void format(char* buffer, const char* pattern, int size) const;
    // Reads a time by the same kind of pattern: each field takes up to its width of digits, other characters
    // must match. Text behind the pattern is ignored, fields the pattern does not name keep their values, and
    // a text that does not match or names an impossible date leaves the time unchanged and answers false.
    bool parse(const char* text, const char* pattern = "yyyy-MM-dd HH:mm:ss");

    // Local calendar time to Unix seconds and back (the system's time zone, daylight saving included).
    int64_t makeTime() const;
    static CTime breakTime(int64_t unixSeconds);

    bool operator==(const CTime& o) const {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
               second == o.second;
    }
};

namespace Testing {
// Moves the monotonic clock forward: due timers run, and sleeps and semaphore waits that reach their end
// return, as if that time had passed. The calendar time is not moved.
XL_PLATFORM_API void advanceClock(uint64_t milliseconds);
}  // namespace Testing

}  // namespace Quelto::Bascor
