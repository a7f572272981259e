#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

int dispatchToChildren(ChildCores children, const std::string* operation, const Json::Value& in, Json::Value& out) {
    int result = kCoreFailed;
    for (const std::unique_ptr<COnvifProtoChildCore>& child : children) {
        if (!child)
            continue;
        result = child->execute(operation, in, out);
        if (result != kCoreUnknownOperation)
            return result;
    }
    return result;
}

}  // namespace RPC::Onvif
