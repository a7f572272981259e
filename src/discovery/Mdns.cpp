#include "discovery/Mdns.h"

#include <cctype>
#include <cstdio>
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

    // A domain name, following compression pointers (RFC 1035, 4.1.4) only backwards, so that no message
    // can make the reading loop. Labels are joined with "." and lowered.
    std::optional<std::string> name() {
        std::string out;
        size_t at = m_at;
        size_t resumeAt = 0;  // where the reading goes on after the first pointer
        size_t lowestTarget = m_at;
        for (int jumps = 0;;) {
            if (at >= m_bytes.size())
                return std::nullopt;
            const uint8_t length = m_bytes[at];
            if (length == 0) {
                m_at = resumeAt != 0 ? resumeAt : at + 1;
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

std::optional<Device> readResponse(std::span<const uint8_t> datagram) {
    Reader reader(datagram);
    uint16_t id = 0, flags = 0, questions = 0, answers = 0, authorities = 0, additionals = 0;
    if (!reader.u16(id) || !reader.u16(flags) || !reader.u16(questions) || !reader.u16(answers) ||
        !reader.u16(authorities) || !reader.u16(additionals) || (flags & kResponseFlag) == 0)
        return std::nullopt;
    // Responses to a unicast question repeat it (RFC 6762, 6.7).
    for (uint16_t i = 0; i < questions; ++i)
        if (!reader.name() || !reader.skip(4))
            return std::nullopt;

    const std::string service = kService;
    bool forService = false;
    std::optional<std::string> address;
    uint16_t port = 0;
    const unsigned records = unsigned{answers} + authorities + additionals;
    for (unsigned i = 0; i < records; ++i) {
        const std::optional<std::string> owner = reader.name();
        uint16_t type = 0, cls = 0, ttlHigh = 0, ttlLow = 0, length = 0;
        if (!owner || !reader.u16(type) || !reader.u16(cls) || !reader.u16(ttlHigh) || !reader.u16(ttlLow) ||
            !reader.u16(length))
            break;  // what came before still counts
        const size_t data = reader.position();
        if (!reader.skip(length))
            break;
        const std::span<const uint8_t> rdata = reader.bytes(data, length);
        if (type == kTypePtr && *owner == service) {
            forService = true;
        } else if (type == kTypeSrv && length >= 6) {
            if (endsWith(*owner, "." + service))
                forService = true;
            port = static_cast<uint16_t>(rdata[4] << 8 | rdata[5]);
        } else if (type == kTypeA && length == 4) {
            char text[16];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", rdata[0], rdata[1], rdata[2], rdata[3]);
            address = text;
        }
    }
    if (!forService || !address)
        return std::nullopt;
    return Device{*address, port};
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
