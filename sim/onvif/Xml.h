// Namespace-aware reading of requests and plain writing of replies, over TinyXML-2.
//
// TinyXML-2 knows nothing of namespaces, so a name's prefix is resolved here by walking up the xmlns
// declarations; two elements match when their namespace URI and local name match, whatever prefix the client
// chose. A prefix that nothing declares resolves through a small table of the device's own (some clients send
// maker extensions with an undeclared prefix, and cameras accept them).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

namespace xlsim {

using UndeclaredPrefixes = std::map<std::string, std::string, std::less<>>;

class XmlNode {
public:
    XmlNode() = default;
    XmlNode(const tinyxml2::XMLElement* element, const UndeclaredPrefixes* undeclared)
        : element_(element), undeclared_(undeclared) {}

    explicit operator bool() const { return element_ != nullptr; }
    const tinyxml2::XMLElement* raw() const { return element_; }

    std::string_view qualifiedName() const;
    std::string_view prefix() const;
    std::string_view local() const;
    // The element's namespace URI; empty when it has none or its prefix is declared nowhere.
    std::string ns() const;
    bool is(std::string_view ns, std::string_view local) const;

    XmlNode parent() const;
    XmlNode child(std::string_view ns, std::string_view local) const;
    std::vector<XmlNode> children(std::string_view ns, std::string_view local) const;
    std::vector<XmlNode> elements() const;
    XmlNode firstElement() const;

    // The element's text, untouched; empty when it has none.
    std::string text() const;
    // The text of the first matching child, or nothing when there is no such child.
    std::optional<std::string> childText(std::string_view ns, std::string_view local) const;
    // An attribute written without prefix (ONVIF's attributes are unqualified).
    std::optional<std::string> attr(std::string_view name) const;
    // An attribute in a namespace, whatever its prefix.
    std::optional<std::string> attr(std::string_view ns, std::string_view local) const;
    // Attributes without prefix, in document order.
    std::vector<std::pair<std::string, std::string>> plainAttributes() const;

    // Resolves a prefix as seen from this element ("" is the default namespace).
    std::string resolve(std::string_view prefix) const;

private:
    const tinyxml2::XMLElement* element_ = nullptr;
    const UndeclaredPrefixes* undeclared_ = nullptr;
};

// A namespace-resolved copy of an XML subtree, for content the device stores without understanding it
// (the element items of analytics rules, for instance) and writes back with its own prefixes.
struct XmlTree {
    std::string ns;
    std::string local;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<XmlTree> children;

    static XmlTree capture(const XmlNode& node);
};

// Escapes text for element content and attribute values alike.
std::string xmlEscape(std::string_view text);

// Builds a reply document as text. Names are written as given, prefix included.
class XmlWriter {
public:
    XmlWriter& open(std::string_view qname);
    XmlWriter& attr(std::string_view name, std::string_view value);
    XmlWriter& text(std::string_view text);
    XmlWriter& close();
    // A whole element with text content.
    XmlWriter& leaf(std::string_view qname, std::string_view text);
    // A whole element, only when there is a value.
    XmlWriter& leafIf(std::string_view qname, const std::optional<std::string>& text);
    XmlWriter& leaf(std::string_view qname, int value);
    XmlWriter& leaf(std::string_view qname, double value);
    XmlWriter& leafBool(std::string_view qname, bool value);
    XmlWriter& empty(std::string_view qname) { return open(qname).close(); }
    // Writes a captured subtree with the device's prefixes.
    XmlWriter& tree(const XmlTree& tree);
    XmlWriter& raw(std::string_view xml);

    const std::string& str();

private:
    void finishStart();

    std::string out_;
    std::vector<std::string> open_;
    bool startPending_ = false;
    int generated_ = 0;
};

// Numbers the way XML Schema writes them, with a point whatever the locale.
std::string formatNumber(double value);
std::optional<double> parseNumber(std::string_view text);
std::optional<long long> parseInteger(std::string_view text);
std::optional<bool> parseBool(std::string_view text);
std::string_view trim(std::string_view text);

}  // namespace xlsim
