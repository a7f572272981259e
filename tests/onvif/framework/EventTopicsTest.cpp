/*
 * Checks the rules that turn a camera's notification into a host event: which alarm its texts
 * name, whether its data value means on or off, and whether its maker's notifications count as
 * edges in themselves. The last test covers how a known event source is compared with a record
 * that may leave fields open. The first three tests run a table of cases, each on fresh input, and
 * print the failing row's texts. Nothing here needs a camera or a network, and no state passes
 * from one test to the next.
 */
#include "onvif/framework/EventTopics.h"

#include <gtest/gtest.h>

using RPC::Onvif::EventDeviceInfo;
using RPC::Onvif::isActiveState;
using RPC::Onvif::isDirectEdgeMaker;
using RPC::Onvif::mapTopicToAlarm;

// The order of the library's table matters as much as its words, so several rows hold texts that
// could fit more than one alarm. A storage topic alone is not enough for an alarm: with "Disk" the
// value "Full" gives StorageLowSpace and "Locked" StorageFailure, while "Ready" gives nothing.
TEST(EventTopics, MapTopicsAndItemsToTheHostAlarmsInTableOrder) {
    const struct {
        const char* topic;
        const char* sourceName;
        const char* dataName;
        const char* sourceValue;
        const char* dataValue;
        const char* alarm;  // "" when nothing matches
    } cases[] = {
        {"tns1:RuleEngine/CellMotionDetector/Motion", "VideoSourceConfigurationToken", "IsMotion", "vsc", "true",
         "VideoMotion"},
        {"tns1:VideoSource/SignalLoss", "Source", "State", "vs", "true", "VideoLoss"},
        // A mask alarm is a blind camera, even under a motion topic.
        {"tns1:VideoSource/MotionAlarm", "", "", "", "", "VideoMotion"},
        {"tns1:VideoSource/MotionAlarm", "", "MASKALARM", "", "1", "VideoBlind"},
        // Both words occur: the earlier row wins.
        {"tns1:RuleEngine/TamperDetector/Tamper", "", "IsMotion", "", "true", "VideoMotion"},
        {"tns1:VideoSource/ImageTooDark", "Source", "State", "", "true", "VideoBlind"},
        {"tns1:Device/Trigger/DigitalInput", "InputToken", "LogicalState", "0", "true", "AlarmLocal"},
        // Compounds: every part somewhere in the text, in any order.
        {"tns1:Device/Relay/Trigger", "", "", "", "", "AlarmLocal"},
        {"tns1:Monitoring/Storage", "", "Disk", "", "Full", "StorageLowSpace"},
        {"tns1:Monitoring/Storage", "", "Disk", "", "Locked", "StorageFailure"},
        {"tns1:RecordingConfig/Track", "", "", "", "", "StorageFailure"},
        {"tns1:Monitoring/Storage", "", "Disk", "", "Ready", ""},
        {"tns1:Device/HardwareFailure/FanFailure", "Token", "Failed", "fan", "true", ""},
    };
    for (const auto& c : cases) {
        EventDeviceInfo info("192.0.2.10", "Acme", "X1");
        info.topic = c.topic;
        info.sourceItemName = c.sourceName;
        info.dataItemName = c.dataName;
        info.sourceItemValue = c.sourceValue;
        info.dataItemValue = c.dataValue;
        // A marker that no alarm is called, so that the check below can tell a field left alone
        // from one that was cleared.
        info.alarmName = "before";
        EXPECT_EQ(mapTopicToAlarm(info), c.alarm) << c.topic << " " << c.dataName << "=" << c.dataValue;
        // On a match the name is both returned and stored in the record; without one the result is
        // empty and the record keeps what it held.
        EXPECT_EQ(info.alarmName, *c.alarm != '\0' ? c.alarm : "before") << c.topic;
    }
}

