#include "onvif/services/OnvifSystem.h"

#include <cstdint>

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;
using Quelto::SOAPFramework::CSOAPAttachment;
using Quelto::SOAPFramework::CSOAPTransport;

constexpr OperationRow<COnvifSystem> kOperations[] = {
    {"GetDeviceInfomation", &COnvifSystem::GetDeviceInfo},
    {"GetSystemDateAndTime", &COnvifSystem::GetSystemDateAndTime},
    {"SetSystemDateAndTime", &COnvifSystem::SetSystemDateAndTime},
    {"UpgradeSystemFirmware", &COnvifSystem::UpgradeSystemFirmware},
    {"StartFirmwareUpgrade", &COnvifSystem::StartFirmwareUpgrade},
    {"Reboot", &COnvifSystem::SystemReboot},
};

constexpr Field kDeviceInformation[] = {
    {"Manufacturer", "Manufacturer"}, {"Model", "Model"},           {"FirmwareVersion", "FirmwareVersion"},
    {"SerialNumber", "SerialNumber"}, {"HardwareId", "HardwareId"},
};

// Only the UTC time is read: the framework derives the device's clock offset from it.
constexpr Field kDateAndTime[] = {
    {"SystemDateAndTime/DateTimeType", "SystemDateAndTime/DateTimeType"},
    {"SystemDateAndTime/DaylightSavings", "SystemDateAndTime/DaylightSavings", boolean, always},
    {"SystemDateAndTime/TimeZone/TZ", "SystemDateAndTime/TimeZone/TZ"},
    {"SystemDateAndTime/UTCDateTime/Time/Hour", "SystemDateAndTime/UTCDateTime/Time/Hour", integer, always},
    {"SystemDateAndTime/UTCDateTime/Time/Minute", "SystemDateAndTime/UTCDateTime/Time/Minute", integer, always},
    {"SystemDateAndTime/UTCDateTime/Time/Second", "SystemDateAndTime/UTCDateTime/Time/Second", integer, always},
    {"SystemDateAndTime/UTCDateTime/Date/Year", "SystemDateAndTime/UTCDateTime/Date/Year", integer, always},
    {"SystemDateAndTime/UTCDateTime/Date/Month", "SystemDateAndTime/UTCDateTime/Date/Month", integer, always},
    {"SystemDateAndTime/UTCDateTime/Date/Day", "SystemDateAndTime/UTCDateTime/Date/Day", integer, always},
};

constexpr Field kSetDateAndTime[] = {
    {"SystemDateAndTime/DateTimeType", "tds:DateTimeType", text, byDefault, "Manual"},
    {"SystemDateAndTime/DaylightSavings", "tds:DaylightSavings", boolean},
    {"SystemDateAndTime/TimeZone/TZ", "tds:TimeZone/tt:TZ", text, nonEmpty},
    {"SystemDateAndTime/UTCDateTime/Time/Hour", "tds:UTCDateTime/tt:Time/tt:Hour", integer},
    {"SystemDateAndTime/UTCDateTime/Time/Minute", "tds:UTCDateTime/tt:Time/tt:Minute", integer},
    {"SystemDateAndTime/UTCDateTime/Time/Second", "tds:UTCDateTime/tt:Time/tt:Second", integer},
    {"SystemDateAndTime/UTCDateTime/Date/Year", "tds:UTCDateTime/tt:Date/tt:Year", integer},
    {"SystemDateAndTime/UTCDateTime/Date/Month", "tds:UTCDateTime/tt:Date/tt:Month", integer},
    {"SystemDateAndTime/UTCDateTime/Date/Day", "tds:UTCDateTime/tt:Date/tt:Day", integer},
};

constexpr Field kUploadAddress[] = {
    {"UploadUri", "UploadUri"},
    {"UploadDelay", "UploadDelay"},  // XML durations, as the device writes them
    {"ExpectedDownTime", "ExpectedDownTime"},
};

