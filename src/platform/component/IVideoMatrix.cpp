/*
 * Default bodies for the video matrix interface: each operation answers false and sets the calling
 * thread's last error to "not supported".
 */
#include "xenolink/IVideoMatrix.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Comm {

using Component::Detail::notSupported;

IVideoMatrix::~IVideoMatrix() = default;

bool IVideoMatrix::reserved1() { return notSupported(); }
bool IVideoMatrix::reserved2() { return notSupported(); }
bool IVideoMatrix::reserved3() { return notSupported(); }
bool IVideoMatrix::reserved4() { return notSupported(); }
bool IVideoMatrix::reserved5() { return notSupported(); }

}  // namespace Quelto::Comm
