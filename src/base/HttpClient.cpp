#include "base/HttpClient.h"

#include <span>
#include <string>
#include <string_view>

#include "base/Log.h"
#include "base/Url.h"
#include "platform/http/Url.h"

using Quelto::Webtrel::CHttpMsgCreator;
using Quelto::Webtrel::CHttpParser;

namespace {

constexpr uint64_t kDefaultTimeoutUs = 5000000;

}  // namespace

CHttpClient::CHttpClient(const Quelto::Component::ServerInfo& server) : m_server(server) {
    m_downloader.SetAuthInfo(m_server.userName.c_str(), m_server.password.c_str());
    m_downloader.SetTimeout(kDefaultTimeoutUs);
}

CHttpClient::~CHttpClient() {
    Quelto::Bascor::CMutexGuard guard(m_mutex);
    XL_LOG(RPC::kLogInfo, ">>>>>>>called\n");
}

void CHttpClient::setTimeout(uint64_t microseconds) {
    Quelto::Bascor::CMutexGuard guard(m_mutex);
    m_downloader.SetTimeout(microseconds);
}

Quelto::Component::ServerInfo CHttpClient::getServerInfo() const {
    std::lock_guard lock(m_serverMutex);
    return m_server;
}

void CHttpClient::setSocketType(uint8_t socketType) {
    std::lock_guard lock(m_serverMutex);
    m_server.socketType = socketType;
}

int CHttpClient::downLoad(CHttpMsgCreator& request, CHttpParser*& reply) {
    Quelto::Bascor::CMutexGuard guard(m_mutex);
    request.SetValue("Host", host().c_str());
    return send(request, nullptr, reply);
}

int CHttpClient::downLoad(const char* path, CHttpParser*& reply) {
    XL_LOG(RPC::kLogInfo, ">>>>>>>called\n");
    Quelto::Bascor::CMutexGuard guard(m_mutex);
    if (path == nullptr || *path == '\0') {
        XL_LOG(RPC::kLogError, "CHttpClient::downLoad  url length == 0\n");
        return -1;
    }
    CHttpMsgCreator request;
    request.SetRequestMethod(Quelto::Webtrel::HTTP_METHOD_TYPE::get);
    request.SetURI(path);
    request.SetValue("Host", host().c_str());
    return send(request, path, reply);
}

std::string CHttpClient::host() const {
    std::lock_guard lock(m_serverMutex);
    return Quelto::Webtrel::hostAuthority(m_server.address, m_server.port);
}

int CHttpClient::send(CHttpMsgCreator& request, const char* path, CHttpParser*& reply) {
    std::string address, password;
    int port;
    {
        std::lock_guard lock(m_serverMutex);
        address = m_server.address;
        port = m_server.port;
        password = m_server.password;
    }
    size_t length = 0;
    const char* message = request.GetMsg(length);
    // Some cameras take the password in the path under a name of their own: it is hidden wherever it stands.
    const auto shown = [&] {
        const std::span<const std::string> secrets(&password, 1);
        return path != nullptr ? RPC::urlForLog(path, secrets)
                               : RPC::requestForLog(std::string_view(message, length), secrets);
    };
    if (length == 0) {
        if (path != nullptr)  // a path that the request line cannot carry
            XL_LOG(RPC::kLogError, "CHttpClient::downLoad http_downloader error %s\n", shown().c_str());
        else
            XL_LOG(RPC::kLogError, " CHttpClient::sendMsg msgCreator length  == 0\n");
        return -1;
    }
    const int result = port > 0 && port <= 65535
                           ? m_downloader.Download(address.c_str(), static_cast<uint16_t>(port), message, length)
                           : Quelto::Webtrel::CHttpDownloaderBlock::kConnectFailed;
    m_lastTimedOut = result == Quelto::Webtrel::CHttpDownloaderBlock::kTimedOut;
    if (result < 0) {
        XL_LOG(RPC::kLogError, "CHttpClient::downLoad http_downloader error %s\n", shown().c_str());
        return -1;
    }
    reply = m_downloader.GetResult()->Clone();
    return 0;
}
