// The factories of the GB28181 interface objects. Each serves the calling host user's GB28181 client and
// answers what that client hands out for the interface; null when the user has no GB28181 client.
#pragma once

#include "xenolink/IMurrel.h"

namespace RPC::GB28181 {

class CIMurrelFactory final : public Quelto::Manager::IMurrel::IFactory {
public:
    CIMurrelFactory();
    Quelto::Manager::IMurrel* instance() override;
};

}  // namespace RPC::GB28181
