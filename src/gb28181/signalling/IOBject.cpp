#include "gb28181/signalling/IOBject.h"

#include <atomic>

#include "base/XmlNode.h"

namespace RPC::GB28181 {

namespace {
std::atomic<uint32_t> g_sn{0};
}

std::string CIOBject::getDeviceID(CXmlDocumentRef& body) {
    CXmlNode* root = body.getRoot();
    CXmlNode* id = root ? root->getChild("DeviceID") : nullptr;
    return id ? id->getTextString() : std::string();
}

uint32_t CIOBject::getSN() { return g_sn.fetch_add(1) + 1; }

}  // namespace RPC::GB28181
