// The event server on 8686 as a host has it: the library starts it once for all the cameras that push, and it
// listens from then to the end of the process. A second start fails while the first still serves, so the cases of
// a program, in whatever files and order they run, all start it here.
#pragma once

#include "base/EventServer.h"

namespace xltest {

// Whether the event server listens on 8686; the first call starts it. The test's own network gives the port.
inline bool eventServerListens() {
    static const bool listening = RPC::CEventServer::instance()->serve(8686, 1) == 0;
    return listening;
}

}  // namespace xltest
