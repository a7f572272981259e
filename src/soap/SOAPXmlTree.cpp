#include "soap/SOAPXmlTree.h"

#include "base/Url.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace Quelto::SOAPFramework {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

std::vector<std::string_view> splitSteps(std::string_view path) {
    std::vector<std::string_view> steps;
    for (;;) {
        const std::size_t slash = path.find('/');
        steps.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            return steps;
        path.remove_prefix(slash + 1);
    }
}

std::string_view localName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const char* skipBlanks(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    return text;
}

// Numbers are read as the parser's own queries read them (leading blanks, trailing text ignored), but always with
// a decimal point, whatever the host's locale.
bool parseInt(const char* text, int& value) {
    text = skipBlanks(text);
    const char* end = text + std::strlen(text);
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        unsigned hex = 0;
        const auto [ptr, ec] = std::from_chars(text + 2, end, hex, 16);
        if (ec != std::errc{})
            return false;
        value = static_cast<int>(hex);
        return true;
    }
    if (*text == '+' && text[1] != '-')
        ++text;
    const auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc{};
}

bool parseDouble(const char* text, double& value) {
    text = skipBlanks(text);
    if (*text == '+' && text[1] != '-')
        ++text;
    const auto [ptr, ec] = std::from_chars(text, text + std::strlen(text), value);
    return ec == std::errc{};
}

bool parseBool(const char* text, bool& value) {
    if (int number = 0; parseInt(text, number)) {
        value = number != 0;
        return true;
    }
    const std::string_view word(text);
    if (word == "true" || word == "True" || word == "TRUE") {
        value = true;
        return true;
    }
    if (word == "false" || word == "False" || word == "FALSE") {
        value = false;
        return true;
    }
    return false;
}

template <typename Number>
std::string format(Number value, std::chars_format style = std::chars_format::general) {
    std::array<char, 512> text{};
    std::to_chars_result result;
    if constexpr (std::is_floating_point_v<Number>)
        result = std::to_chars(text.data(), text.data() + text.size(), value, style, 6);
    else
        result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

}  // namespace

int mapXmlError(tinyxml2::XMLError error) {
    using namespace tinyxml2;
    // Fixed codes, independent of how the installed parser numbers its errors: 101 below the numbering that the
    // codes were first published with.
    switch (error) {
        case XML_SUCCESS:
            return 0;
        case XML_NO_ATTRIBUTE:
            return -100;
        case XML_WRONG_ATTRIBUTE_TYPE:
            return -99;
        case XML_ERROR_FILE_NOT_FOUND:
            return -98;
        case XML_ERROR_FILE_COULD_NOT_BE_OPENED:
            return -97;
        case XML_ERROR_FILE_READ_ERROR:
            return -96;
        case XML_ERROR_PARSING_ELEMENT:
            return -94;
        case XML_ERROR_PARSING_ATTRIBUTE:
            return -93;
        case XML_ERROR_PARSING_TEXT:
            return -91;
        case XML_ERROR_PARSING_CDATA:
            return -90;
        case XML_ERROR_PARSING_COMMENT:
            return -89;
        case XML_ERROR_PARSING_DECLARATION:
            return -88;
        case XML_ERROR_PARSING_UNKNOWN:
            return -87;
        case XML_ERROR_EMPTY_DOCUMENT:
            return -86;
        case XML_ERROR_MISMATCHED_ELEMENT:
            return -85;
        case XML_CAN_NOT_CONVERT_TEXT:
            return -83;
        case XML_NO_TEXT_NODE:
            return -82;
        default:
            return -84;  // XML_ERROR_PARSING, and a nesting too deep to parse
    }
}

CSOAPXmlTree::CSOAPXmlTree() : document_(true, tinyxml2::PRESERVE_WHITESPACE) {}

