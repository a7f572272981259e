// What a call and the call handler share of one CGB28181Call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gb28181/signalling/GB28181Call.h"

namespace RPC::GB28181 {

struct CGB28181Call::Core {
    std::mutex lock;  // the fields below; never held while a procedure runs
    std::condition_variable changed;
    State state = State::idle;
    DevicePtr device;
    std::string channelId;
    int cid = 0;
    int tid = 0;
    uint64_t generation = 0;  // raised by every hangup, so that a delivery of an earlier INVITE is dropped
    std::optional<CallAnswer> answer;
    AnswerProcedure onAnswer;
    EndProcedure onEnd;
    EndProcedure onHangup;
    std::vector<std::function<void()>> held;
    // Held while a procedure runs; recursive, so that the procedure may hang up its own call.
    std::recursive_mutex delivery;
};

}  // namespace RPC::GB28181
