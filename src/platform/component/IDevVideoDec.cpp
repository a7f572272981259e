#include "xenolink/IDevVideoDec.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Media {

using Component::Detail::notSupported;

IDevVideoDec::IFactory::IFactory() { registerFactory(iid()); }
IDevVideoDec::IFactory::~IFactory() { unregisterFactory(iid()); }

IDevVideoDec::~IDevVideoDec() = default;

Component::IUnknown* IDevVideoDec::reserved1() { return notSupported<Component::IUnknown*>(); }
bool IDevVideoDec::reserved2() { return notSupported(); }
bool IDevVideoDec::reserved3() { return notSupported(); }
bool IDevVideoDec::start() { return notSupported(); }
bool IDevVideoDec::stop() { return notSupported(); }
bool IDevVideoDec::reserved6() { return notSupported(); }
bool IDevVideoDec::reserved7(int) { return notSupported(); }
bool IDevVideoDec::putPacket(Memory::CPacket&) { return notSupported(); }
bool IDevVideoDec::reserved9() { return notSupported(); }
bool IDevVideoDec::reserved10() { return notSupported(); }
bool IDevVideoDec::reserved11() { return notSupported(); }
bool IDevVideoDec::reserved12() { return notSupported(); }

}  // namespace Quelto::Media
