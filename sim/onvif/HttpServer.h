// A small HTTP/1.1 server of the simulated device's own: one thread per connection, keep-alive or close as the
// client asks, and replies sent exactly as a misbehaving camera would send them (late, chunked, in tiny
// pieces, cut off or never).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Misbehaviour.h"

namespace xlsim {

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // with any chunked transfer coding removed
    std::string raw;   // every byte of the request as it arrived

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
    std::string path() const;                                        // the target without its query
};

struct HttpReply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Misbehaviour delivery;  // only its delivery members (delay, silent, chunkSize, writeSize, cutAfter) apply
};

class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens on an IPv4 address; port 0 takes a free one. False when that fails.
    bool start(const std::string& address, std::uint16_t port);
    void stop();
    std::uint16_t port() const { return port_; }

private:
    struct Connection {
        std::mutex mutex;
        int fd = -1;
        bool done = false;
        std::thread thread;
    };

    void acceptLoop();
    void serve(Connection& connection);
    void reap(bool all);

    Handler handler_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptThread_;
    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

// One blocking POST, for pushing notifications to a subscriber: "http://a.b.c.d[:port]/path" only, sent from
// `from` (a dotted address of this machine; empty lets the system choose), as a camera posts from its own
// address. Answers the reply's status, or nothing when the exchange failed within `timeout`.
std::optional<int> httpPost(const std::string& url, std::string_view contentType, std::string_view body,
                            std::chrono::milliseconds timeout, const std::string& from = {});

}  // namespace xlsim
