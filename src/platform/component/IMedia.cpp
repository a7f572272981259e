#include "xenolink/IMedia.h"

namespace Quelto::Media {

// Anchors the interface's type information in the platform library, so that casts work in every library.
IMedia::~IMedia() = default;

}  // namespace Quelto::Media
