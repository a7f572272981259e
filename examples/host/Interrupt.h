// Runs that last (streams, events) end early on SIGINT or SIGTERM, and then close what they opened.
#pragma once

#include <chrono>

namespace xlhost {

// From now on SIGINT and SIGTERM only set the flag that interrupted() reads.
void catchInterrupts();
bool interrupted();

// Sleeps for `duration`, or less once interrupted.
void pauseFor(std::chrono::milliseconds duration);

}  // namespace xlhost
