#include "onvif/services/OnvifDeviceManagement.h"

#include "onvif/services/OnvifCapabilities.h"
#include "onvif/services/OnvifNetwork.h"
#include "onvif/services/OnvifSystem.h"

namespace RPC::Onvif {

COnvifDeviceManagement::COnvifDeviceManagement(OnvifCoreKey key)
    : COnvifProtoCore(std::move(key)),
      m_children{std::make_unique<COnvifCapabilities>(this->key()), std::make_unique<COnvifSystem>(this->key()),
                 std::make_unique<COnvifNetwork>(this->key())} {}

int COnvifDeviceManagement::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatchToChildren(m_children, operation, in, out);
}

}  // namespace RPC::Onvif
