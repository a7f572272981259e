// The per-device HTTP client that the brand adapters share: it sends the requests that they build with the HTTP
// message library to the device, one at a time, and hands each caller its own copy of the reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/http/HttpDownloaderBlock.h"
#include "platform/http/HttpMsgCreator.h"
#include "platform/http/HttpParser.h"
#include "xenolink/Mutex.h"
#include "xenolink/ServerInfo.h"

class CHttpClient {
public:
    // The downloader signs in with the record's user name and password; 5 s for each request.
    explicit CHttpClient(const Quelto::Component::ServerInfo& server);
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;
    ~CHttpClient();

    // For every later request of every user of this client, in microseconds.
    void setTimeout(uint64_t microseconds);

    // A copy of the device's record. Brands correct its transport byte for all of the device's users, from
    // their own threads, so it is read and written under a lock: here and with setSocketType.
    Quelto::Component::ServerInfo getServerInfo() const;
    void setSocketType(uint8_t socketType);

    // Sends the caller's request to the device, with a Host header that names it: web servers that cameras
    // embed answer 400 to any other. A reply of any status gives
    // 0 and a new parser in `reply`, which the caller deletes; -1 leaves `reply` as it was.
    int downLoad(Quelto::Webtrel::CHttpMsgCreator& request, Quelto::Webtrel::CHttpParser*& reply);
    // A GET of the path ("/snapshot.jpg") on the device's address and port.
    int downLoad(const char* path, Quelto::Webtrel::CHttpParser*& reply);
    // Whether the last request ran out of time without the device's whole answer: a camera that takes the
    // connection and then hangs.
    bool lastRequestTimedOut() const { return m_lastTimedOut.load(); }

private:
    std::string host() const;  // the device's address, and its port unless that is 80
    int send(Quelto::Webtrel::CHttpMsgCreator& request, const char* what, Quelto::Webtrel::CHttpParser*& reply);

    mutable std::mutex m_serverMutex;  // guards m_server, which brands change
    Quelto::Component::ServerInfo m_server;
    Quelto::Bascor::CMutex m_mutex;  // held for the whole of each request
    Quelto::Webtrel::CHttpDownloaderBlock m_downloader;
    std::atomic<bool> m_lastTimedOut{false};
};
