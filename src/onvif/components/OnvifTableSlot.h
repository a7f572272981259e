// Writing into a host's table without throwing: jsoncpp's operator[] throws on a value of the wrong kind, and a
// table from a host may hold anything.
#pragma once

#include <json/value.h>

#include <initializer_list>

namespace RPC::Onvif {

// One step into a table: a member name or an array index.
struct TableStep {
    TableStep(const char* memberName) : name(memberName) {}                    // NOLINT(google-explicit-constructor)
    TableStep(int element) : index(static_cast<Json::ArrayIndex>(element)) {}  // NOLINT(google-explicit-constructor)
    const char* name = nullptr;
    Json::ArrayIndex index = 0;
};

// The value at `path` in `table`, made where it is missing; null, with nothing changed, when a step meets a
// value of another kind than it needs (an object for a name, an array for an index).
inline Json::Value* tableSlot(Json::Value& table, std::initializer_list<TableStep> path) {
    const Json::Value* at = &table;
    for (const TableStep& step : path) {
        if (at->isNull())
            break;
        if (step.name != nullptr ? !at->isObject() : !at->isArray())
            return nullptr;
        at = step.name != nullptr ? &(*at)[step.name] : &(*at)[step.index];
    }
    Json::Value* slot = &table;
    for (const TableStep& step : path)
        slot = step.name != nullptr ? &(*slot)[step.name] : &(*slot)[step.index];
    return slot;
}

// As tableSlot, for a slot that must be an object: a null one becomes {}.
inline Json::Value* objectSlot(Json::Value& table, std::initializer_list<TableStep> path) {
    Json::Value* slot = tableSlot(table, path);
    if (slot == nullptr || !(slot->isObject() || slot->isNull()))
        return nullptr;
    if (slot->isNull())
        *slot = Json::Value(Json::objectValue);
    return slot;
}

}  // namespace RPC::Onvif
