#include "platform/http/HttpMsgCreator.h"

#include <cstring>
#include <string_view>

#include "platform/http/HttpSyntax.h"
#include "platform/runtime/Ascii.h"

namespace Quelto::Webtrel {

CHttpMsgCreator::~CHttpMsgCreator() = default;

void CHttpMsgCreator::Reset() {
    m_method = HTTP_METHOD_TYPE::get;
    m_uri.clear();
    m_headers.clear();
    m_content.clear();
    m_message.clear();
}

bool CHttpMsgCreator::SetRequestMethod(HTTP_METHOD_TYPE method) {
    if (method != HTTP_METHOD_TYPE::get && method != HTTP_METHOD_TYPE::post)
        return false;
    m_method = method;
    return true;
}

bool CHttpMsgCreator::SetURI(const char* uri, size_t length) {
    m_uri.clear();
    if (uri == nullptr)
        return false;
    const std::string_view text(uri, length == 0 ? std::strlen(uri) : length);
    if (text.empty() || !fitsRequestTarget(text))
        return false;
    m_uri = text;
    return true;
}

bool CHttpMsgCreator::SetValue(const char* name, const char* value) {
    if (name == nullptr || value == nullptr || !isToken(name))
        return false;
    const std::string_view text(value);
    if (!fitsHeaderValue(text))
        return false;
    for (HttpHeader& header : m_headers) {
        if (Utils::equalsNoCase(header.name, name)) {
            header.value = text;
            return true;
        }
    }
    m_headers.push_back(HttpHeader{name, std::string(text)});
    return true;
}

bool CHttpMsgCreator::SetContent(const char* data, size_t length) {
    if (data == nullptr && length != 0)
        return false;
    m_content.assign(data != nullptr ? data : "", length);
    return true;
}

const char* CHttpMsgCreator::GetMsg(size_t& length) {
    m_message.clear();
    if (!m_uri.empty()) {
        m_message = m_method == HTTP_METHOD_TYPE::post ? "POST " : "GET ";
        m_message += m_uri + " HTTP/1.1\r\n";
        for (const HttpHeader& header : m_headers) {
            if (!Utils::equalsNoCase(header.name, "Content-Length"))
                m_message += header.name + ": " + header.value + "\r\n";
        }
        if (!m_content.empty() || m_method == HTTP_METHOD_TYPE::post)
            m_message += "Content-Length: " + std::to_string(m_content.size()) + "\r\n";
        m_message += "\r\n";
        m_message += m_content;
    }
    length = m_message.size();
    return m_message.c_str();
}

}  // namespace Quelto::Webtrel
