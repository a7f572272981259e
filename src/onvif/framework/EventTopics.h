// How an ONVIF notification becomes a host alarm: the host's alarm names, the words of the cameras' topics and
// items that stand for each, whether a notification reports an active state, and the makers whose
// notifications reach the host at once rather than through a hold time.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "onvif/framework/EventDeviceInfo.h"

namespace RPC::Onvif {

// The host's alarm names, in the order the topic words are kept.
inline constexpr std::array<const char*, 6> kHostAlarmNames = {"VideoMotion", "VideoLoss",       "VideoBlind",
                                                               "AlarmLocal",  "StorageLowSpace", "StorageFailure"};

// The host alarm named by the record's topic and items, also written into info.alarmName; empty, with the
// record left alone, when no word of the table occurs.
std::string mapTopicToAlarm(EventDeviceInfo& info);

// Whether the record's data value reports the condition as present.
bool isActiveState(const EventDeviceInfo& info);

// The makers whose cameras notify only while a condition lasts, whatever value they give: every notification
// of theirs is active, and none says that the condition ended.
bool notifiesOnlyWhileActive(std::string_view maker);

// The makers and models whose every notification is passed on at once as an edge: their cameras send one
// notification when a condition begins and one when it ends.
bool isDirectEdgeMaker(std::string_view maker, std::string_view model);

}  // namespace RPC::Onvif
