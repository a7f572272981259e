// What the service handlers share: reading the values of a request, and making tokens.
#include "Service.h"

namespace xlsim {

// Uses the counter's value and then advances it: stem "Search_" with counter 3 gives "Search_3"
// and leaves 4. Tokens stay distinct only if the caller keeps the same counter for a stem.
std::string nextToken(std::string_view stem, int& counter) { return std::string(stem) + std::to_string(counter++); }

std::string rtspServerAddress(const Call& c, std::string_view service) {
    const XmlNode setup = c.op.child(service, "StreamSetup");
    if (!setup)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing StreamSetup");
    const std::string stream = c.required(setup, ns::tt, "Stream");
    const std::string protocol = c.required(setup.child(ns::tt, "Transport"), ns::tt, "Protocol");
    if (stream != "RTP-Unicast" && stream != "RTP-Multicast")
        throw SoapFault::invalidArg("ter:InvalidStreamSetup", "no stream type " + stream);
    if (protocol != "UDP" && protocol != "TCP" && protocol != "RTSP" && protocol != "HTTP")
        throw SoapFault::invalidArg("ter:InvalidStreamSetup", "no transport " + protocol);
    // The stream type and transport are only validated; neither changes the address.
    std::string uri = "rtsp://" + c.config.address;
    // 554 is the default RTSP port and is left out, while a port of 8554 is appended as ":8554".
    if (c.config.rtspPort != 554)
        uri += ":" + std::to_string(c.config.rtspPort);
    return uri;
}

// Only a missing element is a fault. Text consisting of blanks is trimmed to an empty string and
// returned, so callers must check the content themselves.
std::string Call::required(const XmlNode& parent, std::string_view ns, std::string_view name) const {
    const auto text = parent.childText(ns, name);
    if (!text)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing " + std::string(name));
    return std::string(trim(*text));
}

namespace {

// A value that a request may leave out; one that is there but does not read is the sender's fault.
template <class Parse>
auto optionalValue(const std::optional<std::string>& text, std::string_view name, std::string_view kind, Parse parse)
    -> decltype(parse(std::string_view())) {
    // An absent value is not an error, which lets callers supply a default with value_or;
    // findRecordings does so for MaxMatches.
    if (!text)
        return std::nullopt;
    auto value = parse(std::string_view(*text));
    if (!value)
        throw SoapFault::invalidArg("", std::string(name) + " is not " + std::string(kind));
    return value;
}

}  // namespace

std::optional<double> Call::number(const XmlNode& parent, std::string_view ns, std::string_view name) const {
    return optionalValue(parent.childText(ns, name), name, "a number", parseNumber);
}

std::optional<int> Call::integer(const XmlNode& parent, std::string_view ns, std::string_view name) const {
    return optionalValue(parent.childText(ns, name), name, "an integer", [](std::string_view text) {
        const auto value = parseInteger(text);
        // The range is checked before narrowing, so 3000000000 is answered with the "is not an
        // integer" fault instead of turning into a different number.
        return value && *value >= INT32_MIN && *value <= INT32_MAX ? std::optional<int>(static_cast<int>(*value))
                                                                   : std::nullopt;
    });
}

std::optional<bool> Call::boolean(const XmlNode& parent, std::string_view ns, std::string_view name) const {
    return optionalValue(parent.childText(ns, name), name, "a boolean", parseBool);
}

// Follows the same rule for an attribute: absent gives no value, unreadable gives a fault naming
// the attribute.
std::optional<double> Call::numberAttr(const XmlNode& element, std::string_view name) const {
    return optionalValue(element.attr(name), name, "a number", parseNumber);
}

}  // namespace xlsim
