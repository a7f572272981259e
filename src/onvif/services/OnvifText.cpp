#include "onvif/services/OnvifText.h"

namespace RPC::Onvif {

std::string toLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string capitalize(std::string_view text) {
    std::string result = toLower(text);
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z')
        result[0] = static_cast<char>(result[0] - 'a' + 'A');
    return result;
}

std::string splitPrefixedName(std::string_view qualifiedName, NamePart part) {
    const std::size_t colon = qualifiedName.find(':');
    if (part == NamePart::prefix)
        return colon == std::string_view::npos ? std::string() : std::string(qualifiedName.substr(0, colon));
    return std::string(colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1));
}

}  // namespace RPC::Onvif
