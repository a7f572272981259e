#include "onvif/framework/OnvifDeviceTime.h"

#include <climits>
#include <ctime>
#include <string>

#include "base/Log.h"
#include "onvif/framework/OnvifCoreManager.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"

namespace RPC::Onvif {

namespace {

constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t kSecondsPerDay = 86400;

// Leap years from year 1 to `year`.
int64_t leapYearsUpTo(int64_t year) { return year / 4 - year / 100 + year / 400; }

// The camera's clock less this computer's; nothing when the reply holds no valid time or the offset does not
// fit in the int that the security header takes.
std::optional<int> offsetFrom(const Json::Value& dateAndTime) {
    const std::optional<UtcTime> time = utcTimeOf(dateAndTime);
    if (!time)
        return std::nullopt;
    const int64_t offset = secondsSince1970(*time) - static_cast<int64_t>(std::time(nullptr));
    if (offset < INT_MIN || offset > INT_MAX)
        return std::nullopt;
    return static_cast<int>(offset);
}

// What stands in for a clock that cannot be read: the last offset measured, else none at all. The zone tells
// nothing of how far the camera's UTC clock is off; a camera that checks freshness refuses any guess from it.
int fallbackOffset(const ServerInfo& device) {
    return COnvifCoreManager::instance().deviceClock(device).measured.value_or(0);
}

void pushOffset(const ServerInfo& device, std::optional<int> measured) {
    COnvifCoreManager::instance().setTimeDifference(device, measured.value_or(fallbackOffset(device)),
                                                    measured.has_value());
}

std::optional<int> readDeviceOffset(const ServerInfo& device) {
    Json::Value in(Json::objectValue), out(Json::objectValue);
    if (!getSystemDateAndTime(device, in, out))
        return std::nullopt;
    return offsetFrom(out);
}

void setAddress(Json::Value& out, const char* service, const std::string& address) {
    out["Capabilities"][service]["XAddr"] = address;
}

}  // namespace

bool isLeapYear(int year) {
    if (year % 400 == 0)
        return true;
    if (year % 4 != 0)
        return false;
    return year % 100 != 0;
}

int64_t secondsSince1970(const UtcTime& time) {
    int64_t dayOfYear = time.day;
    if (time.month >= 1 && time.month <= 12) {
        dayOfYear += kDaysBefore[time.month - 1];
        if (time.month > 2 && isLeapYear(time.year))
            ++dayOfYear;
    }
    int64_t seconds =
        time.second + int64_t{time.minute} * 60 + int64_t{time.hour} * 3600 + (dayOfYear - 1) * kSecondsPerDay;
    if (time.year > 1970) {
        const int64_t years = int64_t{time.year} - 1970;
        const int64_t leaps = leapYearsUpTo(int64_t{time.year} - 1) - leapYearsUpTo(1969);
        seconds += (years * 365 + leaps) * kSecondsPerDay;
    }
    return seconds;
}

bool isValidUtcTime(const UtcTime& time) {
    if (time.year < 1970 || time.year > 9999 || time.month < 1 || time.month > 12)
        return false;
    const int days = kDaysIn[time.month - 1] + (time.month == 2 && isLeapYear(time.year) ? 1 : 0);
    return time.day >= 1 && time.day <= days && time.hour >= 0 && time.hour <= 23 && time.minute >= 0 &&
           time.minute <= 59 && time.second >= 0 && time.second <= 60;
}

std::optional<UtcTime> utcTimeOf(const Json::Value& dateAndTime) {
    const Json::Value* utc = findJson(dateAndTime, {"SystemDateAndTime", "UTCDateTime"});
    if (utc == nullptr)
        return std::nullopt;
    UtcTime time;
    time.second = readInt(*utc, {"Time", "Second"}, -1);
    time.minute = readInt(*utc, {"Time", "Minute"}, -1);
    time.hour = readInt(*utc, {"Time", "Hour"}, -1);
    time.day = readInt(*utc, {"Date", "Day"}, 0);
    time.month = readInt(*utc, {"Date", "Month"}, 0);
    time.year = readInt(*utc, {"Date", "Year"}, 0);
    if (!isValidUtcTime(time)) {
        XL_LOG(kLogWarning, "invalid UTC date %04d-%02d-%02d %02d:%02d:%02d\n", time.year, time.month, time.day,
               time.hour, time.minute, time.second);
        return std::nullopt;
    }
    return time;
}

int getTimeDifferenceFromDevice(const ServerInfo& device, int /*timeZone*/) {
    return readDeviceOffset(device).value_or(fallbackOffset(device));
}

bool setCoresTimeDifference(const ServerInfo& device, int seconds) {
    COnvifCoreManager::instance().setTimeDifference(device, seconds, false);
    return true;
}

bool setCoresTimeZone(const ServerInfo& device, int seconds) {
    COnvifCoreManager::instance().setTimeZone(device, seconds);
    return true;
}

void refreshTimeDifference(const ServerInfo& device) { pushOffset(device, readDeviceOffset(device)); }

bool getCapabilities(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    COnvifProtoCore* core = COnvifCoreManager::instance().getCore(device, "DeviceManagement", 0, 0);
    if (core == nullptr || (!in.isNull() && !in.isObject())) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    // Until the clock has been read, the stamp is a guess; the camera that refuses it is asked again without.
    in[kTimeDifference] = fallbackOffset(device);
    in[kUseStamp] = true;
    // The capabilities go to the cache; `out` keeps what the caller put in it and gets the clock's reply.
    static const std::string kGetCapabilities = "GetCapabilities";
    Json::Value capabilities(Json::objectValue);
    if (core->execute(&kGetCapabilities, in, capabilities) != kCoreOk) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    const std::string deviceService = readString(capabilities, {"Capabilities", "Device", "XAddr"});
    COnvifInfoCenter::instance().setDeviceCapsInfo(device, std::move(capabilities), true);

    if (deviceService.empty())
        in.removeMember(kXAddr);
    else
        in[kXAddr] = deviceService;
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    static const std::string kGetSystemDateAndTime = "GetSystemDateAndTime";
    std::optional<int> measured;
    if (core->execute(&kGetSystemDateAndTime, in, out) != kCoreOk)
        XL_LOG(kLogError, "getCapabilities GetSystemDateAndTime fail.\n");
    else
        measured = offsetFrom(out);
    const int difference = measured.value_or(fallbackOffset(device));
    XL_LOG(kLogInfo, "getCapabilities time difference [%d]\n", difference);
    COnvifCoreManager::instance().setTimeDifference(device, difference, measured.has_value());
    return true;
}

bool makeDefaultCapabilities(const ServerInfo& device, Json::Value& out) {
    std::string base = "http://" + device.address;
    if (device.port != 80 && device.port != 0)
        base += ":" + std::to_string(device.port);
    base += "/onvif/";
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    setAddress(out, "Device", base + "device_service");
    setAddress(out, "Events", base + "event_service");
    setAddress(out, "Media", base + "media_service");
    setAddress(out, "PTZ", base + "ptz_service");
    setAddress(out, "Imaging", base + "imaging_service");
    setAddress(out, "Analytics", base + "analytics_service");
    out["Capabilities"]["Extension"]["DeviceIO"]["XAddr"] = base + "deviceIO_service";
    COnvifInfoCenter::instance().setDeviceCapsInfo(device, out, true);
    return true;
}

bool setSystemDateAndTime(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    const Json::Value& time = member(in, "Time");
    const Json::Value& date = member(in, "Date");
    if (const Json::Value& zone = member(time, "Zone"); zone.isInt())
        setCoresTimeZone(device, zone.asInt());

    Json::Value request(Json::objectValue), current(Json::objectValue);
    if (!getSystemDateAndTime(device, request, current)) {
        pushOffset(device, std::nullopt);
        return false;
    }
    const std::optional<int> offset = offsetFrom(current);

    Json::Value& settings = current["SystemDateAndTime"];
    Json::Value& utc = settings["UTCDateTime"];
    for (const char* field : {"Hour", "Minute", "Second"})
        utc["Time"][field] = member(time, field);
    for (const char* field : {"Year", "Month", "Day"})
        utc["Date"][field] = member(date, field);
    for (const char* field : {"DateTimeType", "DaylightSavings"})
        if (!isBlank(member(in, field)))
            settings[field] = member(in, field);
    if (const Json::Value& maker = member(in, "Manufacture"); maker.isString()) {
        if (maker.asString() == "cnb")
            settings["TimeZone"]["TZ"] = "";
        else if (maker.asString() == "rtt")
            settings["DateTimeType"] = "Manual";
    }
    // The request that sets the clock is stamped for the clock as it is now.
    pushOffset(device, offset);
    return commonOpList(device, current, out, "DeviceService", "DeviceManagement", "SetSystemDateAndTime");
}

}  // namespace RPC::Onvif
