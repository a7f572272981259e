// Element and document wrappers over TinyXML for the XML bodies of the SIP-based protocols. Every element of a
// document carries its own wrapper, so walking from a wrapper to a child is a look-up, and all wrappers go
// with their document.
#pragma once

#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace RPC {

class CXmlNode {
public:
    // A free-standing element, owned by the wrapper, with a text child when text is given (a CDATA section
    // with cdata set).
    CXmlNode(const char* name, const char* text, bool cdata);
    ~CXmlNode();
    CXmlNode(const CXmlNode&) = delete;
    CXmlNode& operator=(const CXmlNode&) = delete;

    // The index-th child element (from 0) of exactly that name; with a null name the first child element.
    CXmlNode* getChild(const char* name, int index = 0) const;
    CXmlNode* getChildByName(const char* name, int index = 0) const { return getChild(name, index); }

    const char* getText() const;  // null without text
    std::string getTextString() const;
    int getTextInt() const;  // 0 without text

    const char* getAttribute(const char* name) const;  // null when absent
    int getAttributeInt(const char* name) const;
    // The value's leading decimal digits; 0 when absent or when it does not start with a digit.
    unsigned getAttributeUInt(const char* name) const;

    // Renames the element and sets its text; -1 without a name, or when its first child is no text.
    int setNameAndText(const char* name, const char* text, bool cdata);

    // Appends a deep copy of the other wrapper's element; the other keeps its own.
    int addChild(const CXmlNode& child);
    int addChildElement(const char* name, const char* text, bool cdata);
    int addChildUInt(const char* name, unsigned value, bool cdata);
    int addChildInt(const char* name, int value, bool cdata);
    int addChildString(const char* name, const std::string& value, bool cdata);

private:
    friend class CXmlDocumentRef;
    explicit CXmlNode(TiXmlElement* element);
    // Gives every element below (and including) `element` a wrapper.
    static void attachWrappers(TiXmlElement* element);
    // Deletes the wrappers of the elements below `element`.
    static void detachWrappers(TiXmlElement* element);

    std::unique_ptr<TiXmlElement> owned_;
    TiXmlElement* element_ = nullptr;
};

// A borrowed wrapper, null-safe.
class CXmlNodeRef {
public:
    CXmlNodeRef(CXmlNode* node = nullptr) : node_(node) {}
    CXmlNode* get() const { return node_; }
    CXmlNode* operator->() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }
    CXmlNodeRef getChild(const char* name, int index = 0) const {
        return node_ ? node_->getChild(name, index) : nullptr;
    }

private:
    CXmlNode* node_;
};

// Owns one document.
class CXmlDocumentRef {
public:
    CXmlDocumentRef();
    ~CXmlDocumentRef();
    CXmlDocumentRef(const CXmlDocumentRef&) = delete;
    CXmlDocumentRef& operator=(const CXmlDocumentRef&) = delete;

    // A declaration and a root element without a name, which the caller names with setNameAndText.
    CXmlNode* create(const char* version, const char* encoding, const char* standalone);
    // 0, or -1 for text that does not parse or holds no element.
    int parse(const char* text);
    CXmlNode* getRoot() const;
    // The document with four blanks of indent and "\n" line ends; valid until the next print.
    const std::string& print();

private:
    void clear();

    std::unique_ptr<TiXmlDocument> document_;
    std::unique_ptr<CXmlNode> root_;
    std::string text_;
};

}  // namespace RPC
