#include "xenolink/IAlarm.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Comm {

using Component::Detail::notSupported;

IAlarm::~IAlarm() = default;

bool IAlarm::reserved1() { return notSupported(); }
bool IAlarm::reserved2() { return notSupported(); }
bool IAlarm::reserved3() { return notSupported(); }
bool IAlarm::reserved4() { return notSupported(); }
bool IAlarm::reserved5() { return notSupported(); }
bool IAlarm::reserved6() { return notSupported(); }
bool IAlarm::reserved7() { return notSupported(); }

}  // namespace Quelto::Comm
