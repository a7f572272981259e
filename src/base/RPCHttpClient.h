// The library's own small HTTP/1.1 client: one request per connection to one device, with one retry after a 401
// carrying Basic or Digest credentials. The ONVIF upgrader, PSIA, discovery and a few brands use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/http/HttpMessageParser.h"
#include "platform/net/TcpConnection.h"
#include "xenolink/Mutex.h"
#include "xenolink/Packet.h"
#include "xenolink/ServerInfo.h"

namespace RPC {

// The head of the last reply. The texts keep the blank that follows their header's colon, as callers have
// always read them.
struct HttpHeadInfo {
    int32_t httpVersion = 0;  // 0 for HTTP/1.0, 1 for HTTP/1.1
    int32_t httpRspCode = 0;  // 0 until a reply was read; 500 when receiving failed
    std::string statusText;   // a "Status:" header's value, else the reason phrase
    std::string contentType;
    int64_t contentLength = 0;  // the length of the body as received
    std::string connection;
    std::string authenticate;  // the schemes offered by the WWW-Authenticate headers: "Basic Digest "
    std::string setCookie;
};

class CRPCHttpClient {
public:
    enum Method : int { kPost = 0, kGet = 1, kPut = 2, kDelete = 3 };

    // A client for the record's address and port, signing in with its user name and password.
    explicit CRPCHttpClient(Quelto::Component::ServerInfo server);
    // A client for "http://address[:port]/path", signing in with the default HTTP user of the settings.
    explicit CRPCHttpClient(const char* url);
    CRPCHttpClient(const CRPCHttpClient&) = delete;
    CRPCHttpClient& operator=(const CRPCHttpClient&) = delete;
    ~CRPCHttpClient();

    // The wait for each part of the reply, in milliseconds; 5000 until set.
    bool setTimeout(int64_t milliseconds);
    bool setHttpMethod(int method);
    bool setHttpVersion(int version);  // 1 writes HTTP/1.1, 0 HTTP/1.0
    // A length of 0 takes the whole text. More than 63 characters, or a line end, are refused and leave none.
    bool setContentType(const char* text, size_t length = 0);
    // The request target, sent unchanged; a length of 0 takes the whole text. More than 255 characters, blanks
    // and control characters are refused, and leave no target, so that the next request fails.
    bool setRequestUri(const char* uri, size_t length = 0);
    // The length that the streamed form of sendRequest announces.
    bool setContentLength(int64_t length);
    // The body: the text, up to its zero byte or `length`.
    bool setContent(const char* text, int64_t length);
    // Header lines written after the Connection line, each with its own CR LF (a login cookie).
    bool setExtraHead(std::string head);

    bool reset();
    bool close();

    // Connects, sends head and body, and receives the reply. False only when connecting or sending fails; the
    // reply's outcome is in httpRspCode.
    bool sendRequest();
    // The streamed form for uploads: the first call connects and sends the head, announcing setContentLength;
    // each call sends its data as the next part of the body. The caller then calls handleHttpRsp.
    bool sendRequest(const void* data, size_t length);
    // Receives the reply; after a 401, sends the request once more with credentials and receives that reply.
    // The number that the upgrader passes changes nothing: every wait is the time-out.
    bool handleHttpRsp(int ignored = 0);
    // Copies the reply head and, when the reply had a body, the body followed by one zero byte.
    bool getResponse(HttpHeadInfo& head, Quelto::Memory::CPacket& body);

private:
    bool connectHttpSrv();
    bool packetHttpHead(std::string& head, int64_t contentLength);
    bool setDoAuthentication(std::string& line);
    bool sendHttpMsg();
    bool sendData(const void* data, size_t length);
    bool recvHttpMsg();
    bool parseHttpHead(const Quelto::Webtrel::HttpMessage& reply);
    Quelto::Tramnet::Deadline deadline() const;

    Quelto::Bascor::CMutex m_mutex;
    Quelto::Tramnet::CTcpConnection m_connection;
    Quelto::Component::ServerInfo m_server;
    std::string m_extraHead;
    int64_t m_timeoutMs = 5000;
    std::string m_body;
    std::string m_replyBody;
    int m_method = kGet;
    int m_version = 1;
    std::string m_requestUri;
    std::string m_contentType;
    int64_t m_contentLength = 0;
    HttpHeadInfo m_headInfo;
    std::string m_digestChallenge;    // of the last 401 reply
    std::vector<uint8_t> m_streamed;  // the body of the streamed form, kept for the retry
    bool m_headSent = false;
    bool m_authenticate = false;
};

}  // namespace RPC
