// The XML document under every SOAP message: a small path language that finds, reads, creates and sets elements
// and attributes, resolving prefixed steps by namespace URI so that a device may choose its own prefixes.
//
// Paths: "/a/b" starts above the root element, "./x" at the context node, "../x" at its parent. A step is a name
// with an optional index ("Preset[2]", counted from 0 among the matches) or, last, "@attr". Reading, "p:x" matches
// by local name and the URI registered for p, and a bare "x" by local name alone; creating compares names as
// written. Every successful operation on an absolute path makes the resolved element the context node.
#pragma once

#include "soap/Namespaces.h"
#include "soap/SOAPResults.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <tinyxml2.h>

namespace Quelto::SOAPFramework {

class CSOAPXmlTree {
public:
    CSOAPXmlTree();
    CSOAPXmlTree(const CSOAPXmlTree&) = delete;
    CSOAPXmlTree& operator=(const CSOAPXmlTree&) = delete;

    // Same-named siblings of the resolved element, itself included, or the walk's error.
    int count(const char* path);
    // Name of the n-th child element (from 1) of the resolved element, or of the root for a null path, with its
    // prefix rewritten to the first registered one of its namespace; null when absent or not registered.
    const char* childName(const char* path, int n);
    // The same, leaving the context where it is.
    const char* childNameInPlace(const char* path, int n);
    // The same child's name exactly as the document writes it.
    const char* childNameAsWritten(const char* path, int n);

    // Attribute value or element text ("" for an element without text); null when the path does not resolve.
    const char* getString(const char* path);
    // Copies the text with its terminator; kBufferTooSmall (buffer untouched) when it does not fit.
    int getText(const char* path, char* buffer, std::size_t size);
    int getInt(const char* path, int& value);
    int getBool(const char* path, bool& value);
    int getDouble(const char* path, double& value);

    // Creates what the path names and sets its text, always as text; a null text only creates.
    int setText(const char* path, const char* text);
    // As setText, but a text that starts with "<" and parses is inserted as elements.
    int setXmlFragment(const char* path, const char* xml);
    int setInt(const char* path, int value);
    int setBool(const char* path, bool value);
    int setDouble(const char* path, double value);

    // Resolves the path for reading; on an absolute path the element becomes the context node.
    int find(const char* path);
    // Removes the element that the path names, with everything in it.
    int remove(const char* path);
    // The element that the path names has child nodes.
    bool hasChildren(const char* path);
    void clearContext() { context_ = nullptr; }

    int parse(const char* text);
    int print(std::string& out, bool compact) const;
    void dump() const;
    int setDeclaration(const char* version, const char* encoding, const char* standalone);

    // All pairs or none: a prefix or a URI may be registered once.
    int registerNamespaces(const NamespaceTable& table);
    const NamespaceTable& namespaces() const { return namespaces_; }

    // A deep copy of the document, its namespace table and its context.
    void copyTo(CSOAPXmlTree& target) const;

private:
    enum class Mode { read, create };
    int walk(const char* path, Mode mode);
    int finish(const char* path, int result);
    int setValue(const char* path, const char* text, bool fragment);
    int setElementText(tinyxml2::XMLElement* element, const char* text, bool fragment);
    const char* valueText(tinyxml2::XMLElement* element) const;
    tinyxml2::XMLElement* nthChild(const char* path, int n, bool moveContext);
    const char* normalisedName(const tinyxml2::XMLElement* element);
    int namespaceOf(const tinyxml2::XMLElement* element, std::string& uri) const;
    // Where indexed reading steps ended, so that a list read item after item ("Profiles[0]", "Profiles[1]", ...)
    // goes on from the item before instead of counting from the first again, which made a long list quadratic.
    // Forgotten whenever elements are added or removed.
    struct IndexedStep {
        const tinyxml2::XMLElement* parent = nullptr;
        std::string name;  // the step as written, without its index
        std::size_t index = 0;
        tinyxml2::XMLElement* element = nullptr;
    };
    const IndexedStep* resumable(const tinyxml2::XMLElement* parent, std::string_view name, std::size_t index) const;
    void remember(const tinyxml2::XMLElement* parent, std::string_view name, std::size_t index,
                  tinyxml2::XMLElement* element);
    void forgetIndexedSteps() { indexedSteps_ = {}; }

    tinyxml2::XMLDocument document_;
    NamespaceTable namespaces_;
    tinyxml2::XMLElement* context_ = nullptr;
    tinyxml2::XMLElement* node_ = nullptr;
    tinyxml2::XMLElement* created_ = nullptr;
    std::string attribute_;
    std::string nameResult_;
    std::array<IndexedStep, 4> indexedSteps_{};
    std::size_t nextIndexedStep_ = 0;
};

// The XML parser's result in the framework's numbering.
int mapXmlError(tinyxml2::XMLError error);

}  // namespace Quelto::SOAPFramework
