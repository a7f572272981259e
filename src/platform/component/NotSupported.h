// The one answer of an interface operation that an object does not offer, shared by every interface base.
#pragma once

#include "xenolink/LastError.h"

namespace Quelto::Component::Detail {

// Sets the calling thread's last error to "not supported" and answers the empty result: false, null, 0 or an
// empty packet. Nothing is logged and nothing else changes, so a host can probe an object's abilities.
template <class Result = bool>
Result notSupported() {
    Bascor::setLastError(Bascor::kErrorNotSupported);
    return Result{};
}

}  // namespace Quelto::Component::Detail
