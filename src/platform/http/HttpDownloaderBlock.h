// The HTTP message library's blocking requester: sends one request to a device and hands back its parsed reply,
// answering a 401 once with Basic or Digest credentials.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/HttpParser.h"
#include "xenolink/Export.h"

namespace Quelto::Webtrel {

class XL_PLATFORM_API CHttpDownloaderBlock {
public:
    // Results of Download: 0, or one of these.
    enum Error : int {
        kBadRequest = -1,     // no message, a URL that does not parse, a target with blanks
        kConnectFailed = -2,  // refused, unreachable, or not a dotted IPv4 address
        kSendFailed = -3,
        kReceiveFailed = -4,  // the device closed or broke the connection before a whole reply came
        kBadReply = -5,       // not HTTP, or framed wrongly
        kTimedOut = -6,
    };

    CHttpDownloaderBlock() = default;
    CHttpDownloaderBlock(const CHttpDownloaderBlock&) = delete;
    CHttpDownloaderBlock& operator=(const CHttpDownloaderBlock&) = delete;
    virtual ~CHttpDownloaderBlock();

    // The credentials for a device that asks; with no user name, a URL's user information serves.
    void SetAuthInfo(const char* user, const char* password);
    // For the whole of one Download, both exchanges of a 401 included. 5 s until set.
    void SetTimeout(uint64_t microseconds);

    // Sends a prepared request, byte for byte, to a dotted IPv4 address. A reply of any status is a success, a
    // final 401 too; the reply is then GetResult().
    int Download(const char* ipv4, uint16_t port, const char* message, size_t length);
    // A GET of an "http://" URL.
    int Download(const char* url);

    // The last reply; valid until the next Download.
    const CHttpParser* GetResult() const { return &m_result; }

private:
    int run(const std::string& ipv4, uint16_t port, const std::string& request, const std::string& user,
            const std::string& password);

    std::string m_user;
    std::string m_password;
    std::chrono::microseconds m_timeout = std::chrono::seconds(5);
    CHttpParser m_result;
};

}  // namespace Quelto::Webtrel
