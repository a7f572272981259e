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
    int wday = 0;  // 0 Sunday

    // The local wall-clock time now.
    static CTime getCurrentTime();
    // Monotonic counts; they only grow.
    static uint64_t getCurrentMilliSecond();
    static uint64_t getCurrentMicroSecond();

    // Writes the time by a pattern of yyyy, MM, dd, HH, mm, ss and other characters as they stand
    // ("yyyy-MM-dd HH:mm:ss"); answers the text. `buffer`, when given, receives it cut to `size`.
    std::string format(const char* pattern = "yyyy-MM-dd HH:mm:ss") const;
    void format(char* buffer, const char* pattern, int size) const;
    // Reads a time by the same kind of pattern; text behind the pattern is ignored.
    bool parse(const char* text, const char* pattern = "yyyy-MM-dd HH:mm:ss");

    // Local calendar time to Unix seconds and back.
    int64_t makeTime() const;
    static CTime breakTime(int64_t unixSeconds);

    bool operator==(const CTime& o) const {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
               second == o.second;
    }
};

namespace Testing {
// Moves the monotonic clock forward; due timers run as if that time had passed.
XL_PLATFORM_API void advanceClock(uint64_t milliseconds);
}  // namespace Testing

}  // namespace Quelto::Bascor
