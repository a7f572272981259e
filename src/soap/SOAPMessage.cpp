#include "soap/SOAPMessage.h"

#include "soap/SOAPMessageImpl.h"

#include <string_view>

namespace Quelto::SOAPFramework {

namespace {

bool isAbsolute(const char* path) { return path && path[0] == '/' && path[1] != '/'; }

bool isRelative(const char* path) {
    const std::string_view text(path ? path : "");
    return text.starts_with("./") || text.starts_with("../") || text == "." || text == "..";
}

// Prints up to two integers into the "%d" (or "%i", "%u") conversions of a path; anything else is copied, so a
// path can never make the formatter read what it was not given.
std::string formatPath(const char* format, int arg1, int arg2) {
    if (!format)
        return std::string();
    if (arg1 == -1)
        return format;
    const int args[] = {arg1, arg2};
    int used = arg2 == -1 ? 1 : 2;
    int next = 0;
    std::string path;
    for (const char* c = format; *c; ++c) {
        if (c[0] == '%' && c[1] == '%') {
            path += '%';
            ++c;
        } else if (c[0] == '%' && (c[1] == 'd' || c[1] == 'i' || c[1] == 'u') && next < used) {
            path += std::to_string(args[next++]);
            ++c;
        } else {
            path += *c;
        }
    }
    return path;
}

// Which roles a table's URIs play, and the SOAP version they imply.
void fillRoles(CSOAPMessage::Impl& impl, const NamespaceTable& table) {
    for (const auto& [prefix, uri] : table) {
        const std::string role = prefix + ":";
        if (uri == ns::kSoap11Envelope) {
            impl.version = "1.1";
            impl.roles["envelope"] = role;
        } else if (uri == ns::kSoap12Envelope) {
            impl.version = "1.2";
            impl.roles["envelope"] = role;
        } else if (uri == ns::kSoap11Encoding || uri == ns::kSoap12Encoding) {
            impl.roles["encoding"] = role;
        } else if (uri == ns::kWsseSecext) {
            impl.roles["wsse"] = role;
        } else if (uri == ns::kWsseUtility) {
            impl.roles["wsu"] = role;
        }
    }
}

// Declares the pairs on the Envelope, in ascending prefix order; the result of the last declaration.
int declare(CSOAPMessage::Impl& impl, const NamespaceTable& table) {
    int result = 0;
    std::string path = impl.pathOf(CSOAPMessage::Impl::Path::envelope) + "/@xmlns:";
    const size_t stem = path.size();
    for (const auto& [prefix, uri] : table) {
        path.resize(stem);
        path += prefix;
        result = impl.record(impl.tree.setText(path.c_str(), uri.c_str()));
    }
    return result;
}

}  // namespace

std::string CSOAPMessage::Impl::pathOf(Path which) const {
    const std::string e = role("envelope");
    std::string envelope = "/" + e + "Envelope";
    switch (which) {
        case Path::envelope:
            return envelope;
        case Path::header:
            return envelope + "/" + e + "Header";
        case Path::body:
            return envelope + "/" + e + "Body";
        case Path::fault:
            return envelope + "/" + e + "Body/" + e + "Fault";
        case Path::security:
            return envelope + "/" + e + "Header/" + role("wsse") + "Security";
    }
    return envelope;
}

std::string CSOAPMessage::Impl::fullPath(const char* path) const {
    if (isAbsolute(path))
        return partPath + path;
    return path ? path : "";
}

CSOAPMessage::CSOAPMessage() : impl_(std::make_unique<Impl>()) {}

CSOAPMessage::CSOAPMessage(bool hasHeader, int version, int mtomMode) : CSOAPMessage() {
    Impl& m = *impl_;
    m.state = Impl::building;
    m.hasHeader = hasHeader;
    m.mtomMode = mtomMode;
    if (version == 0) {
        m.record(kBadVersion);
        return;
    }
    const NamespaceTable& table = version == 1 ? soap11Namespaces() : soap12Namespaces();
    fillRoles(m, table);
    const std::string e = m.role("envelope");
    m.partNames = {{0, e + "Envelope"}, {1, e + "Header"}, {2, e + "Body"}};
    m.tree.setDeclaration("1.0", "utf-8", "yes");
    if (m.tree.setText(m.pathOf(Impl::Path::envelope).c_str(), nullptr) != 0 ||
        (hasHeader && m.tree.setText(m.pathOf(Impl::Path::header).c_str(), nullptr) != 0) ||
        m.tree.setText(m.pathOf(Impl::Path::body).c_str(), nullptr) != 0) {
        m.record(kSkeletonFailed);
        return;
    }
    declare(m, table);
    m.record(m.tree.registerNamespaces(table));
}

CSOAPMessage::CSOAPMessage(const char* text) : CSOAPMessage() {
    // Both envelope namespaces are known also to a message that a call fills later, so that its Fault and its
    // version are read like those of any other reply.
    impl_->tree.registerNamespaces(soap11Namespaces());
    impl_->tree.registerNamespaces(soap12Namespaces());
    if (!text) {
        impl_->record(kNullText);
        return;
    }
    impl_->state = Impl::received;
    parse(text);
}

CSOAPMessage::~CSOAPMessage() = default;

int CSOAPMessage::setNamespaces(const NamespaceTable& table) {
    Impl& m = *impl_;
    if (const int result = m.record(m.tree.registerNamespaces(table)))
        return result;
    if (m.state != Impl::received) {
        fillRoles(m, table);
        declare(m, table);
    }
    return m.lastResult;
}

int CSOAPMessage::addNamespace(const char* prefix, const char* uri) {
    Impl& m = *impl_;
    const NamespaceTable pair{{prefix ? prefix : "", uri ? uri : ""}};
    if (const int result = m.record(m.tree.registerNamespaces(pair)))
        return result;
    if (m.state != Impl::received)
        declare(m, pair);
    return m.lastResult;
}

bool CSOAPMessage::selectPart(unsigned part) {
    Impl& m = *impl_;
    std::string path;
    switch (part) {
        case kPartEnvelope:
        case kPartHeader:
        case kPartBody:
            path = m.pathOf(static_cast<Impl::Path>(part));
            break;
        case kPartBodyChild: {
            const std::string body = m.pathOf(Impl::Path::body);
            m.partPath = body;
            const char* name = m.tree.childName(body.c_str(), 1);
            if (!name) {
                m.record(kNoBodyChild);
                return false;
            }
            path = body + "/" + name;
            m.record(0);
            break;
        }
        case kPartFaultDetail:
            path = m.pathOf(Impl::Path::fault) + "/" + (m.version == "1.1" ? "s1" : "s") + ":Detail";
            if (m.tree.find(path.c_str()) != 0)
                m.tree.setText(path.c_str(), nullptr);
            break;
        default:
            m.record(kBadPart);
            return false;
    }
    m.partPath = path;
    if (const int result = m.tree.find(path.c_str())) {
        m.record(result);
        return false;
    }
    m.part = part;
    return true;
}

int CSOAPMessage::setText(const char* path, const char* text) {
    return impl_->record(impl_->tree.setText(impl_->fullPath(path).c_str(), text));
}

int CSOAPMessage::setXmlFragment(const char* path, const char* xml) {
    return impl_->record(impl_->tree.setXmlFragment(impl_->fullPath(path).c_str(), xml));
}

int CSOAPMessage::setInt(const char* path, int value) {
    return impl_->record(impl_->tree.setInt(impl_->fullPath(path).c_str(), value));
}

int CSOAPMessage::setBool(const char* path, bool value) {
    return impl_->record(impl_->tree.setBool(impl_->fullPath(path).c_str(), value));
}

int CSOAPMessage::setDouble(const char* path, double value) {
    return impl_->record(impl_->tree.setDouble(impl_->fullPath(path).c_str(), value));
}

const char* CSOAPMessage::getString(const char* pathFormat, int arg1, int arg2) {
    const std::string path = formatPath(pathFormat, arg1, arg2);
    const char* text = impl_->tree.getString(impl_->fullPath(path.c_str()).c_str());
    impl_->record(text ? 0 : kNotFound);
    return text;
}

int CSOAPMessage::getInt(const char* pathFormat, int arg1, int arg2) {
    const std::string path = formatPath(pathFormat, arg1, arg2);
    int value = 0;
    return impl_->tree.getInt(impl_->fullPath(path.c_str()).c_str(), value) == 0 ? value : 0;
}

bool CSOAPMessage::getBool(const char* pathFormat, int arg1, int arg2) {
    const std::string path = formatPath(pathFormat, arg1, arg2);
    bool value = false;
    return impl_->tree.getBool(impl_->fullPath(path.c_str()).c_str(), value) == 0 && value;
}

double CSOAPMessage::getDouble(const char* pathFormat, int arg1, int arg2) {
    const std::string path = formatPath(pathFormat, arg1, arg2);
    double value = 0.0;
    return impl_->tree.getDouble(impl_->fullPath(path.c_str()).c_str(), value) == 0 ? value : 0.0;
}

int CSOAPMessage::getText(const char* path, char* buffer, std::size_t size) {
    return impl_->record(impl_->tree.getText(impl_->fullPath(path).c_str(), buffer, size));
}

int CSOAPMessage::getCount(const char* pathFormat, int arg1, int arg2) {
    Impl& m = *impl_;
    std::string path;
    if (isRelative(pathFormat))
        path = formatPath(pathFormat, arg1, arg2);
    else if (pathFormat && std::string_view(pathFormat) == "/")
        path = m.partPath;
    else
        path = m.fullPath(pathFormat);
    return m.record(m.tree.count(path.c_str()));
}

const char* CSOAPMessage::getChildName(const char* path, int n) {
    Impl& m = *impl_;
    if (m.error == kNoEnvelope)
        return nullptr;
    if (path) {
        const std::string full = std::string_view(path) == "/" ? m.partPath : m.fullPath(path);
        return m.tree.childName(full.c_str(), n);
    }
    auto partName = [&m](int which) -> const char* {
        const auto found = m.partNames.find(which);
        return found == m.partNames.end() || found->second.empty() ? nullptr : found->second.c_str();
    };
    switch (m.part) {
        case kPartEnvelope:
            return m.tree.childName(nullptr, 0);
        case kPartHeader:
            if (!m.hasHeader) {
                m.record(kNoHeader);
                return nullptr;
            }
            return partName(1);
        case kPartBody:
            return partName(2);
        case kPartBodyChild:
            return m.tree.childNameInPlace(m.pathOf(Impl::Path::body).c_str(), n);
        default:
            return nullptr;
    }
}

const char* CSOAPMessage::getChildNameAsWritten(const char* path, int n) {
    Impl& m = *impl_;
    if (!path)
        return m.tree.childNameAsWritten(nullptr, 0);
    const std::string full = std::string_view(path) == "/" ? m.partPath : m.fullPath(path);
    return m.tree.childNameAsWritten(full.c_str(), n);
}

int CSOAPMessage::parse(const char* text) {
    Impl& m = *impl_;
    m.state = Impl::received;
    if (const int result = m.record(m.tree.parse(text)))
        return result;
    if (m.tree.find(m.pathOf(Impl::Path::body).c_str()) != 0) {
        m.tree.clearContext();
        return m.record(kNoEnvelope);
    }
    if (const char* root = m.tree.childName(nullptr, 0)) {
        const std::string_view name(root);
        if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
            const std::string prefix(name.substr(0, colon));
            if (prefix == "s")
                m.version = "1.2";
            else if (prefix == "s1")
                m.version = "1.1";
            m.roles["envelope"] = prefix + ":";
            m.partNames = {{0, std::string(name)}, {1, prefix + ":Header"}, {2, prefix + ":Body"}};
        }
    }
    m.hasHeader = m.tree.count(m.pathOf(Impl::Path::header).c_str()) == 1;
    m.tree.clearContext();
    return m.record(0);
}

