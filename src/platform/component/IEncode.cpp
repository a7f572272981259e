#include "xenolink/IEncode.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Media {

using Component::Detail::notSupported;

IEncode::~IEncode() = default;

bool IEncode::start() { return notSupported(); }
bool IEncode::stop() { return notSupported(); }
bool IEncode::getConfigCaps(int, StreamType, const Json::Value&, Json::Value&) { return notSupported(); }
bool IEncode::reserved4() { return notSupported(); }

}  // namespace Quelto::Media
