// A stream source that the client which handed it out owns, as every source of the library is: destroy does
// nothing, the client deletes it, and it is never copied. Deleting it ends its feed before any part of it goes,
// through the end that each source names, so that no source has to remember it in its destructor.
#pragma once

#include "base/ClosedBeforeDestruction.h"
#include "xenolink/IStreamSource.h"

namespace RPC {

class CClientOwnedStreamSource : public CClosedBeforeDestruction, public Quelto::Stream::IStreamSource {
public:
    void destroy() override {}

    XL_CLOSED_BY_DELETE(CClientOwnedStreamSource) = default;
};

}  // namespace RPC
