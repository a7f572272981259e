#include "adapters/kit/SideObjects.h"

#include "adapters/kit/ClassName.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::HttpRtsp::Kit {

Quelto::Bascor::CVersion CDeviceControl::getVersion() { return adapterVersion(classNameOf(*this)); }

Quelto::Bascor::CVersion CSnapshotManager::getVersion() {
    std::string name = classNameOf(*this);
    if (name.size() > 1 && name.front() == 'C')
        name.erase(0, 1);
    return Quelto::Component::makeVersion(std::move(name), Quelto::Component::Versions::kUndated);
}

Quelto::Bascor::CVersion CTalkPeer::getVersion() {
    return Quelto::Component::makeVersion(classNameOf(*this), Quelto::Component::Versions::kProtocol);
}

}  // namespace RPC::HttpRtsp::Kit
