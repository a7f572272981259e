// The device operations by name, each paired with the request record it carries. The components and the handler
// objects still meet at an untyped record (`COperHandler::handlerOperation`, `CIOBject::handler`), as the
// operation table has it; on either side of that edge the pairing is checked when the code is compiled, so that
// a sender cannot hand over a record of the wrong kind and a handler never casts one by hand.
#pragma once

#include <string_view>
#include <type_traits>

#include "base/Log.h"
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

// One operation that a handler object serves: its name, and the member that takes its record.
template <typename Handler>
struct OperationRoute {
    std::string_view name;
    int (*serve)(Handler& handler, const void* request);
};

namespace detail {
template <typename Member>
struct MemberClass;
template <typename Class, typename Result, typename Argument>
struct MemberClass<Result (Class::*)(Argument)> {
    using Type = Class;
};
}  // namespace detail

// The route of `operation` to `Serve`, a member of the handler that takes a pointer to the operation's record
// (or to a record it derives from).
template <auto Serve, typename Record>
constexpr auto route(Operation<Record> operation) {
    using Handler = typename detail::MemberClass<decltype(Serve)>::Type;
    static_assert(std::is_invocable_r_v<int, decltype(Serve), Handler&, const Record*>,
                  "the member does not take the operation's record");
    return OperationRoute<Handler>{operation.name, [](Handler& handler, const void* request) {
                                       return (handler.*Serve)(static_cast<const Record*>(request));
                                   }};
}

// Hands `request` to the route named `operation`, as that route's record. -1 for a null record ("pointer is
// null") and for a name that no route serves.
template <typename Handler, size_t N>
int serveOperation(Handler& handler, const OperationRoute<Handler> (&routes)[N], const void* request,
                   std::string_view operation) {
    if (request == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    for (const OperationRoute<Handler>& route : routes)
        if (route.name == operation)
            return route.serve(handler, request);
    return -1;
}

}  // namespace RPC::GB28181
