// The host's configuration tables as data: each table name with how it is read and how it is written, so that a
// configuration manager lists what it offers instead of comparing names one after another. What a manager does
// with a name it does not list (a plain false, a log line, or true) stays the manager's own.
//
//     m_tables.add("Encode", [this](Json::Value& t) { return readEncode(t); },
//                  [this](const Json::Value& t, int&) { return writeEncode(t); });
//     m_tables.alias("ALL", "Base");
//     return m_tables.read(name, table).value_or(false);
//
// `Context` is what each call passes on beside the table, such as the channel of a "Catalog[2]".
#pragma once

#include <json/value.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace RPC {

template <typename... Context>
class CConfigTables {
public:
    using Reader = std::function<bool(Json::Value& table, Context... context)>;
    using Writer = std::function<bool(const Json::Value& table, int& result, Context... context)>;

    CConfigTables() = default;
    // The functions usually hold their manager: a copy would call into the one it came from.
    CConfigTables(const CConfigTables&) = delete;
    CConfigTables& operator=(const CConfigTables&) = delete;

    // A name that the host may read, write, or both; an empty function refuses that direction. A second entry
    // of the same name replaces the first.
    void add(std::string name, Reader read, Writer write = {}) {
        m_tables.insert_or_assign(std::move(name), Entry{std::move(read), std::move(write)});
    }
    // `name` is answered as `target` ("ALL" as "Base").
    void alias(std::string name, std::string target) { m_aliases.insert_or_assign(std::move(name), std::move(target)); }
    // A name that is known and refused both ways: answered like one that is not listed, and listed so that the
    // table reads whole.
    void refuse(std::string name) { add(std::move(name), {}, {}); }

    // The reader's result, or nothing when `name` has none (not listed, or refused that way).
    std::optional<bool> read(std::string_view name, Json::Value& table, Context... context) const {
        const Entry* entry = find(name);
        if (entry == nullptr || !entry->read)
            return std::nullopt;
        return entry->read(table, context...);
    }
    // The writer's result, or nothing when `name` has none.
    std::optional<bool> write(std::string_view name, const Json::Value& table, int& result, Context... context) const {
        const Entry* entry = find(name);
        if (entry == nullptr || !entry->write)
            return std::nullopt;
        return entry->write(table, result, context...);
    }

private:
    struct Entry {
        Reader read;
        Writer write;
    };

    const Entry* find(std::string_view name) const {
        const auto alias = m_aliases.find(name);
        const auto found = alias != m_aliases.end() ? m_tables.find(alias->second) : m_tables.find(name);
        return found != m_tables.end() ? &found->second : nullptr;
    }

    std::map<std::string, Entry, std::less<>> m_tables;
    std::map<std::string, std::string, std::less<>> m_aliases;
};

}  // namespace RPC
