#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/runtime/Clock.h"
#include "xenolink/Time.h"

namespace Quelto::Bascor {

namespace {

CTime fromTm(const std::tm& tm) {
    CTime time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    time.wday = tm.tm_wday;
    return time;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Day of the week of a civil date, 0 Sunday (Sakamoto's method).
int weekday(int year, int month, int day) {
    static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        --year;
    const int w = (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
    return w < 0 ? w + 7 : w;
}

// The fields of a pattern, each with the width of its digits.
struct Field {
    const char* token;
    int width;
    int CTime::*member;
};
constexpr Field kFields[] = {
    {"yyyy", 4, &CTime::year}, {"MM", 2, &CTime::month},  {"dd", 2, &CTime::day},
    {"HH", 2, &CTime::hour},   {"mm", 2, &CTime::minute}, {"ss", 2, &CTime::second},
};

const Field* fieldAt(const char* pattern) {
    for (const auto& field : kFields)
        if (std::strncmp(pattern, field.token, std::strlen(field.token)) == 0)
            return &field;
    return nullptr;
}

}  // namespace

CTime CTime::getCurrentTime() { return breakTime(std::time(nullptr)); }

uint64_t CTime::getCurrentMilliSecond() { return Detail::monotonicMicroseconds() / 1000; }

uint64_t CTime::getCurrentMicroSecond() { return Detail::monotonicMicroseconds(); }

std::string CTime::format(const char* pattern) const {
    std::string text;
    if (pattern == nullptr)
        return text;
    while (*pattern != '\0') {
        if (const Field* field = fieldAt(pattern)) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%0*d", field->width, this->*field->member);
            text += digits;
            pattern += std::strlen(field->token);
        } else {
            text += *pattern++;
        }
    }
    return text;
}

void CTime::format(char* buffer, const char* pattern, int size) const {
    if (buffer == nullptr || size <= 0)
        return;
    const std::string text = format(pattern);
    const size_t length = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

bool CTime::parse(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr)
        return false;
    CTime parsed = *this;
    while (*pattern != '\0') {
        if (const Field* field = fieldAt(pattern)) {
            int value = 0;
            int digits = 0;
            while (digits < field->width && *text >= '0' && *text <= '9') {
                value = value * 10 + (*text++ - '0');
                ++digits;
            }
            if (digits == 0)
                return false;
            parsed.*field->member = value;
            pattern += std::strlen(field->token);
        } else if (*text++ != *pattern++) {
            return false;
        }
    }
    if (parsed.month < 1 || parsed.month > 12 || parsed.day < 1 ||
        parsed.day > daysInMonth(parsed.year, parsed.month) || parsed.hour > 23 || parsed.minute > 59 ||
        parsed.second > 60)
        return false;
    parsed.wday = weekday(parsed.year, parsed.month, parsed.day);
    *this = parsed;
    return true;
}

int64_t CTime::makeTime() const {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // let the zone's rules decide
    return static_cast<int64_t>(std::mktime(&tm));
}

CTime CTime::breakTime(int64_t unixSeconds) {
    const auto seconds = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (localtime_r(&seconds, &tm) == nullptr)
        return CTime();
    return fromTm(tm);
}

}  // namespace Quelto::Bascor
