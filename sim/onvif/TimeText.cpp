/*
 * Converts between clock time points, civil UTC fields and the text forms of dates and durations.
 * Date text is split into fields, which are range-checked and turned into a time point before the
 * zone offset is applied; formatting runs the other way through the same field structure.
 * Malformed text yields an empty optional rather than an exception.
 */
#include "TimeText.h"

#include <cstdio>
#include <ctime>

#include "Xml.h"

namespace xlsim {

CivilTime toCivil(Clock::time_point t) {
    const std::time_t seconds = Clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    // The C library counts years from 1900 and months from 0, so May 2014 arrives as 114 and 4.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<Clock::time_point> fromCivil(const CivilTime& c) {
    // February has 29 here so that a leap day gets past the table; the leap-year test below then
    // refuses it in other years. The month is checked before it serves as an index.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Second 60 is let through for leap seconds; timegm carries it over, so 23:59:60 becomes
    // 00:00:00 of the next day.
    if (c.year < 1970 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1 || c.day > kDays[c.month - 1] ||
        c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 60)
        return std::nullopt;
    const bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
    if (c.month == 2 && c.day == 29 && !leap)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    // timegm reads the fields as UTC, whereas mktime would apply the host's time zone.
    return Clock::from_time_t(timegm(&tm));
}

std::string formatDateTime(Clock::time_point t) {
    const CivilTime c = toCivil(t);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return buffer;
}

std::optional<Clock::time_point> parseDateTime(std::string_view text) {
    text = trim(text);
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string s(text);
    CivilTime c{};
    int consumed = 0;
    // %n stores the characters read and does not count towards the six results. Requiring 19
    // refuses shortened fields such as "2014-5-21T08:00:00", and guarantees that the substr below
    // stays in range.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second,
                    &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    std::string_view rest = text.substr(19);
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        // A dot must be followed by at least one digit; the digits themselves are skipped.
        if (digits == 0)
            return std::nullopt;
        rest.remove_prefix(digits);
    }
    int offsetMinutes = 0;
    if (rest == "Z" || rest.empty()) {
    } else if ((rest.front() == '+' || rest.front() == '-') && rest.size() == 6 && rest[3] == ':') {
        const auto h = parseInteger(rest.substr(1, 2));
        const auto m = parseInteger(rest.substr(4, 2));
        if (!h || !m || *h > 14 || *m > 59)
            return std::nullopt;
        offsetMinutes = static_cast<int>(*h * 60 + *m) * (rest.front() == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    auto t = fromCivil(c);
    if (!t)
        return std::nullopt;
    // Local time is ahead of UTC for a positive offset, hence the subtraction: 10:00:00+02:00 has
    // an offset of 120 minutes and gives 08:00:00 UTC.
    return *t - std::chrono::minutes(offsetMinutes);
}

std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
    text = trim(text);
    bool negative = false;
    // The sign stands before the P and applies to the whole sum, so "-PT5S" gives -5000 ms.
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.size() < 2 || text.front() != 'P')
        return std::nullopt;
    text.remove_prefix(1);
    double total = 0;
    bool inTime = false, any = false;
    while (!text.empty()) {
        // T switches to the time units, which decides whether M means months or minutes. A second
        // T, or one with nothing after it, is refused.
        if (text.front() == 'T') {
            if (inTime)
                return std::nullopt;
            inTime = true;
            text.remove_prefix(1);
            if (text.empty())
                return std::nullopt;
            continue;
        }
        size_t n = 0;
        while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.'))
            ++n;
        // Refuses a unit without a number ("PTS") and a number without a unit ("PT5").
        if (n == 0 || n == text.size())
            return std::nullopt;
        const auto value = parseNumber(text.substr(0, n));
        if (!value)
            return std::nullopt;
        const char unit = text[n];
        double seconds = 0;
        if (!inTime && unit == 'Y')
            seconds = 365 * 86400.0;
        else if (!inTime && unit == 'M')
            seconds = 30 * 86400.0;
        else if (!inTime && unit == 'D')
            seconds = 86400.0;
        else if (inTime && unit == 'H')
            seconds = 3600.0;
        else if (inTime && unit == 'M')
            seconds = 60.0;
        else if (inTime && unit == 'S')
            seconds = 1.0;
        else
            return std::nullopt;
        // Parts add up in seconds: "P1DT2H" is 86400 + 7200 = 93600, returned as 93600000 ms.
        total += *value * seconds;
        any = true;
        text.remove_prefix(n + 1);
    }
    if (!any)
        return std::nullopt;
    const auto ms = std::chrono::milliseconds(static_cast<long long>(total * 1000));
    return negative ? -ms : ms;
}

// Writes seconds as the only unit, so 90 seconds becomes "PT90S", not "PT1M30S".
std::string formatDuration(std::chrono::seconds d) { return "PT" + std::to_string(d.count()) + "S"; }

}  // namespace xlsim
