// The factory registry: the factories registered under each interface name, in the order of registration.
#pragma once

#include <string>

namespace Quelto::Component {
class IFactoryUnknown;
}

namespace Quelto::Component::Detail {

// The first factory registered under the interface name for the class ID, or null.
IFactoryUnknown* findFactory(const char* interfaceName, const std::string& classID);

}  // namespace Quelto::Component::Detail