// Upper and lower case do not count, but the whole value must fit: "1" is active and "11" is not.
// For Panasonic, in either spelling, the value is not looked at, so even "false" and an empty text
// are active.
TEST(EventTopics, TellActiveStatesByTheDataValue) {
    const struct {
        const char* maker;
        const char* value;
        bool active;
    } cases[] = {
        {"Acme", "true", true},    {"Acme", "TRUE", true},       {"Acme", "1", true},       {"Acme", "ON", true},
        {"Acme", "Trigger", true}, {"Acme", "Unnormal", true},   {"Acme", "alarmon", true}, {"Acme", "Open", true},
        {"Acme", "Normal", false}, {"Acme", "false", false},     {"Acme", "0", false},      {"Acme", "11", false},
        {"Acme", "", false},       {"PANASONIC", "false", true}, {"Panasonic", "", true},
    };
    for (const auto& c : cases) {
        // Topic and item names stay unset, since maker and value are enough for the answer.
        EventDeviceInfo info("192.0.2.10", c.maker, "X1");
        info.dataItemValue = c.value;
        EXPECT_EQ(isActiveState(info), c.active) << c.maker << " " << c.value;
    }
}

// The maker is compared as a whole name without regard to case, so "Honeywell Video Systems" is
// not "Honeywell". For some makers the model decides as well: one XunMei model is taken out, and
// Honeywell counts only with certain models.
TEST(EventTopics, KnowTheMakersWhoseNotificationsAreEdges) {
    const struct {
        const char* maker;
        const char* model;
        bool direct;
    } cases[] = {
        {"Quelto", "any", true},
        {"GENERAL", "", true},
        {"XunMei", "XM C1", true},
        {"xunmei", "XM THO2-121FW/A", false},
        {"XunMei", "xm tho2-121fw/a", true},  // that model is compared as the camera spells it
        {"Honeywell", "HBD2SR2", true},
        {"honeywell", "hcd3s2", true},
        {"Honeywell", "HCD5", false},
        {"Honeywell Video Systems", "hbd2sr2", false},
        {"AXIS", "P1346", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDirectEdgeMaker(c.maker, c.model), c.direct) << c.maker << " " << c.model;
}

// The comparison has two sides that cannot be swapped: the object is the known source, and the
// argument is the pattern, whose empty names leave a field open.
TEST(EventDeviceInfo, MatchesASourceByCameraAndTheNamesGiven) {
    EventDeviceInfo source("192.0.2.10", "Acme", "X1");
    source.topic = "tns1:RuleEngine/CellMotionDetector/Motion";
    source.sourceItemName = "VideoSourceConfigurationToken";
    source.dataItemName = "IsMotion";
    source.dataItemValue = "true";

    EventDeviceInfo other = source;
    other.dataItemValue = "false";
    other.maker = "Other";
    EXPECT_TRUE(source.matches(other)) << "values, maker and model take no part";
    EXPECT_TRUE(source.matches(EventDeviceInfo("192.0.2.10", "", ""))) << "the camera alone names all its sources";

    // An emptied name in the pattern fits whatever the source has there; a name that is filled in
    // but different, as below, does not.
    other.dataItemName.clear();
    EXPECT_TRUE(source.matches(other));
    other.dataItemName = "IsTamper";
    EXPECT_FALSE(source.matches(other));
    other = source;
    other.topic = "tns1:VideoSource/SignalLoss";
    EXPECT_FALSE(source.matches(other));
    other = source;
    other.address = "192.0.2.11";
    EXPECT_FALSE(source.matches(other));
    // The same source on another channel is a source of its own; a record without a channel names them all.
    source.channel = 1;
    // Copied afresh after the channel is set, so that address, topic and channel all agree again
    // and the following checks depend on the channel alone.
    other = source;
    EXPECT_TRUE(source.matches(other));
    other.channel = 0;
    EXPECT_FALSE(source.matches(other));
    other.channel.reset();
    EXPECT_TRUE(source.matches(other));
    // The rule is the entry's: its own empty names are no wildcard.
    EXPECT_FALSE(EventDeviceInfo("192.0.2.10", "", "").matches(source));
}
