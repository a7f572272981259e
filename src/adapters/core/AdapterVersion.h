// The version records and the shared do-nothing destroy of the adapter's interface objects. Every
// configuration manager, event handle and device-control manager names itself "HttpRtsp::" and its class.
#pragma once

#include <string>

#include "xenolink/ComponentVersion.h"

namespace RPC::HttpRtsp {

// "HttpRtsp::CSonyEventHandle", 2.0.1, "$Rev: 41692 $".
inline Quelto::Bascor::CVersion adapterVersion(const std::string& className) {
    return Quelto::Component::makeVersion("HttpRtsp::" + className, Quelto::Component::Versions::kProtocol);
}

}  // namespace RPC::HttpRtsp

// The body of destroy for objects that their owner deletes: the host's destroy or last release ends nothing.
#define XL_ADAPTER_OWNED_OBJECT \
    void destroy() override {}
