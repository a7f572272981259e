#include "onvif/services/OnvifAudioCfg.h"

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

const OperationTable<COnvifAudioCfg> kOperations = {};

}  // namespace

int COnvifAudioCfg::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

}  // namespace RPC::Onvif
