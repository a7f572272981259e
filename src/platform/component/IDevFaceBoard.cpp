#include "xenolink/IDevFaceBoard.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Comm {

using Component::Detail::notSupported;

IDevFaceBoard::~IDevFaceBoard() = default;

bool IDevFaceBoard::reserved1() { return notSupported(); }
bool IDevFaceBoard::reserved2() { return notSupported(); }
bool IDevFaceBoard::reserved3() { return notSupported(); }
bool IDevFaceBoard::reserved4() { return notSupported(); }
bool IDevFaceBoard::reserved5() { return notSupported(); }
bool IDevFaceBoard::reserved6() { return notSupported(); }
bool IDevFaceBoard::reserved7() { return notSupported(); }
bool IDevFaceBoard::reserved8() { return notSupported(); }
bool IDevFaceBoard::reserved9() { return notSupported(); }

}  // namespace Quelto::Comm
