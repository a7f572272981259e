#include "xenolink/Signal.h"

#include "platform/runtime/DeliveryGate.h"

namespace Quelto::Bascor {

namespace {
thread_local int t_receiversUnderWay = 0;
}

void Detail::enterReceiver() { ++t_receiversUnderWay; }
void Detail::leaveReceiver() { --t_receiversUnderWay; }

bool insideReceiver() { return t_receiversUnderWay > 0; }

bool Detail::closesUnwaited() { return CUnwaitedCloses::active(); }

}  // namespace Quelto::Bascor
