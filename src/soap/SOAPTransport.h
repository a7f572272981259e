// One SOAP exchange over HTTP/1.1: the request, plain or as an MTOM package, POSTed to a device's service
// address, and the reply's body parsed into a message.
#pragma once

#include "soap/HttpPoster.h"
#include "soap/SOAPMessage.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Quelto::SOAPFramework {

class ISOAPTransport {
public:
    virtual ~ISOAPTransport() = default;
    virtual int setTimeout(int ms) = 0;
    virtual int setConnectTimeout(int ms) = 0;
    virtual int setSendTimeout(int ms) = 0;
    virtual int setRecvTimeout(int ms) = 0;
    virtual int setKeepAlive(bool, int) { return -1; }
    virtual bool getKeepAlive() const { return false; }
    virtual int setMode(int) { return -1; }
    virtual int getSocket() const { return -1; }
    virtual int setProperty(const char*, const char*) { return -1; }
    virtual int getReplyHead(char*, unsigned) { return 0; }
    // Bytes sent, or -1.
    virtual int send(CSOAPMessage* request) = 0;
    // 0 when the reply was read (and its body, if any, parsed into the response), or -1.
    virtual int receive(CSOAPMessage* response) = 0;
    // The HTTP status of the reply received; 0 before one.
    virtual int replyStatus() const { return 0; }
    // True when the last exchange ran out of time before the reply's head came: the device took the request
    // and said nothing.
    virtual bool waitedInVain() const { return false; }
    // The retry that followed the last exchange got no answer either: waitedInVain holds for the exchange.
    virtual void noteRetryWaitedInVain() {}
    // A fresh transport to the same endpoint, for sending the request once more; null when there is none.
    virtual std::unique_ptr<ISOAPTransport> retryTransport() const { return nullptr; }
};

class CSOAPTransport final : public ISOAPTransport {
public:
    // url: "http://", a dotted IPv4 address, an optional ":" and port, and the path.
    explicit CSOAPTransport(const char* url, std::shared_ptr<IHttpPoster> poster = defaultHttpPoster());

    int setTimeout(int ms) override;
    int setConnectTimeout(int ms) override;
    int setSendTimeout(int ms) override;
    int setRecvTimeout(int ms) override;
    int setKeepAlive(bool on, int value) override;
    bool getKeepAlive() const override { return keepAlive_; }
    int setMode(int mode) override;
    // Sets a request head field before the send; a value that would break its header line is refused (-1).
    int setProperty(const char* name, const char* value) override;
    int getReplyHead(char* buffer, unsigned size) override;
    int send(CSOAPMessage* request) override;
    int receive(CSOAPMessage* response) override;
    int replyStatus() const override;
    bool waitedInVain() const override;
    void noteRetryWaitedInVain() override { retryWaitedInVain_ = true; }
    std::unique_ptr<ISOAPTransport> retryTransport() const override;

    // A head field: the request's ("Host", "Uri", "Method", ...) or, after the receive, the reply's ("Status",
    // "Status-Text", "Http-Version", "Connection", "Content-Length"). 0 also when absent (buffer untouched);
    // -1 for null arguments or a value that does not fit.
    int getProperty(const char* name, char* buffer, unsigned* size) const;
    std::string property(const std::string& name) const;

private:
    std::string endpoint_;
    std::shared_ptr<IHttpPoster> poster_;
    HttpPostTimeouts timeouts_;
    HttpPostTimeouts configured_;  // as the caller set them, for a retry
    std::map<std::string, std::string> fields_;
    std::map<std::string, std::string> callerFields_;
    std::string head_;
    bool keepAlive_ = false;
    int keepAliveValue_ = 0;
    bool retryWaitedInVain_ = false;  // since the last send
    int mode_ = 2;
    std::optional<HttpPostReply> reply_;
};

}  // namespace Quelto::SOAPFramework
