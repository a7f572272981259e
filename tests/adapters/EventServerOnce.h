// The event server listens on 8686 from its first start to the end of the process, as in a host, where the
// library starts it once for all the cameras that push: the cases of a test program share it, whichever of them
// runs first.
#pragma once

#include "base/EventServer.h"

namespace xltest {

inline bool eventServerListens() {
    static const bool listening = RPC::CEventServer::instance()->serve(8686, 1) == 0;
    return listening;
}

}  // namespace xltest
