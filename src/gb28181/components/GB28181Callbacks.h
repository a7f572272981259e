// What a start of a GB/T 28181 source answers the host for one of its callbacks, and the lines it logs: true
// also for a callback attached already, which the sources that `logAttached` say so note in a line.
#pragma once

#include "base/FanOut.h"
#include "base/Log.h"

namespace RPC::GB28181 {

template <class... Args>
bool startCallback(TFanOut<Args...>& callbacks, const typename TFanOut<Args...>::Proc& proc, bool logAttached = true) {
    const int attached = callbacks.start(proc);
    if (attached == Quelto::Bascor::kSignalAlreadyAttached && logAttached)
        XL_LOG(kLogError, "proc isAttached \n");
    else if (startRefused(attached))
        XL_LOG(kLogWarning, "attach is failed, iRet:%d \n", attached);
    return startAnswer(attached);
}

}  // namespace RPC::GB28181
