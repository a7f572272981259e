/*
 * Builds the four children of the media core from one key and passes every operation on to them.
 */
#include "onvif/services/OnvifMediaCfg.h"

#include "onvif/services/OnvifAudioCfg.h"
#include "onvif/services/OnvifMediaProfiles.h"
#include "onvif/services/OnvifOthersMediaCfg.h"
#include "onvif/services/OnvifVideoCfg.h"

namespace RPC::Onvif {

// The base is initialised first and takes the parameter by move, so the children must read
// this->key(); a plain `key` would name the moved-from parameter.
COnvifMediaCfg::COnvifMediaCfg(OnvifCoreKey key)
    : COnvifProtoCore(std::move(key)),
      m_children{std::make_unique<COnvifMediaProfiles>(this->key()),
                 std::make_unique<COnvifOthersMediaCfg>(this->key()), std::make_unique<COnvifVideoCfg>(this->key()),
                 std::make_unique<COnvifAudioCfg>(this->key())} {}

int COnvifMediaCfg::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatchToChildren(m_children, operation, in, out);
}

}  // namespace RPC::Onvif