int CSOAPXmlTree::namespaceOf(const XMLElement* element, std::string& uri) const {
    const std::string_view name(element->Name());
    const std::size_t colon = name.find(':');
    const std::string attribute =
        colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
    for (const XMLNode* node = element; node && node->ToElement(); node = node->Parent()) {
        if (const char* value = node->ToElement()->Attribute(attribute.c_str())) {
            uri = value;
            return kTreeOk;
        }
    }
    if (colon != std::string_view::npos)
        return kPrefixUndeclared;
    uri.clear();
    return kTreeOk;
}

const CSOAPXmlTree::IndexedStep* CSOAPXmlTree::resumable(const XMLElement* parent, std::string_view name,
                                                         std::size_t index) const {
    const IndexedStep* best = nullptr;
    for (const IndexedStep& step : indexedSteps_)
        if (step.element && step.parent == parent && step.index <= index && step.name == name &&
            (!best || step.index > best->index))
            best = &step;
    return best;
}

void CSOAPXmlTree::remember(const XMLElement* parent, std::string_view name, std::size_t index, XMLElement* element) {
    IndexedStep* slot = nullptr;
    for (IndexedStep& step : indexedSteps_)
        if (step.element && step.parent == parent && step.name == name)
            slot = &step;
    if (!slot) {
        slot = &indexedSteps_[nextIndexedStep_];
        nextIndexedStep_ = (nextIndexedStep_ + 1) % indexedSteps_.size();
        slot->name = name;
    }
    slot->parent = parent;
    slot->index = index;
    slot->element = element;
}

int CSOAPXmlTree::walk(const char* path, Mode mode) {
    if (mode != Mode::read)
        forgetIndexedSteps();
    node_ = nullptr;
    created_ = nullptr;
    attribute_.clear();
    if (!path || !*path)
        return kEmptyPath;

    const std::vector<std::string_view> steps = splitSteps(path);
    XMLElement* current = nullptr;  // null: above the root element
    if (steps[0] == ".") {
        if (!context_)
            return kNoMatch;
        current = context_;
    } else if (steps[0] == "..") {
        current = context_ && context_->Parent() ? context_->Parent()->ToElement() : nullptr;
        if (!current)
            return kNoMatch;
    } else if (!steps[0].empty()) {
        return kBadStart;
    }

    bool belowCreated = false;
    auto step = [&](std::string_view text) -> int {
        if (!attribute_.empty() || text == "." || text == "..")
            return kStepAfterEnd;
        if (text.empty())
            return kEmptyStep;
        if (text[0] == '@') {
            const std::string name(text.substr(1));
            if (name.empty() || !current || (mode == Mode::read && !current->Attribute(name.c_str())))
                return kBadAttribute;
            attribute_ = name;
            return kTreeOk;
        }

        std::string_view name = text;
        std::size_t index = 0;
        if (const std::size_t open = text.find('['); text.back() == ']' && open != std::string_view::npos) {
            const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
            for (char c : digits)
                if (c < '0' || c > '9')
                    return kBadIndex;
            if (!digits.empty() &&
                std::from_chars(digits.data(), digits.data() + digits.size(), index).ec != std::errc{})
                return kBadIndex;
            name = text.substr(0, open);
        }
        if (name.empty())
            return kNoMatch;
        const std::string qualified(name);

        if (mode == Mode::read) {
            const std::string* uri = nullptr;
            if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
                const auto entry = namespaces_.find(std::string(name.substr(0, colon)));
                if (entry == namespaces_.end())
                    return kPrefixUnknown;
                uri = &entry->second;
            }
            const std::string_view local = localName(name);
            std::size_t matches = 0;
            XMLElement* candidate = current ? current->FirstChildElement() : document_.RootElement();
            if (const IndexedStep* earlier = index > 0 ? resumable(current, name, index) : nullptr) {
                candidate = earlier->element;
                matches = earlier->index;
            }
            for (; candidate; candidate = candidate->NextSiblingElement()) {
                if (localName(candidate->Name()) != local)
                    continue;
                if (uri) {
                    std::string candidateUri;
                    if (const int result = namespaceOf(candidate, candidateUri))
                        return result;
                    if (candidateUri != *uri)
                        continue;
                }
                if (matches++ == index) {
                    if (index > 0)
                        remember(current, name, index, candidate);
                    current = candidate;
                    return kTreeOk;
                }
            }
            return kNoMatch;
        }

        if (!current) {
            XMLElement* root = document_.RootElement();
            if (!root) {
                root = document_.NewElement(qualified.c_str());
                document_.InsertEndChild(root);
                created_ = root;
                belowCreated = true;
            } else if (qualified != root->Name() || index != 0) {
                return kNotTheRoot;
            }
            current = root;
            return kTreeOk;
        }
        if (belowCreated) {
            if (index != 0)
                return kBadCreateIndex;
            current = current->InsertNewChildElement(qualified.c_str());
            return kTreeOk;
        }
        std::size_t existing = 0;
        for (XMLElement* child = current->FirstChildElement(qualified.c_str()); child;
             child = child->NextSiblingElement(qualified.c_str()), ++existing) {
            if (existing == index) {
                current = child;
                return kTreeOk;
            }
        }
        if (index != existing)
            return kBadCreateIndex;
        current = current->InsertNewChildElement(qualified.c_str());
        created_ = current;
        belowCreated = true;
        return kTreeOk;
    };

    for (std::size_t i = 1; i < steps.size(); ++i) {
        if (const int result = step(steps[i])) {
            if (created_)
                created_->Parent()->DeleteChild(created_);
            created_ = nullptr;
            attribute_.clear();
            return result;
        }
    }
    node_ = current;
    return kTreeOk;
}

