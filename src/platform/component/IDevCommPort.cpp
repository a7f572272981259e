#include "xenolink/IDevCommPort.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Comm {

using Component::Detail::notSupported;

IDevCommPort::~IDevCommPort() = default;

bool IDevCommPort::reserved1() { return notSupported(); }
bool IDevCommPort::reserved2() { return notSupported(); }
bool IDevCommPort::reserved3() { return notSupported(); }
bool IDevCommPort::reserved4() { return notSupported(); }
bool IDevCommPort::reserved5() { return notSupported(); }
bool IDevCommPort::reserved6() { return notSupported(); }
bool IDevCommPort::reserved7() { return notSupported(); }
bool IDevCommPort::reserved8() { return notSupported(); }
bool IDevCommPort::reserved9() { return notSupported(); }
bool IDevCommPort::reserved10() { return notSupported(); }
bool IDevCommPort::reserved11() { return notSupported(); }

}  // namespace Quelto::Comm
