#include "JsonText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xlhost {

namespace {

// The fewest significant digits that read back as the writer's number; a whole number keeps the ".0" that the
// writer gives every real. An infinite one stays as the writer gives it (1e+9999), which JSON can read.
std::string shortestReal(const std::string& written) {
    const double value = std::strtod(written.c_str(), nullptr);
    if (!std::isfinite(value))
        return written;
    char text[32] = {};
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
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