int CSOAPXmlTree::finish(const char* path, int result) {
    if (result == kTreeOk && path[0] == '/')
        context_ = node_;
    return result;
}

int CSOAPXmlTree::find(const char* path) { return finish(path, walk(path, Mode::read)); }

int CSOAPXmlTree::count(const char* path) {
    if (const int result = walk(path, Mode::read))
        return result;
    int same = 0;
    for (const XMLElement* sibling = node_->Parent()->FirstChildElement(node_->Name()); sibling;
         sibling = sibling->NextSiblingElement(node_->Name()))
        ++same;
    finish(path, kTreeOk);
    return same;
}

XMLElement* CSOAPXmlTree::nthChild(const char* path, int n, bool moveContext) {
    if (!path)
        return document_.RootElement();
    if (walk(path, Mode::read) != kTreeOk)
        return nullptr;
    if (moveContext)
        finish(path, kTreeOk);
    if (n < 1)
        return nullptr;
    XMLElement* child = node_->FirstChildElement();
    for (int i = 1; child && i < n; ++i)
        child = child->NextSiblingElement();
    return child;
}

const char* CSOAPXmlTree::childName(const char* path, int n) { return normalisedName(nthChild(path, n, true)); }

const char* CSOAPXmlTree::childNameInPlace(const char* path, int n) { return normalisedName(nthChild(path, n, false)); }

const char* CSOAPXmlTree::normalisedName(const XMLElement* child) {
    if (!child)
        return nullptr;
    const std::string_view name(child->Name());
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) {
        nameResult_ = name;
        return nameResult_.c_str();
    }
    std::string uri;
    if (namespaceOf(child, uri) != kTreeOk)
        return nullptr;
    for (const auto& [prefix, registered] : namespaces_) {
        if (registered == uri) {
            nameResult_ = prefix + ":" + std::string(name.substr(colon + 1));
            return nameResult_.c_str();
        }
    }
    return nullptr;
}

const char* CSOAPXmlTree::childNameAsWritten(const char* path, int n) {
    const XMLElement* child = nthChild(path, n, true);
    if (!child)
        return nullptr;
    nameResult_ = child->Name();
    return nameResult_.c_str();
}

const char* CSOAPXmlTree::valueText(XMLElement* element) const {
    if (!attribute_.empty())
        return element->Attribute(attribute_.c_str());
    const char* text = element->GetText();
    return text ? text : "";
}

