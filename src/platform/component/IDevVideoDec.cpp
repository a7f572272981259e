#include "xenolink/IDevVideoDec.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Media {

using Component::Detail::notSupported;

IDevVideoDec::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IDevVideoDec::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* IDevVideoDec::IFactory::getClassID() { return m_classID.c_str(); }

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