int CSOAPMessage::serialize(std::string& out) { return impl_->record(impl_->tree.print(out, true)); }

void CSOAPMessage::dump() const { impl_->tree.dump(); }

int CSOAPMessage::getError() const { return impl_->error; }

int CSOAPMessage::getLastResult() const { return impl_->lastResult; }

int CSOAPMessage::clearError() {
    impl_->error = 0;
    impl_->lastResult = 0;
    return 0;
}

const std::string& CSOAPMessage::getVersion() const { return impl_->version; }

std::unique_ptr<CSOAPMessage> CSOAPMessage::copyWithoutHeader() {
    const Impl& m = *impl_;
    const std::string header = m.pathOf(Impl::Path::header);
    if (!impl_->tree.hasChildren(header.c_str()))
        return nullptr;
    std::unique_ptr<CSOAPMessage> copy(new CSOAPMessage());
    Impl& c = *copy->impl_;
    m.tree.copyTo(c.tree);
    c.tree.remove(header.c_str());
    c.state = m.state;
    c.version = m.version;
    c.roles = m.roles;
    c.partNames = m.partNames;
    c.mtomMode = m.mtomMode;
    c.attachments = m.attachments;
    c.boundary = m.boundary;
    return copy;
}

}  // namespace Quelto::SOAPFramework
