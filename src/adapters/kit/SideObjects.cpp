#include "adapters/kit/SideObjects.h"

#include "adapters/kit/ClassName.h"

namespace RPC::HttpRtsp::Kit {

Quelto::Bascor::CVersion CDeviceControl::getVersion() { return adapterVersion(classNameOf(*this)); }

Quelto::Bascor::CVersion CSnapshotManager::getVersion() { return adapterVersion(classNameOf(*this)); }

Quelto::Bascor::CVersion CTalkPeer::getVersion() { return adapterVersion(classNameOf(*this)); }

}  // namespace RPC::HttpRtsp::Kit