constexpr Field kUpgradeMessage[] = {{"Message", "Message"}};

// The attachment's id: the request refers to it by this text, brackets and all.
constexpr const char* kFirmwareContentId = "<http://xenolink.invalid/firmware/0>";
constexpr const char* kFirmwareHref = "/tds:UpgradeSystemFirmware/tds:Firmware/xop:Include/@href";
constexpr Timeouts kUpgradeTimeouts{.wholeMs = 10000, .sendMs = 10000};

// An address of this process: only the firmware upgrader puts one here, never a table of a host's or a
// device's. It must be an unsigned JSON integer as written, never one that went through a double.
std::optional<std::uintptr_t> memoryAddress(const Json::Value* value) {
    if (value == nullptr || (value->type() != Json::uintValue && value->type() != Json::intValue) ||
        !value->isUInt64() || value->asUInt64() == 0 || value->asUInt64() > UINTPTR_MAX)
        return std::nullopt;
    return static_cast<std::uintptr_t>(value->asUInt64());
}

std::optional<std::size_t> byteCount(const Json::Value* value) {
    if (value == nullptr || (value->type() != Json::uintValue && value->type() != Json::intValue) || !value->isUInt())
        return std::nullopt;
    return value->asUInt();
}

// A head field of the attachment's own, at most 255 characters.
std::string partField(const Json::Value& in, const char* name) {
    const Json::Value* value = findMember(in, name);
    return value != nullptr && value->isString() ? value->asString().substr(0, 255) : std::string();
}

}  // namespace

int COnvifSystem::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

int COnvifSystem::GetDeviceInfo(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::device, {.request = "tds:GetDeviceInformation", .out = kDeviceInformation}, in,
                   out, __PRETTY_FUNCTION__);
}

int COnvifSystem::GetSystemDateAndTime(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::device, {.request = "tds:GetSystemDateAndTime", .out = kDateAndTime}, in, out,
                   __PRETTY_FUNCTION__);
}

int COnvifSystem::SetSystemDateAndTime(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::device,
                   {.request = "tds:SetSystemDateAndTime", .in = kSetDateAndTime, .selectResponse = false}, in, out,
                   __PRETTY_FUNCTION__);
}

int COnvifSystem::SystemReboot(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::device, {.request = "tds:SystemReboot", .selectResponse = false}, in, out,
                   __PRETTY_FUNCTION__);
}

int COnvifSystem::StartFirmwareUpgrade(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::device, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tds:StartFirmwareUpgrade") || !exchange.send() || !exchange.receive(false))
        return exchange.fail();
    exchange.reply().dump();
    Json::Value result(Json::objectValue);
    exchange.read(kUploadAddress, result);
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifSystem::UpgradeSystemFirmware(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::device, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tds:UpgradeSystemFirmware", Security::fromInput, 1))
        return exchange.fail();
    const std::optional<std::uintptr_t> address = memoryAddress(findMember(in, "DataAddress"));
    const std::optional<std::size_t> length = byteCount(findMember(in, "DataLength"));
    if (!address || !length)
        return exchange.fail();

    CSOAPAttachment attachment;
    CSOAPAttachment::Content content;
    content.contentId = kFirmwareContentId;
    content.contentType = partField(in, "ContentType");
    content.transferEncoding = partField(in, "Encoding");
    // The host hands its image over as an address in the table.
    content.data = {reinterpret_cast<const std::uint8_t*>(*address), *length};  // NOLINT(performance-no-int-to-ptr)
    if (attachment.setContent(content) != 0 || exchange.request().addAttachment(kFirmwareHref, attachment) != 0)
        return exchange.fail();

    if (!exchange.send(kUpgradeTimeouts) || !exchange.receive(false))
        return exchange.fail();
    Json::Value result(Json::objectValue);
    exchange.read(kUpgradeMessage, result);
    mergeInto(out, result);
    return kCoreOk;
}

}  // namespace RPC::Onvif