const char* CSOAPXmlTree::getString(const char* path) {
    if (walk(path, Mode::read) != kTreeOk)
        return nullptr;
    finish(path, kTreeOk);
    return valueText(node_);
}

int CSOAPXmlTree::getText(const char* path, char* buffer, std::size_t size) {
    if (const int result = walk(path, Mode::read))
        return result;
    const char* text = valueText(node_);
    const std::size_t length = std::strlen(text);
    if (!buffer || length + 1 > size)
        return kBufferTooSmall;
    std::memcpy(buffer, text, length + 1);
    return finish(path, kTreeOk);
}

namespace {

// The raw value that a typed read converts, with the parser's code when there is none to convert.
template <typename Number, typename Parse>
int readNumber(XMLElement* element, const std::string& attribute, Number& value, Parse parse) {
    if (!attribute.empty())
        return parse(element->Attribute(attribute.c_str()), value) ? kTreeOk
                                                                   : mapXmlError(tinyxml2::XML_WRONG_ATTRIBUTE_TYPE);
    const char* text = element->GetText();
    if (!text)
        return mapXmlError(tinyxml2::XML_NO_TEXT_NODE);
    return parse(text, value) ? kTreeOk : mapXmlError(tinyxml2::XML_CAN_NOT_CONVERT_TEXT);
}

}  // namespace

int CSOAPXmlTree::getInt(const char* path, int& value) {
    if (const int result = walk(path, Mode::read))
        return result;
    finish(path, kTreeOk);
    return readNumber(node_, attribute_, value, parseInt);
}

int CSOAPXmlTree::getBool(const char* path, bool& value) {
    if (const int result = walk(path, Mode::read))
        return result;
    finish(path, kTreeOk);
    return readNumber(node_, attribute_, value, parseBool);
}

int CSOAPXmlTree::getDouble(const char* path, double& value) {
    if (const int result = walk(path, Mode::read))
        return result;
    finish(path, kTreeOk);
    return readNumber(node_, attribute_, value, parseDouble);
}

int CSOAPXmlTree::setElementText(XMLElement* element, const char* text, bool fragment) {
    XMLNode* first = element->FirstChild();
    if (first && first->ToText()) {
        first->SetValue(text);
        return kTreeOk;
    }
    if (fragment && text[0] == '<') {
        tinyxml2::XMLDocument parsed(true, tinyxml2::PRESERVE_WHITESPACE);
        if (parsed.Parse(text) == tinyxml2::XML_SUCCESS && parsed.RootElement()) {
            // Element by element: name, attributes in order, text and children.
            auto copy = [this](auto& self, const XMLElement* from, XMLElement* to) -> void {
                for (const tinyxml2::XMLAttribute* a = from->FirstAttribute(); a; a = a->Next())
                    to->SetAttribute(a->Name(), a->Value());
                if (const char* inner = from->GetText())
                    to->InsertEndChild(document_.NewText(inner));
                for (const XMLElement* child = from->FirstChildElement(); child; child = child->NextSiblingElement())
                    self(self, child, to->InsertNewChildElement(child->Name()));
            };
            for (const XMLElement* top = parsed.RootElement(); top; top = top->NextSiblingElement())
                copy(copy, top, element->InsertNewChildElement(top->Name()));
            return kTreeOk;
        }
    }
    // An element that already holds elements gets its text in front of them; its children keep their names.
    if (first)
        element->InsertFirstChild(document_.NewText(text));
    else
        element->InsertEndChild(document_.NewText(text));
    return kTreeOk;
}

int CSOAPXmlTree::setValue(const char* path, const char* text, bool fragment) {
    if (const int result = walk(path, Mode::create))
        return result;
    if (text) {
        if (!attribute_.empty())
            node_->SetAttribute(attribute_.c_str(), text);
        else
            setElementText(node_, text, fragment);
    }
    return finish(path, kTreeOk);
}

int CSOAPXmlTree::setText(const char* path, const char* text) { return setValue(path, text, false); }

int CSOAPXmlTree::setXmlFragment(const char* path, const char* xml) { return setValue(path, xml, true); }

