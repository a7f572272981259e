#include "discovery/Mdns.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

namespace RPC::Mdns {

namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypePtr = 12;
constexpr uint16_t kTypeSrv = 33;
constexpr uint16_t kResponseFlag = 0x8000;
constexpr size_t kLongestName = 255;  // RFC 1035, 2.3.4
constexpr int kMostJumps = 64;

// A cursor over the message that never reads past its end.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool u16(uint16_t& out) {
        if (m_at + 2 > m_bytes.size())
            return false;
        out = static_cast<uint16_t>(m_bytes[m_at] << 8 | m_bytes[m_at + 1]);
        m_at += 2;
        return true;
    }
    bool skip(size_t count) {
        if (count > m_bytes.size() - m_at)
            return false;
        m_at += count;
        return true;
    }
    size_t position() const { return m_at; }

    // The domain name here, which the cursor then passes.
    std::optional<std::string> name() { return nameAt(m_at, &m_at); }

    // The domain name at `at`, following compression pointers (RFC 1035, 4.1.4) only backwards, so that no
    // message can make the reading loop. Labels are joined with "." and lowered. `end`, when given, is set
    // to where the name's bytes end at `at`.
    std::optional<std::string> nameAt(size_t at, size_t* end = nullptr) const {
        std::string out;
        size_t resumeAt = 0;  // where the reading goes on after the first pointer
        size_t lowestTarget = at;
        for (int jumps = 0;;) {
            if (at >= m_bytes.size())
                return std::nullopt;
            const uint8_t length = m_bytes[at];
            if (length == 0) {
                if (end != nullptr)
                    *end = resumeAt != 0 ? resumeAt : at + 1;
                return out;
            }
            if ((length & 0xC0) == 0xC0) {
                if (at + 1 >= m_bytes.size() || ++jumps > kMostJumps)
                    return std::nullopt;
                const size_t target = static_cast<size_t>(length & 0x3F) << 8 | m_bytes[at + 1];
                if (target >= lowestTarget)
                    return std::nullopt;
                if (resumeAt == 0)
                    resumeAt = at + 2;
                lowestTarget = target;
                at = target;
                continue;
            }
            if ((length & 0xC0) != 0 || at + 1 + length > m_bytes.size())
                return std::nullopt;
            if (!out.empty())
                out += '.';
            for (size_t i = 0; i < length; ++i)
                out += static_cast<char>(std::tolower(m_bytes[at + 1 + i]));
            if (out.size() > kLongestName)
                return std::nullopt;
            at += 1 + length;
        }
    }

    std::span<const uint8_t> bytes(size_t from, size_t count) const { return m_bytes.subspan(from, count); }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
};

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::vector<uint8_t> psiaQuery() {
    std::vector<uint8_t> query = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    for (const std::string_view label : {"_psia", "_tcp", "local"}) {
        query.push_back(static_cast<uint8_t>(label.size()));
        query.insert(query.end(), label.begin(), label.end());
    }
    query.insert(query.end(), {0, 0, kTypePtr, 0x80, 0x01});
    return query;
}

std::vector<Device> readResponse(std::span<const uint8_t> datagram) {
    Reader reader(datagram);
    uint16_t id = 0, flags = 0, questions = 0, answers = 0, authorities = 0, additionals = 0;
    if (!reader.u16(id) || !reader.u16(flags) || !reader.u16(questions) || !reader.u16(answers) ||
        !reader.u16(authorities) || !reader.u16(additionals) || (flags & kResponseFlag) == 0)
        return {};
    // Responses to a unicast question repeat it (RFC 6762, 6.7).
    for (uint16_t i = 0; i < questions; ++i)
        if (!reader.name() || !reader.skip(4))
            return {};

    struct Record {
        std::string owner;
        uint16_t type;
        size_t data;  // where its data begins in the message
        uint16_t length;
    };
    std::vector<Record> records;
    const unsigned count = unsigned{answers} + authorities + additionals;
    for (unsigned i = 0; i < count; ++i) {
        std::optional<std::string> owner = reader.name();
        uint16_t type = 0, cls = 0, ttlHigh = 0, ttlLow = 0, length = 0;
        if (!owner || !reader.u16(type) || !reader.u16(cls) || !reader.u16(ttlHigh) || !reader.u16(ttlLow) ||
            !reader.u16(length))
            break;  // what came before still counts
        const size_t data = reader.position();
        if (!reader.skip(length))
            break;
        // An A record holds an IPv4 address; an SRV record at least its port and a one-byte name.
        if ((type == kTypeA && length != 4) || (type == kTypeSrv && length < 7))
            continue;
        records.push_back({std::move(*owner), type, data, length});
    }
    // Of several records of one owner and type, the last counts.
    const auto last = [&](const std::string& owner, uint16_t type) -> const Record* {
        const Record* found = nullptr;
        for (const Record& r : records)
            if (r.type == type && r.owner == owner)
                found = &r;
        return found;
    };

    const std::string service = kService;
    std::vector<std::string> instances;
    const auto addInstance = [&](std::string name) {
        if (std::find(instances.begin(), instances.end(), name) == instances.end())
            instances.push_back(std::move(name));
    };
    for (const Record& r : records) {
        if (r.type == kTypePtr && r.owner == service) {
            if (std::optional<std::string> instance = reader.nameAt(r.data))
                addInstance(std::move(*instance));
        } else if (r.type == kTypeSrv && endsWith(r.owner, "." + service)) {
            addInstance(r.owner);  // announced without its pointer
        }
    }

    std::vector<Device> devices;
    for (const std::string& instance : instances) {
        // SRV data: priority, weight, port, then the host's name (RFC 2782).
        const Record* srv = last(instance, kTypeSrv);
        const std::optional<std::string> host = srv != nullptr ? reader.nameAt(srv->data + 6) : std::nullopt;
        const Record* a = host ? last(*host, kTypeA) : nullptr;
        if (a == nullptr)
            continue;
        const std::span<const uint8_t> port = reader.bytes(srv->data + 4, 2);
        const std::span<const uint8_t> address = reader.bytes(a->data, 4);
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
        devices.push_back({text, static_cast<uint16_t>(port[0] << 8 | port[1])});
    }
    return devices;
}

Json::Value report(const Device& device) {
    Json::Value report(Json::objectValue);
    report["Protocol"] = "PSIA";
    report["IPv4Address"] = device.address;
    report["Port"] = Json::UInt(device.port);
    report["HostName"] = "unkonwn";
    report["Manufacture"] = "unkonwn";
    report["Mac"] = "FF:FF:FF:FF:FF:FF";
    return report;
}

}  // namespace RPC::Mdns
