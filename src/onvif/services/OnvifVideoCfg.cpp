#include "onvif/services/OnvifVideoCfg.h"

#include "onvif/services/OnvifExchange.h"

namespace RPC::Onvif {

namespace {

const OperationTable<COnvifVideoCfg> kOperations = {};

}  // namespace

int COnvifVideoCfg::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

}  // namespace RPC::Onvif