int CSOAPXmlTree::setInt(const char* path, int value) { return setText(path, format(value).c_str()); }

int CSOAPXmlTree::setBool(const char* path, bool value) { return setText(path, value ? "true" : "false"); }

int CSOAPXmlTree::setDouble(const char* path, double value) {
    if (const int result = walk(path, Mode::create))
        return result;
    // "%g" for an attribute, "%f" for element text.
    if (!attribute_.empty())
        node_->SetAttribute(attribute_.c_str(), format(value, std::chars_format::general).c_str());
    else
        setElementText(node_, format(value, std::chars_format::fixed).c_str(), false);
    return finish(path, kTreeOk);
}

int CSOAPXmlTree::remove(const char* path) {
    if (const int result = walk(path, Mode::read))
        return result;
    if (!attribute_.empty()) {
        node_->DeleteAttribute(attribute_.c_str());
        return kTreeOk;
    }
    for (const XMLNode* node = context_; node; node = node->Parent()) {
        if (node == node_) {
            context_ = nullptr;
            break;
        }
    }
    node_->Parent()->DeleteChild(node_);
    node_ = nullptr;
    forgetIndexedSteps();
    return kTreeOk;
}

bool CSOAPXmlTree::hasChildren(const char* path) {
    return walk(path, Mode::read) == kTreeOk && attribute_.empty() && node_->FirstChild() != nullptr;
}

int CSOAPXmlTree::parse(const char* text) {
    document_.Clear();
    context_ = node_ = created_ = nullptr;
    forgetIndexedSteps();
    if (!text)
        return mapXmlError(tinyxml2::XML_ERROR_EMPTY_DOCUMENT);
    return mapXmlError(document_.Parse(text));
}

int CSOAPXmlTree::print(std::string& out, bool compact) const {
    tinyxml2::XMLPrinter printer(nullptr, compact);
    document_.Print(&printer);
    out.assign(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
    return kTreeOk;
}

void CSOAPXmlTree::dump() const {
    // A dumped document may be a camera's reply or a signed request: it is shown whole on one line, its
    // secrets hidden and its control bytes escaped, so that a peer's text can neither show a password nor write
    // lines of its own.
    tinyxml2::XMLPrinter printer(nullptr, true);
    document_.Print(&printer);
    const std::string_view text(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
    std::printf("%s\n", RPC::documentForLog(text).c_str());
    std::fflush(stdout);
}

int CSOAPXmlTree::setDeclaration(const char* version, const char* encoding, const char* standalone) {
    auto quoted = [](const char* name, const char* value) {
        return std::string(name) + "=\"" + (value ? value : "") + "\" ";
    };
    const std::string text =
        "xml " + quoted("version", version) + quoted("encoding", encoding) + quoted("standalone", standalone);
    if (XMLNode* first = document_.FirstChild(); first && first->ToDeclaration())
        first->SetValue(text.c_str());
    else
        document_.InsertFirstChild(document_.NewDeclaration(text.c_str()));
    return kTreeOk;
}

int CSOAPXmlTree::registerNamespaces(const NamespaceTable& table) {
    NamespaceTable merged = namespaces_;
    for (const auto& [prefix, uri] : table) {
        if (prefix.empty())
            return kEmptyPrefix;
        if (uri.empty())
            return kEmptyUri;
        if (merged.contains(prefix))
            return kPrefixRegistered;
        for (const auto& entry : merged)
            if (entry.second == uri)
                return kUriRegistered;
        merged.emplace(prefix, uri);
    }
    namespaces_ = std::move(merged);
    forgetIndexedSteps();
    return kTreeOk;
}

void CSOAPXmlTree::copyTo(CSOAPXmlTree& target) const {
    target.document_.Clear();
    document_.DeepCopy(&target.document_);
    target.namespaces_ = namespaces_;
    target.context_ = target.node_ = target.created_ = nullptr;
    target.forgetIndexedSteps();
}

}  // namespace Quelto::SOAPFramework
