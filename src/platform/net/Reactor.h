// The reactor's event-loop threads. A fixed few serve every handler of the process, however many there are;
// they start with the first handler and end when the platform library is unloaded or the process exits.
#pragma once

#include <cstdint>

#include "xenolink/Export.h"

namespace Quelto::Tramnet::Reactor {

// Sets how many loops to run, before the first handler exists; false once they run. The default follows the
// number of processors, from 2 to 8.
XL_PLATFORM_API bool setLoopCount(unsigned count);
// The loops that run or will run.
XL_PLATFORM_API unsigned loopCount();
// The monotonic clock in milliseconds. On a loop's thread, the time at which the loop last woke: the handlers
// it calls take that for "now" rather than each reading the clock for what a wake brought.
XL_PLATFORM_API uint64_t loopTimeMs();

}  // namespace Quelto::Tramnet::Reactor
