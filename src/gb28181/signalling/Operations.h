// The device operations by name, each paired with the request record it carries. The components and the
// operation table meet at an untyped record (`COperHandler::handlerOperation`); on either side of that edge the
// pairing is checked when the code is compiled (the table in OperHandler.cpp routes each operation to a member
// that takes its record), so that a sender cannot hand over a record of the wrong kind and a handler never casts
// one by hand.
#pragma once

#include <string_view>

#include "gb28181/signalling/Records.h"

namespace RPC::GB28181 {

template <typename Record>
struct Operation {
    using RecordType = Record;
    std::string_view name;
};

namespace Op {

inline constexpr Operation<LiveStreamRequest> startLiveStream{"startLiveStream"};
inline constexpr Operation<StopStreamRequest> stopLiveStream{"stopLiveStream"};
inline constexpr Operation<TalkStreamRequest> startTalkStream{"startTalkStream"};
inline constexpr Operation<StopStreamRequest> stopTalkStream{"stopTalkStream"};
inline constexpr Operation<TalkStreamRequest> startBroadcastStream{"startBroadcastStream"};
inline constexpr Operation<StopStreamRequest> stopBroadcastStream{"stopBroadcastStream"};
inline constexpr Operation<RecStreamRequest> startRecReplay{"startRecReplay"};
inline constexpr Operation<StopStreamRequest> stopRecReplay{"stopRecReplay"};
inline constexpr Operation<RecCtrlRequest> recReplayControl{"recReplayControl"};
inline constexpr Operation<RecStreamRequest> startRecDown{"startRecDown"};
inline constexpr Operation<StopStreamRequest> stopRecDown{"stopRecDown"};
inline constexpr Operation<DeviceCmdRequest> deviceReboot{"deviceReboot"};
inline constexpr Operation<DeviceCmdRequest> ptzControl{"ptzControl"};
inline constexpr Operation<DeviceControlRequest> deviceControl{"deviceControl"};
// Manual recording and guarding: the command inside the record, not the name, says which way.
inline constexpr Operation<DeviceCmdRequest> startManulRec{"startManulRec"};
inline constexpr Operation<DeviceCmdRequest> stopManulRec{"stopManulRec"};
inline constexpr Operation<GuardRequest> deviceGuard{"deviceGuard"};
inline constexpr Operation<GuardRequest> deviceUnguard{"deviceUnguard"};
inline constexpr Operation<AlarmResetRequest> devicAlarmReset{"devicAlarmReset"};
inline constexpr Operation<DeviceQueryRequest> deviceCatalog{"deviceCatalog"};
inline constexpr Operation<DeviceQueryRequest> deviceStatus{"deviceStatus"};
inline constexpr Operation<DeviceQueryRequest> deviceInfo{"deviceInfo"};
inline constexpr Operation<RecSearchRequest> recInfoSearch{"recInfoSearch"};

}  // namespace Op

}  // namespace RPC::GB28181
