/*
 * Turns the text of a command line into checked values, and throws UsageError with a message for
 * the user when a text doesn't fit. parseTarget takes a device address apart, while Arguments
 * sorts the remaining words from the --name value pairs once, in its constructor, and answers
 * lookups from what it stored. Numbers from both go through parseInteger, so a port and an integer
 * option are refused by the same rules.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Output.h"
#include "xenolink/Time.h"

namespace xlhost {

namespace {

// The value of one hex digit in either case, or -1 for any other character, which percentDecode
// takes as a bad escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes, so that a user name or password may hold ':' or '@'.
std::string percentDecode(const std::string& text, const char* what) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text, so a "%4" at its end is refused. "%3A" gives 3 *
        // 16 + 10 = 58, the ':'.
        const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
        if (low < 0)
            throw UsageError(std::string("a bad %-escape in the ") + what + " of the device address");
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

Target parseTarget(const std::string& text) {
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        throw UsageError("a device is named CLASS://[USER[:PASSWORD]@]ADDRESS[:PORT], not \"" + text + "\"");
    Target target;
    target.classId = text.substr(0, schemeEnd);
    std::string rest = text.substr(schemeEnd + 3);

    // The last '@' ends the user part, so that an unescaped '@' in a password still works.
    std::optional<std::string> password;
    if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
        const std::string userInfo = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // The first ':' ends the user name, so a password may hold a plain ':' but a user name
        // must write it as %3A.
        const std::size_t colon = userInfo.find(':');
        target.info.userName = percentDecode(userInfo.substr(0, colon), "user name");
        if (colon != std::string::npos)
            password = percentDecode(userInfo.substr(colon + 1), "password");
    }
    // Unset differs from empty here: "user:@host" gives an empty password on purpose, and the
    // environment isn't asked.
    if (!password) {
        if (const char* fromEnvironment = std::getenv("XENOLINK_PASSWORD"))
            password = fromEnvironment;
    }
    target.info.password = password.value_or("");

    target.info.port = 80;
    if (const std::size_t colon = rest.rfind(':'); colon != std::string::npos) {
        target.info.port = parseInteger(rest.substr(colon + 1), "the device's port", 1, 65535);
        rest = rest.substr(0, colon);
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.empty())
        throw UsageError("the device address names no address");
    target.info.address = rest;
    return target;
}

Arguments::Arguments(std::vector<std::string> args, const std::set<std::string>& valueOptions) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "--" and anything with a single dash, such as "-5", count as words.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            m_words.push_back(arg);
            continue;
        }
        if (valueOptions.count(arg) == 0)
            throw UsageError("this command takes no option " + arg);
        // An empty value is most often a script's unset variable: "--out" with it would record nothing.
        if (i + 1 >= args.size() || args[i + 1].empty())
            throw UsageError(arg + " needs a value");
        // emplace keeps the first value and reports false for a name already there, which is how a
        // repeat is noticed.
        if (!m_options.emplace(arg, args[i + 1]).second)
            throw UsageError(arg + " is given twice");
        // Steps over the value, which would otherwise be read as a word or an option of its own.
        ++i;
    }
}

void Arguments::expectWords(std::size_t count, const char* form) const {
    if (m_words.size() != count)
        throw UsageError(std::string("usage: ") + form);
}

std::optional<std::string> Arguments::option(const std::string& name) const {
    const auto found = m_options.find(name);
    if (found == m_options.end())
        return std::nullopt;
    return found->second;
}

// Only a given value is checked against the range; `fallback` is returned as it is, so a caller
// may pass one outside it to mean "absent".
int Arguments::integer(const std::string& name, int fallback, int min, int max) const {
    const auto value = option(name);
    return value ? parseInteger(*value, name, min, max) : fallback;
}

int Arguments::choice(const std::string& name, const std::vector<std::string>& choices, int fallback) const {
    const auto value = option(name);
    if (!value)
        return fallback;
    // Gathers the names while searching, so that a value matching none of them is answered with
    // the full list, as in "a|b|c".
    std::string all;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (*value == choices[i])
            return static_cast<int>(i);
        all += (i == 0 ? "" : "|") + choices[i];
    }
    throw UsageError(name + " takes " + all + ", not " + *value);
}

int parseInteger(const std::string& text, const std::string& what, int min, int max) {
    // strtol sets errno on overflow but never clears it, so an older error would otherwise refuse
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The end pointer catches trailing text such as "12x". Empty text needs its own test, because
    // there the end pointer already stands on the terminator. The range is checked as a long,
    // before the cast to int could cut it.
    if (text.empty() || *end != '\0' || errno != 0 || value < min || value > max)
        throw UsageError(what + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                         ", not \"" + text + "\"");
    return static_cast<int>(value);
}

float parseFloat(const std::string& text, const std::string& what) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // isfinite refuses "inf" and "nan", which strtof accepts, and numbers too large for a float,
    // such as "1e99".
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        throw UsageError(what + " must be a number, not \"" + text + "\"");
    return value;
}

SearchTime parseSearchTime(const std::string& text) {
    std::string plain = text;
    if (!plain.empty() && (plain.back() == 'Z' || plain.back() == 'z'))
        plain.pop_back();
    // 19 characters is the length of the full form to the second, with the separator at index 10.
    if (plain.size() == 19 && (plain[10] == 'T' || plain[10] == 't' || plain[10] == ' ')) {
        plain[10] = ' ';
        Quelto::Bascor::CTime time;
        // Formatting the parsed time must give the same text back, so a text that parse accepts
        // but reads as something else is refused.
        if (time.parse(plain.c_str()) && time.format() == plain) {
            // Both forms start with the blank; only the first then gets its "T".
            SearchTime out{plain, plain};
            out.withT[10] = 'T';
            return out;
        }
    }
    throw UsageError("a time is written 2014-05-21T10:15:00 (UTC), not \"" + text + "\"");
}

}  // namespace xlhost
