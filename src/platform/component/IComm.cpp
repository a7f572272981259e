#include "xenolink/IComm.h"

namespace Quelto::Comm {

// Anchors the interface's type information in the platform library, so that casts work in every library.
IComm::~IComm() = default;

}  // namespace Quelto::Comm
