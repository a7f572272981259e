#include "onvif/framework/EventTopics.h"

#include "onvif/services/OnvifText.h"

namespace RPC::Onvif {

namespace {

// The words that name each host alarm, in lower case and in the order they are tried; an empty slot ends a
// row. A word with "_" is a compound: all of its parts must occur, in any order and place ("disk_full" takes a
// data item named Disk with the value Full).
constexpr size_t kWordSlots = 8;
constexpr std::array<std::array<std::string_view, kWordSlots>, kHostAlarmNames.size()> kTopicWords = {{
    {"motion", "videoanalytics", "isinside", "fielddetector", "vmd", "motiondetector", "motionalarm"},
    {"signalloss"},
    {"toodark", "tamper"},
    {"port", "trigger_relay", "logicalstate", "digitaloutput"},
    {"disk_full", "memory_capacity"},
    {"disk_locked", "disk_readonly", "disk_available", "record_track"},
}};

bool contains(std::string_view haystack, std::string_view word) {
    return haystack.find(word) != std::string_view::npos;
}

bool wordOccurs(std::string_view haystack, std::string_view word) {
    while (true) {
        const size_t separator = word.find('_');
        if (!contains(haystack, word.substr(0, separator)))
            return false;
        if (separator == std::string_view::npos)
            return true;
        word.remove_prefix(separator + 1);
    }
}

}  // namespace

std::string mapTopicToAlarm(EventDeviceInfo& info) {
    const std::string haystack = toLower(info.topic + ";" + info.sourceItemName + ";" + info.dataItemName + ";" +
                                         info.sourceItemValue + ";" + info.dataItemValue);
    // Some cameras report a covered lens as a mask alarm under their motion topic.
    if (contains(haystack, "maskalarm")) {
        info.alarmName = "VideoBlind";
        return info.alarmName;
    }
    for (size_t row = 0; row < kTopicWords.size(); ++row) {
        for (std::string_view word : kTopicWords[row]) {
            if (word.empty())
                break;
            if (wordOccurs(haystack, word)) {
                info.alarmName = kHostAlarmNames[row];
                return info.alarmName;
            }
        }
    }
    return {};
}

bool isActiveState(const EventDeviceInfo& info) {
    if (notifiesOnlyWhileActive(info.maker))
        return true;
    if (info.dataItemValue == "1")
        return true;
    const std::string value = toLower(info.dataItemValue);
    for (std::string_view word : {"true", "active", "on", "open", "unnormal", "trigger"}) {
        if (value == word)
            return true;
    }
    return contains(value, "on");
}

bool notifiesOnlyWhileActive(std::string_view maker) { return toLower(maker) == "panasonic"; }

bool isDirectEdgeMaker(std::string_view maker, std::string_view model) {
    const std::string lowerMaker = toLower(maker);
    if (lowerMaker == "quelto" || lowerMaker == "general")
        return true;
    // This one XunMei model repeats its notifications like most cameras do.
    if (lowerMaker == "xunmei")
        return model != "XM THO2-121FW/A";
    if (lowerMaker == "honeywell") {
        const std::string lowerModel = toLower(model);
        return lowerModel == "hbd2sr2" || lowerModel == "hcd3s2";
    }
    return false;
}

}  // namespace RPC::Onvif
