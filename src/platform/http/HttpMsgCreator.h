// The HTTP message library's request builder: a method, a target, headers and a body, written as one request.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/http/HttpMessageParser.h"
#include "xenolink/Export.h"

namespace Quelto::Webtrel {

enum class HTTP_METHOD_TYPE : int { post = 0, get = 1 };

class XL_PLATFORM_API CHttpMsgCreator {
public:
    CHttpMsgCreator() = default;
    CHttpMsgCreator(const CHttpMsgCreator&) = delete;
    CHttpMsgCreator& operator=(const CHttpMsgCreator&) = delete;
    virtual ~CHttpMsgCreator();

    // Back to an empty GET.
    void Reset();
    bool SetRequestMethod(HTTP_METHOD_TYPE method);
    // The request target, sent as it stands; a length of 0 takes the whole zero-terminated text. A target
    // with blanks or control characters would break the request line and is refused, leaving none.
    bool SetURI(const char* uri, size_t length = 0);
    // Sets a header, replacing one of the same name in any letter case. Names that are not tokens, and values
    // with line ends or other control characters, are refused. Content-Length is written from the body.
    bool SetValue(const char* name, const char* value);
    // The body, binary-safe.
    bool SetContent(const char* data, size_t length);

    // The whole request, and its length; empty while it has no target. Valid until the next change.
    const char* GetMsg(size_t& length);

private:
    HTTP_METHOD_TYPE m_method = HTTP_METHOD_TYPE::get;
    std::string m_uri;
    std::vector<HttpHeader> m_headers;
    std::string m_content;
    std::string m_message;
};

}  // namespace Quelto::Webtrel
