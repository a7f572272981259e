#include "platform/http/HttpParser.h"

#include <string>

namespace Quelto::Webtrel {

CHttpParser::~CHttpParser() = default;

void CHttpParser::Reset() { m_parser.reset(); }

HttpParseStatus CHttpParser::Append(const char* data, size_t length) {
    if (data == nullptr)
        return m_parser.status();
    return m_parser.feed(std::string_view(data, length));
}

HttpParseStatus CHttpParser::AppendEnd() { return m_parser.finish(); }

const char* CHttpParser::GetReqMethod() const { return message().request ? message().method.c_str() : nullptr; }

const char* CHttpParser::GetURI() const { return message().request ? message().target.c_str() : nullptr; }

int CHttpParser::GetStatusCode() const { return message().request ? 0 : message().statusCode; }

const char* CHttpParser::GetStatusStr() const { return message().reason.c_str(); }

const char* CHttpParser::GetValue(const char* name) const {
    if (name == nullptr)
        return nullptr;
    const std::string* value = message().header(name);
    return value != nullptr ? value->c_str() : nullptr;
}

const char* CHttpParser::GetContent() const { return message().body.empty() ? nullptr : message().body.c_str(); }

size_t CHttpParser::GetContentLength() const { return message().body.size(); }

CHttpParser* CHttpParser::Clone() const { return new CHttpParser(m_parser); }

}  // namespace Quelto::Webtrel
