/*
 * Wraps TinyXML-2 elements for lookup by namespace and local name, and writes XML back out as a
 * string. An XmlNode owns nothing: it carries an element pointer and a prefix table pointer, hands
 * both on to the nodes it finds, and is usable only while the document and the table live. Lookups
 * on an empty node give an empty result, so calls can be chained without a test at each step.
 * XmlTree::capture turns nodes into owned copies, which XmlWriter::tree writes out again. The
 * parse functions answer malformed text with no value instead of throwing.
 */
#include "Xml.h"

#include <tinyxml2.h>

#include <charconv>
#include <cstring>
#include <limits>

#include "Namespaces.h"

namespace xlsim {

namespace {

std::string_view prefixOf(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

std::string_view localOf(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

}  // namespace

std::string_view XmlNode::qualifiedName() const { return element_ ? element_->Name() : std::string_view{}; }
std::string_view XmlNode::prefix() const { return prefixOf(qualifiedName()); }
std::string_view XmlNode::local() const { return localOf(qualifiedName()); }

// The nearest declaration wins, because the walk starts at the element itself. It ends at the
// document node, for which ToElement gives null. An empty xmlns found on the way stops the search
// with an empty result.
std::string XmlNode::resolve(std::string_view prefix) const {
    // The xml prefix is bound by the namespaces standard without any declaration, so the walk
    // would not find it.
    if (prefix == "xml")
        return "http://www.w3.org/XML/1998/namespace";
    const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (const tinyxml2::XMLElement* e = element_; e; e = e->Parent() ? e->Parent()->ToElement() : nullptr)
        if (const char* uri = e->Attribute(attribute.c_str()))
            return uri;
    // Document declarations come before the table, and an undeclared default namespace stays empty
    // instead of being looked up there.
    if (undeclared_ && !prefix.empty())
        if (auto it = undeclared_->find(prefix); it != undeclared_->end())
            return it->second;
    return {};
}

std::string XmlNode::ns() const { return element_ ? resolve(prefix()) : std::string{}; }

bool XmlNode::is(std::string_view ns, std::string_view local) const {
    // The local name is compared first because ns() walks the ancestors and builds a string.
    return element_ && this->local() == local && this->ns() == ns;
}

XmlNode XmlNode::parent() const {
    if (!element_ || !element_->Parent())
        return {};
    // The root's parent is the document, not an element, so ToElement gives null and the result is
    // an empty node.
    return {element_->Parent()->ToElement(), undeclared_};
}

XmlNode XmlNode::child(std::string_view ns, std::string_view local) const {
    if (!element_)
        return {};
    for (auto* e = element_->FirstChildElement(); e; e = e->NextSiblingElement()) {
        XmlNode node(e, undeclared_);
        if (node.is(ns, local))
            return node;
    }
    return {};
}

std::vector<XmlNode> XmlNode::children(std::string_view ns, std::string_view local) const {
    std::vector<XmlNode> out;
    if (!element_)
        return out;
    for (auto* e = element_->FirstChildElement(); e; e = e->NextSiblingElement()) {
        XmlNode node(e, undeclared_);
        if (node.is(ns, local))
            out.push_back(node);
    }
    return out;
}

std::vector<XmlNode> XmlNode::elements() const {
    std::vector<XmlNode> out;
    if (!element_)
        return out;
    for (auto* e = element_->FirstChildElement(); e; e = e->NextSiblingElement())
        out.emplace_back(e, undeclared_);
    return out;
}

XmlNode XmlNode::firstElement() const {
    return element_ ? XmlNode(element_->FirstChildElement(), undeclared_) : XmlNode{};
}

std::string XmlNode::text() const {
    std::string out;
    if (!element_)
        return out;
    // Joins the text and CDATA pieces directly under the element and skips those inside child
    // elements. There can be several pieces, for instance when a comment or a child splits the
    // text.
    for (auto* n = element_->FirstChild(); n; n = n->NextSibling())
        if (auto* t = n->ToText())
            out += t->Value();
    return out;
}

// A child that exists but holds no text gives an empty string, which callers can tell from a
// missing child.
std::optional<std::string> XmlNode::childText(std::string_view ns, std::string_view local) const {
    const XmlNode c = child(ns, local);
    if (!c)
        return std::nullopt;
    return c.text();
}

std::optional<std::string> XmlNode::attr(std::string_view name) const {
    if (!element_)
        return std::nullopt;
    for (auto* a = element_->FirstAttribute(); a; a = a->Next())
        if (name == a->Name())
            return std::string(a->Value());
    return std::nullopt;
}

std::optional<std::string> XmlNode::attr(std::string_view ns, std::string_view local) const {
    if (!element_)
        return std::nullopt;
    for (auto* a = element_->FirstAttribute(); a; a = a->Next()) {
        const std::string_view name = a->Name();
        const std::string_view p = prefixOf(name);
        // An attribute without prefix is in no namespace, even under a default xmlns, so it cannot
        // match here. Declarations themselves are skipped too.
        if (p.empty() || p == "xmlns" || localOf(name) != local)
            continue;
        if (resolve(p) == ns)
            return std::string(a->Value());
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> XmlNode::plainAttributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!element_)
        return out;
    for (auto* a = element_->FirstAttribute(); a; a = a->Next()) {
        const std::string_view name = a->Name();
        // A default namespace declaration has no colon either, so it needs its own test to stay
        // out of the list.
        if (name.find(':') == std::string_view::npos && name != "xmlns")
            out.emplace_back(a->Name(), a->Value());
    }
    return out;
}

XmlTree XmlTree::capture(const XmlNode& node) {
    XmlTree tree{node.ns(), std::string(node.local()), node.plainAttributes(), {}, {}};
    for (const XmlNode& c : node.elements())
        tree.children.push_back(capture(c));
    const std::string text = node.text();
    // Whitespace around child elements is only indentation and is dropped. A childless element
    // keeps its text exactly, even when it is all blanks.
    if (tree.children.empty() || !trim(text).empty())
        tree.text = text;
    return tree;
}

std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Ends a start tag that open() left unfinished. Whatever writes content has to call this first, or
// the content would land inside the tag.
void XmlWriter::finishStart() {
    if (startPending_) {
        out_ += '>';
        startPending_ = false;
    }
}

XmlWriter& XmlWriter::open(std::string_view qname) {
    finishStart();
    out_ += '<';
    out_ += qname;
    open_.emplace_back(qname);
    // The closing bracket waits, so that attr() can still add to the tag and close() can shorten
    // an element without content.
    startPending_ = true;
    return *this;
}

// Valid only between open() and the first content or close(); the state is not checked, and a
// later call would write into the content.
XmlWriter& XmlWriter::attr(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += xmlEscape(value);
    out_ += '"';
    return *this;
}

XmlWriter& XmlWriter::text(std::string_view text) {
    finishStart();
    out_ += xmlEscape(text);
    return *this;
}

XmlWriter& XmlWriter::close() {
    if (open_.empty())
        return *this;
    // A pending start tag means nothing was written inside, and it belongs to the innermost open
    // element, because open() finishes the parent's tag first.
    if (startPending_) {
        out_ += "/>";
        startPending_ = false;
    } else {
        out_ += "</";
        out_ += open_.back();
        out_ += '>';
    }
    open_.pop_back();
    return *this;
}

XmlWriter& XmlWriter::leaf(std::string_view qname, std::string_view text) {
    open(qname);
    // Calling text() even with an empty string would finish the start tag, and the element would
    // no longer be written in its short form.
    if (!text.empty())
        this->text(text);
    return close();
}

XmlWriter& XmlWriter::leafIf(std::string_view qname, const std::optional<std::string>& text) {
    return text ? leaf(qname, std::string_view(*text)) : *this;
}

XmlWriter& XmlWriter::leaf(std::string_view qname, int value) { return leaf(qname, std::to_string(value)); }
XmlWriter& XmlWriter::leaf(std::string_view qname, double value) { return leaf(qname, formatNumber(value)); }
// Has a name of its own because a bool overload of leaf would capture string literals: pointer to
// bool is a standard conversion and beats the one to string_view.
XmlWriter& XmlWriter::leafBool(std::string_view qname, bool value) { return leaf(qname, value ? "true" : "false"); }

XmlWriter& XmlWriter::tree(const XmlTree& tree) {
    std::string qname = tree.local;
    std::string declaration;
    // An element without namespace is written bare. A prefix that replyPrefix knows gets no
    // declaration here, so an enclosing element must carry it.
    if (!tree.ns.empty()) {
        std::string prefix(ns::replyPrefix(tree.ns));
        if (prefix.empty()) {
            // Unknown namespaces get n0, n1 and so on, declared on the element that uses them. The
            // counter never goes back, so one writer does not reuse a generated prefix.
            prefix = "n" + std::to_string(generated_++);
            declaration = prefix;
        }
        qname = prefix + ":" + tree.local;
    }
    open(qname);
    if (!declaration.empty())
        attr("xmlns:" + declaration, tree.ns);
    for (const auto& [name, value] : tree.attributes)
        attr(name, value);
    if (!tree.text.empty())
        text(tree.text);
    for (const XmlTree& c : tree.children)
        this->tree(c);
    return close();
}

XmlWriter& XmlWriter::raw(std::string_view xml) {
    finishStart();
    out_ += xml;
    return *this;
}

// Closes whatever is still open, so this ends the document. The reference points into the writer
// and lives no longer than it.
const std::string& XmlWriter::str() {
    while (!open_.empty())
        close();
    return out_;
}

std::string formatNumber(double value) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 gives 0.1 and 2.0 gives 2.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Returns a view into the argument, so the result must not outlive the string behind it.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<double> parseNumber(std::string_view text) {
    text = trim(text);
    // XML Schema allows a leading plus sign, but from_chars does not accept one.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text == "INF")
        return std::numeric_limits<double>::infinity();
    if (text == "-INF")
        return -std::numeric_limits<double>::infinity();
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: 12.5 passes, while 12.5px leaves end short of the last
    // character and gives nothing. Values out of range for a double are refused through ec.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<long long> parseInteger(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value too large for long long, such as 9223372036854775808, sets ec and gives nothing
    // instead of wrapping.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Case matters: True and TRUE give nothing, as does empty text.
std::optional<bool> parseBool(std::string_view text) {
    text = trim(text);
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return std::nullopt;
}

}  // namespace xlsim
