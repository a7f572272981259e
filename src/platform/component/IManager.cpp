#include "xenolink/IManager.h"

namespace Quelto::Manager {

// Anchors the interface's type information in the platform library, so that casts work in every library.
IManager::~IManager() = default;

}  // namespace Quelto::Manager
