#include "base/XmlNode.h"

#include "base/XmlLimits.h"

#include <tinyxml.h>

#include <charconv>
#include <climits>
#include <cstring>

namespace RPC {

namespace {

CXmlNode* wrapperOf(const TiXmlElement* element) {
    return element ? static_cast<CXmlNode*>(const_cast<void*>(element->GetUserData())) : nullptr;
}

// atoi, without its undefined overflow: leading blanks, a sign, digits; 0 when there are none.
int toInt(const char* text) {
    if (!text)
        return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    if (*text == '+')
        ++text;
    long long value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

// A CDATA section cannot hold its own end marker; such a text is refused rather than cut.
bool setText(TiXmlElement* element, const char* text, bool cdata) {
    if (!element || !text || (cdata && std::strstr(text, "]]>")))
        return false;
    if (TiXmlNode* first = element->FirstChild()) {
        TiXmlText* existing = first->ToText();
        if (!existing)
            return false;
        existing->SetCDATA(cdata);
        existing->SetValue(text);
        return true;
    }
    TiXmlText node(text);
    node.SetCDATA(cdata);
    element->InsertEndChild(node);
    return true;
}

}  // namespace

CXmlNode::CXmlNode(const char* name, const char* text, bool cdata)
    : owned_(std::make_unique<TiXmlElement>(name ? name : "")), element_(owned_.get()) {
    if (text)
        setText(element_, text, cdata);
}

CXmlNode::CXmlNode(TiXmlElement* element) : element_(element) {}

CXmlNode::~CXmlNode() {
    if (!element_)
        return;
    detachWrappers(element_);
    if (wrapperOf(element_) == this)
        element_->SetUserData(nullptr);
}

void CXmlNode::attachWrappers(TiXmlElement* element) {
    if (!wrapperOf(element))
        element->SetUserData(new CXmlNode(element));
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        attachWrappers(child);
}

void CXmlNode::detachWrappers(TiXmlElement* element) {
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (CXmlNode* wrapper = wrapperOf(child)) {
            child->SetUserData(nullptr);
            delete wrapper;  // which detaches the wrappers below it
        }
    }
}

CXmlNode* CXmlNode::getChild(const char* name, int index) const {
    if (!element_)
        return nullptr;
    if (!name)
        return wrapperOf(element_->FirstChildElement());
    int seen = 0;
    for (TiXmlElement* child = element_->FirstChildElement(name); child; child = child->NextSiblingElement(name))
        if (seen++ == index)
            return wrapperOf(child);
    return nullptr;
}

const char* CXmlNode::getText() const { return element_ ? element_->GetText() : nullptr; }

std::string CXmlNode::getTextString() const {
    const char* text = getText();
    return text ? text : "";
}

int CXmlNode::getTextInt() const { return toInt(getText()); }

const char* CXmlNode::getAttribute(const char* name) const {
    return element_ && name ? element_->Attribute(name) : nullptr;
}

int CXmlNode::getAttributeInt(const char* name) const { return toInt(getAttribute(name)); }

unsigned CXmlNode::getAttributeUInt(const char* name) const {
    const char* text = getAttribute(name);
    unsigned long long value = 0;
    for (; text && *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<unsigned>(*text - '0');
        if (value > UINT_MAX)
            return UINT_MAX;
    }
    return static_cast<unsigned>(value);
}

int CXmlNode::setNameAndText(const char* name, const char* text, bool cdata) {
    if (!element_ || !name)
        return -1;
    if (text) {
        // The text first: a refusal leaves the element as it was.
        TiXmlNode* first = element_->FirstChild();
        if ((first && !first->ToText()) || !setText(element_, text, cdata))
            return -1;
    }
    element_->SetValue(name);
    return 0;
}

int CXmlNode::addChild(const CXmlNode& child) {
    if (!element_ || !child.element_)
        return -1;
    TiXmlNode* copy = element_->InsertEndChild(*child.element_);
    if (!copy || !copy->ToElement())
        return -1;
    // The copy brings its source's user data along; it must get wrappers of its own.
    auto clearCopied = [](auto& self, TiXmlElement* element) -> void {
        element->SetUserData(nullptr);
        for (TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
            self(self, c);
    };
    clearCopied(clearCopied, copy->ToElement());
    attachWrappers(copy->ToElement());
    return 0;
}

int CXmlNode::addChildElement(const char* name, const char* text, bool cdata) {
    if (text && cdata && std::strstr(text, "]]>"))
        return -1;
    const CXmlNode temporary(name, text, cdata);
    return addChild(temporary);
}

int CXmlNode::addChildUInt(const char* name, unsigned value, bool cdata) {
    return addChildElement(name, std::to_string(value).c_str(), cdata);
}

int CXmlNode::addChildInt(const char* name, int value, bool cdata) {
    return addChildElement(name, std::to_string(value).c_str(), cdata);
}

int CXmlNode::addChildString(const char* name, const std::string& value, bool cdata) {
    return addChildElement(name, value.c_str(), cdata);
}

CXmlDocumentRef::CXmlDocumentRef() : document_(std::make_unique<TiXmlDocument>()) {}

CXmlDocumentRef::~CXmlDocumentRef() { clear(); }

void CXmlDocumentRef::clear() {
    root_.reset();
    document_->Clear();
}

CXmlNode* CXmlDocumentRef::create(const char* version, const char* encoding, const char* standalone) {
    clear();
    document_->InsertEndChild(
        TiXmlDeclaration(version ? version : "", encoding ? encoding : "", standalone ? standalone : ""));
    TiXmlNode* root = document_->InsertEndChild(TiXmlElement(""));
    if (!root || !root->ToElement()) {
        clear();
        return nullptr;
    }
    root_.reset(new CXmlNode(root->ToElement()));
    root->SetUserData(root_.get());
    return root_.get();
}

int CXmlDocumentRef::parse(const char* text) {
    clear();
    if (!text || !xmlNestingWithin(text))
        return -1;
    document_->Parse(tinyXmlInput(text).c_str());
    TiXmlElement* root = document_->RootElement();
    if (document_->Error() || !root) {
        clear();
        return -1;
    }
    root_.reset(new CXmlNode(root));
    root->SetUserData(root_.get());
    for (TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement())
        CXmlNode::attachWrappers(child);
    return 0;
}

CXmlNode* CXmlDocumentRef::getRoot() const { return root_.get(); }

const std::string& CXmlDocumentRef::print() {
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document_->Accept(&printer);
    text_ = printer.CStr();
    return text_;
}

}  // namespace RPC
