// The owner's end of a reactor handler, as the code in this namespace names it.
#pragma once

#include "platform/net/NetHandler.h"

namespace RPC {

using Quelto::Tramnet::THandlerPtr;

}  // namespace RPC
