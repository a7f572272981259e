#include "xenolink/IRainBrush.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Comm {

using Component::Detail::notSupported;

IRainBrush::~IRainBrush() = default;

bool IRainBrush::reserved1() { return notSupported(); }
bool IRainBrush::reserved2() { return notSupported(); }

}  // namespace Quelto::Comm
