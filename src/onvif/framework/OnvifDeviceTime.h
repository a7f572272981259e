// A camera checks the creation time of every security header against its own clock. The framework therefore
// keeps, per camera, how far its clock is from this computer's and stamps each request with this computer's
// time plus that offset. Here the offset is measured, kept and handed to the camera's cores; the camera's
// service addresses are read (or made up when it will not tell them), and its date and time are set.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>

#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

// A UTC date and time as a camera reports it.
struct UtcTime {
    int second = 0;
    int minute = 0;
    int hour = 0;
    int day = 1;    // 1 to 31
    int month = 1;  // 1 to 12
    int year = 1970;
};

bool isLeapYear(int year);
// Seconds since 1970-01-01 00:00:00 UTC. Fields are taken as they are; a month outside 1 to 12 adds no days.
int64_t secondsSince1970(const UtcTime& time);
// A real date from 1970 on: what some cameras send when their clock is unset (all zeros) is not one.
bool isValidUtcTime(const UtcTime& time);
// "SystemDateAndTime"/"UTCDateTime" of a GetSystemDateAndTime reply; nothing when the reply holds no valid date.
std::optional<UtcTime> utcTimeOf(const Json::Value& dateAndTime);

// Reads the camera's clock and answers its offset from this computer's, in seconds. When the camera cannot
// tell a valid time, the offset last measured stands, and without one 0; the zone does not enter.
int getTimeDifferenceFromDevice(const ServerInfo& device, int timeZone);
// Hand the offset or the time zone to every core of the camera (by address and port); always true.
bool setCoresTimeDifference(const ServerInfo& device, int seconds);
bool setCoresTimeZone(const ServerInfo& device, int seconds);
// Reads the camera's clock again and hands the offset to its cores (after its time was set).
void refreshTimeDifference(const ServerInfo& device);

// Reads the service addresses into the information cache, then measures the clock offset. On success `out`
// holds the GetSystemDateAndTime reply, not the capabilities.
bool getCapabilities(const ServerInfo& device, Json::Value& in, Json::Value& out);
// The usual service addresses below "http://address[:port]/onvif/", cached as the camera's; always true.
bool makeDefaultCapabilities(const ServerInfo& device, Json::Value& out);
// `in`: "Time" ("Hour", "Minute", "Second", "Zone" in seconds), "Date" ("Year", "Month", "Day") and optionally
// "DateTimeType", "DaylightSavings" and "Manufacture".
bool setSystemDateAndTime(const ServerInfo& device, Json::Value& in, Json::Value& out);

}  // namespace RPC::Onvif
