// The one reader of the key-value replies that camera CGIs give ("root.Image.I0.Text.String=Gate\r\n",
// "level=3;level=12;"). A key matches whole: no letter, digit or underscore stands directly before or after
// it, so "Mode" is not found inside "H264Mode" and "Sensitivity" is found in "root.Motion.M0.Sensitivity".
// The separator must follow the key; a value runs to the terminator and never keeps a trailing "\r".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RPC::HttpRtsp::Kit {

struct KeyValueFormat {
    std::string_view separator = "=";
    std::string_view terminator = "\n";
    // The end of the text also ends a value. A reader over bytes that are still arriving sets it false, so
    // that a value cut by the read is not taken.
    bool endOfTextEndsValue = true;
    // Blanks between the key and the separator are skipped ("IO00 = H").
    bool blanksAroundSeparator = false;
};

class KeyValueReader {
public:
    explicit KeyValueReader(std::string_view text, KeyValueFormat format = {});

    // The value of the first whole match of `key`; nothing when there is none.
    std::optional<std::string> value(std::string_view key) const;
    // The values of every whole match, in order.
    std::vector<std::string> values(std::string_view key) const;
    // The value read as a decimal integer from its leading characters (sign allowed); nothing when it has no
    // leading digit or is out of range.
    std::optional<long long> number(std::string_view key) const;
    // The value split at `tag`; an empty value gives no items, "a,,b" gives "a", "", "b".
    std::vector<std::string> list(std::string_view key, char tag) const;
    // Every key=value pair of the text, in order.
    std::vector<std::pair<std::string, std::string>> pairs() const;

    // Where `key` matches whole in `text` at or after `from`; npos when nowhere. For the brands' own searches.
    static size_t findWhole(std::string_view text, std::string_view key, size_t from = 0);

private:
    struct Match {
        size_t valueBegin;
        size_t valueEnd;
    };
    std::optional<Match> matchAt(std::string_view key, size_t& from) const;

    std::string m_text;
    KeyValueFormat m_format;
};

// Leading decimal integer of a text ("25fps" gives 25); nothing without a leading digit.
std::optional<long long> leadingNumber(std::string_view text);

}  // namespace RPC::HttpRtsp::Kit
