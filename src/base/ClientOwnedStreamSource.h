// A stream source that the client which handed it out owns, as every source of the library is: destroy does
// nothing, the client deletes it, and it is never copied.
#pragma once

#include "xenolink/IStreamSource.h"

namespace RPC {

class CClientOwnedStreamSource : public Quelto::Stream::IStreamSource {
public:
    CClientOwnedStreamSource() = default;
    CClientOwnedStreamSource(const CClientOwnedStreamSource&) = delete;
    CClientOwnedStreamSource& operator=(const CClientOwnedStreamSource&) = delete;

    void destroy() override {}
};

}  // namespace RPC
