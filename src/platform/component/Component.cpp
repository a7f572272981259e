#include "xenolink/Component.h"

namespace Quelto::Component {

const ServerInfo ServerInfo::none{};

}  // namespace Quelto::Component
