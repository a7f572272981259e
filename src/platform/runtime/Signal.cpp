#include "xenolink/Signal.h"

#include "platform/runtime/DeliveryGate.h"

#include <utility>

namespace Quelto::Bascor {

namespace {
thread_local int t_receiversUnderWay = 0;
}

void Detail::enterReceiver() { ++t_receiversUnderWay; }
void Detail::leaveReceiver() { --t_receiversUnderWay; }

bool insideReceiver() { return t_receiversUnderWay > 0; }

bool Detail::closesUnwaited() { return CUnwaitedCloses::active(); }

void Detail::leaveUnwaited(std::function<bool(bool)> unwaited) { CUnwaitedCloses::leave(std::move(unwaited)); }

}  // namespace Quelto::Bascor
