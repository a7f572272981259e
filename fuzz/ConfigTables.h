// What the targets of the protocols' configuration managers share. An input is a choice byte, then the text of a
// JSON table: the byte's low bits pick the table's name, its top bit a read (getConfig, the input's table being
// what the host hands in) instead of a write (setConfig). Text that is not JSON is dropped, as no host could pass it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "base/Json.h"
#include "xenolink/IConfigManager.h"

namespace XlFuzz {

struct TableCall {
    std::string name;
    bool write = true;
    Json::Value table;
};

// The call an input makes, with its name from `names`; false for an input whose text is not JSON.
template <size_t N>
bool tableCall(Input& input, const char* const (&names)[N], TableCall& call) {
    const uint8_t choice = input.byte();
    call.name = names[(choice & 0x7f) % N];
    call.write = (choice & 0x80) == 0;
    return RPC::parseJson(input.restText(), call.table);
}

// Makes the call; whether the manager took it.
inline bool callManager(Quelto::Manager::IConfigManager& manager, TableCall& call) {
    if (!call.write)
        return manager.getConfig(call.name.c_str(), call.table);
    int result = 0;
    return manager.setConfig(call.name.c_str(), call.table, result, 0);
}

}  // namespace XlFuzz
