// Keepalives: each keeps its device in the registry, and paces the first queries to a new device (Catalog
// until the catalog is complete, DeviceStatus once).
#pragma once

#include "gb28181/signalling/IOBject.h"

namespace RPC::GB28181 {

class CDeviceStaHandler : public CIOBject {
public:
    int onHandlerOutCallInfo(const std::string& cmdType, CXmlDocumentRef& body, bool notGb2312,
                             const MessageSender& sender) override;
};

}  // namespace RPC::GB28181
