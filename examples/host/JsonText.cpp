#include "JsonText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xlhost {

namespace {

// Below this a whole number is written with all its digits, as the writer writes it, not with an exponent.
constexpr double kWholeDigitsBelow = 1e17;

// The fewest significant digits that read back as the writer's number; a whole number keeps the ".0" that the
// writer gives every real, so it is written with all its digits ("10.0", not "1e+01") where the writer would.
// An infinite one stays as the writer gives it (1e+9999), which JSON can read.
std::string shortestReal(const std::string& written) {
    const double value = std::strtod(written.c_str(), nullptr);
    if (!std::isfinite(value))
        return written;
    const bool allDigits = value == std::trunc(value) && std::fabs(value) < kWholeDigitsBelow;
    char text[32] = {};
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value && !(allDigits && std::strchr(text, 'e') != nullptr))
            break;
    }
    std::string shortest = text;
    if (shortest.find_first_of(".e") == std::string::npos)
        shortest += ".0";
    return shortest;
}

}  // namespace

std::string jsonText(const Json::Value& value, const char* indentation) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = indentation;
    builder["emitUTF8"] = true;
    const std::string written = Json::writeString(builder, value);

    // Numbers stand outside strings; the writer marks a real with a point or an exponent.
    std::string text;
    text.reserve(written.size());
    for (std::size_t at = 0; at < written.size();) {
        std::size_t end = at + 1;
        if (written[at] == '"') {
            while (end < written.size() && written[end] != '"')
                end += written[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, written.size());
            text.append(written, at, end - at);
        } else if (written[at] == '-' || (written[at] >= '0' && written[at] <= '9')) {
            end = written.find_first_not_of("+-.0123456789eE", at);
            end = end == std::string::npos ? written.size() : end;
            const std::string number = written.substr(at, end - at);
            text += number.find_first_of(".eE") != std::string::npos ? shortestReal(number) : number;
        } else {
            text += written[at];
        }
        at = end;
    }
    return text;
}

}  // namespace xlhost
