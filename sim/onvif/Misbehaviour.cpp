/*
 * Turns a comma-separated option string into a Misbehaviour, one setting per pass of a loop. Each
 * pass cuts an item off the front of the text, splits it at its first '=' and sets the matching
 * field; fields that no item names keep their defaults. One unknown key or out-of-range value
 * rejects the whole string, so a caller never gets a half-filled result.
 */
#include "Misbehaviour.h"

#include "Xml.h"

namespace xlsim {

std::optional<Misbehaviour> parseMisbehaviour(std::string_view text) {
    Misbehaviour m;
    auto number = [](std::string_view v) -> std::optional<long long> {
        auto n = parseInteger(v);
        if (!n || *n < 0)
            return std::nullopt;
        return n;
    };
    // An empty text skips the loop and yields the defaults. A trailing comma is accepted, but an
    // empty item between two commas matches no key and is refused.
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const auto eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        const auto n = number(value);
        if (key == "rubbish" && value.empty()) {
            m.rubbish = true;
        } else if (key == "silent" && value.empty()) {
            m.silent = true;
        } else if (key == "fault" && !value.empty()) {
            SoapFaultSpec f;
            std::string_view codes = value;
            // The codes contain colons themselves, so the suffix counts only at the very end:
            // "ter:A/ter:B:receiver" gives subcode "ter:A", subsubcode "ter:B" and receiver true.
            if (const auto colon = codes.rfind(":receiver");
                colon != std::string_view::npos && colon + 9 == codes.size()) {
                f.receiver = true;
                codes = codes.substr(0, colon);
            }
            const auto slash = codes.find('/');
            f.subcode = codes.substr(0, slash);
            if (slash != std::string_view::npos)
                f.subsubcode = codes.substr(slash + 1);
            m.fault = f;
        } else if (key == "body") {
            m.body = value;
        } else if (key == "status" && n && *n >= 100 && *n <= 599) {
            m.httpStatus = static_cast<int>(*n);
        } else if (key == "delay" && n) {
            m.delay = std::chrono::milliseconds(*n);
        } else if (key == "chunked" && n && *n > 0) {
            m.chunkSize = static_cast<std::size_t>(*n);
        } else if (key == "writes" && n && *n > 0) {
            m.writeSize = static_cast<std::size_t>(*n);
        } else if (key == "cut" && n) {
            // Zero is valid here, because an unset cutAfter already stands for no cut.
            m.cutAfter = static_cast<std::size_t>(*n);
        } else if (key == "times" && n && *n > 0) {
            m.times = static_cast<int>(*n);
        } else if (key == "after" && n) {
            m.after = static_cast<int>(*n);
        } else {
            return std::nullopt;
        }
    }
    return m;
}

}  // namespace xlsim
