// The XML Schema forms of dates and durations that ONVIF messages carry.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace xlsim {

using Clock = std::chrono::system_clock;

// "2014-05-21T08:00:00Z"; fractions of a second are dropped.
std::string formatDateTime(Clock::time_point t);
// xs:dateTime with or without fraction and zone; a time without zone is taken as UTC.
std::optional<Clock::time_point> parseDateTime(std::string_view text);
// xs:duration ("PT5S", "PT1M30S", "P1DT2H"); a year counts 365 days and a month 30.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);
std::string formatDuration(std::chrono::seconds d);

struct CivilTime {
    int year, month, day, hour, minute, second;
};
CivilTime toCivil(Clock::time_point t);
std::optional<Clock::time_point> fromCivil(const CivilTime& c);

}  // namespace xlsim
