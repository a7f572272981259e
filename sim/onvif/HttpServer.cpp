/*
 * Runs a small IPv4 HTTP/1.x server whose replies can be deliberately delayed, withheld, cut short
 * or sent in pieces, and also provides a one-shot POST client. An accept thread starts a thread
 * for a connection, which reads a request, passes it to the handler, encodes the reply and sends
 * it, looping while the connection is kept alive. The server's threads share an eventfd that is
 * written once on stop and not read, so it stays readable and wakes whichever of them poll it.
 * Stopping therefore joins the accept thread first, then the connection threads, and closes the
 * eventfd last.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "SimCommon.h"
#include "Xml.h"

namespace xlsim {

namespace {

// Limits what a peer can make the server buffer; exceeding them gives tooLarge, answered with 413,
// except in a chunked trailer, where it counts as bad.
constexpr std::size_t kMaxHead = std::size_t{64} * 1024;
constexpr std::size_t kMaxBody = std::size_t{256} * 1024 * 1024;
constexpr std::size_t kMaxConnections = 128;
constexpr auto kIdleTimeout = std::chrono::seconds(60);

// ASCII header names and tokens compare without regard to case. The casts matter because passing a
// negative char to tolower is undefined.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

enum class Wait { ready, timeout, stopped, error };

// Waits until `fd` is ready for `events` or the server stops. A signal does not cut the wait short: a host
// process, or a fuzzer's timers, may deliver signals to any thread.
Wait waitFor(int fd, short events, int stopFd, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    // The deadline is fixed once, so repeated signals shorten the remaining wait instead of
    // restarting it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int n;
    while ((n = ::poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
        // Rounds up so a remainder of 0.4 ms becomes 1 rather than 0, and clamps at zero because
        // poll treats a negative timeout as infinite.
        timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                           std::chrono::milliseconds::zero());
    }
    if (n < 0)
        return Wait::error;
    // Stop is tested before readiness, so a connection with constant traffic still notices the
    // shutdown.
    if (fds[1].revents & POLLIN)
        return Wait::stopped;
    // Hang-up and error bits count as ready too; the following recv or send then reports the
    // actual condition.
    if (fd >= 0 && fds[0].revents)
        return Wait::ready;
    return Wait::timeout;
}

// Sleeps, waking early when the server stops; false when it did.
bool pause(int stopFd, std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        pollfd fd{stopFd, POLLIN, 0};
        // An interrupted or expired poll goes round again, and the recomputed remainder decides
        // whether the time is really up.
        const int n = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (n > 0)
            return false;
    }
}

// Sends all of data in pieces of the given size, where 0 means in one go. With 10 bytes and a
// piece of 4 the writes carry 4, 4 and 2 bytes. The 10 second limit applies to each wait for
// buffer space, not to the whole transfer. False means the data may have gone out only in part, so
// the connection can't be reused.
bool sendAll(int fd, std::string_view data, std::size_t piece, int stopFd) {
    const bool split = piece > 0;
    if (piece == 0)
        piece = data.size();
    while (!data.empty()) {
        const std::size_t n = std::min(piece, data.size());
        std::size_t sent = 0;
        while (sent < n) {
            if (waitFor(fd, POLLOUT, stopFd, std::chrono::seconds(10)) != Wait::ready)
                return false;
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
            // that would end the process.
            const ssize_t r = ::send(fd, data.data() + sent, n - sent, MSG_NOSIGNAL);
            if (r < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return false;
            }
            sent += static_cast<std::size_t>(r);
        }
        data.remove_prefix(n);
        // A short pause keeps the pieces in separate segments, so the client really sees them apart.
        if (split && !data.empty() && !pause(stopFd, std::chrono::milliseconds(1)))
            return false;
    }
    return true;
}

// Only bad and tooLarge earn an error reply in serve(); closed and stopped end the connection
// quietly.
enum class ReadResult { ok, closed, bad, tooLarge, stopped };

// Reads one request from the connection, keeping whatever follows it in `pending` for the next one.
ReadResult readRequest(int fd, int stopFd, std::string& pending, HttpRequest& request) {
    auto fill = [&]() -> ReadResult {
        // An idle timeout is reported as stopped too, so a quiet keep-alive connection is dropped
        // without a reply.
        if (waitFor(fd, POLLIN, stopFd, kIdleTimeout) != Wait::ready)
            return ReadResult::stopped;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return ReadResult::closed;
        pending.append(buffer, static_cast<std::size_t>(n));
        return ReadResult::ok;
    };

    std::size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        if (pending.size() > kMaxHead)
            return ReadResult::tooLarge;
        // A peer that closes between requests is a normal end, but closing with half a head in
        // pending makes the request bad.
        if (auto r = fill(); r != ReadResult::ok)
            return pending.empty() || r == ReadResult::stopped ? r : ReadResult::bad;
    }
    const std::string head = pending.substr(0, headEnd);
    std::size_t pos = 0;
    auto nextLine = [&]() {
        const auto eol = head.find("\r\n", pos);
        std::string line = head.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? head.size() : eol + 2;
        return line;
    };
    const std::string requestLine = nextLine();
    // The target lies between the first and the last space: "GET /a HTTP/1.1" has them at 3 and 6,
    // giving "/a". With a single space both searches find the same position and the line is
    // rejected.
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1)
        return ReadResult::bad;
    request = {};
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = requestLine.substr(sp2 + 1);
    if (request.version.rfind("HTTP/", 0) != 0)
        return ReadResult::bad;
    while (pos < head.size()) {
        const std::string line = nextLine();
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            return ReadResult::bad;
        request.headers.emplace_back(std::string(trim(std::string_view(line).substr(0, colon))),
                                     std::string(trim(std::string_view(line).substr(colon + 1))));
    }

    // Counts the bytes of pending that belong to this request, starting just past the blank line
    // that ends the head.
    std::size_t consumed = headEnd + 4;
    const auto te = request.header("Transfer-Encoding");
    // Chunked coding is tested first, so a Content-Length sent alongside it is ignored.
    if (te && iequals(trim(*te), "chunked")) {
        for (;;) {
            std::size_t eol;
            while ((eol = pending.find("\r\n", consumed)) == std::string::npos) {
                if (pending.size() - consumed > 1024)
                    return ReadResult::bad;
                if (fill() != ReadResult::ok)
                    return ReadResult::bad;
            }
            const std::string sizeLine = pending.substr(consumed, eol - consumed);
            char* end = nullptr;
            // Parsing stops at the first character that isn't a hex digit, so a chunk extension
            // after ";" is skipped.
            const unsigned long long size = std::strtoull(sizeLine.c_str(), &end, 16);
            if (end == sizeLine.c_str())
                return ReadResult::bad;
            if (request.body.size() + size > kMaxBody)
                return ReadResult::tooLarge;
            const std::size_t dataStart = eol + 2;
            if (size == 0) {
                // The trailer section, usually empty, ends with an empty line.
                for (;;) {
                    // The immediate blank line must be tested before the search below. Otherwise
                    // that search could run on into a pipelined request and swallow its head as
                    // trailers.
                    if (pending.size() >= dataStart + 2 && pending.compare(dataStart, 2, "\r\n") == 0) {
                        consumed = dataStart + 2;
                        break;
                    }
                    if (const auto blank = pending.find("\r\n\r\n", dataStart); blank != std::string::npos) {
                        consumed = blank + 4;
                        break;
                    }
                    if (pending.size() - dataStart > kMaxHead || fill() != ReadResult::ok)
                        return ReadResult::bad;
                }
                break;
            }
            // The extra 2 is the line break after the chunk data. For "5\r\nhello\r\n" starting at
            // 100, eol is 101, the data starts at 103 and the next chunk at 110.
            while (pending.size() < dataStart + size + 2)
                if (fill() != ReadResult::ok)
                    return ReadResult::bad;
            request.body.append(pending, dataStart, size);
            consumed = dataStart + size + 2;
        }
    } else if (const auto cl = request.header("Content-Length")) {
        const auto length = parseInteger(*cl);
        if (!length || *length < 0)
            return ReadResult::bad;
        if (static_cast<unsigned long long>(*length) > kMaxBody)
            return ReadResult::tooLarge;
        while (pending.size() < consumed + static_cast<std::size_t>(*length))
            if (fill() != ReadResult::ok)
                return ReadResult::bad;
        request.body = pending.substr(consumed, static_cast<std::size_t>(*length));
        consumed += static_cast<std::size_t>(*length);
    }
    // raw keeps the bytes as received, chunk framing included, while body holds the decoded
    // content. Erasing only the consumed part leaves a pipelined request for the next call.
    request.raw = pending.substr(0, consumed);
    pending.erase(0, consumed);
    return ReadResult::ok;
}

// Builds the complete wire form of a reply. headLength receives the offset where the body starts,
// which serve() needs to cut a reply at a chosen number of bytes after the head.
std::string encode(const HttpReply& reply, bool close, std::size_t& headLength) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + httpReason(reply.status) + "\r\n";
    out += "Server: xenolink-sim-onvif\r\n";
    if (!reply.contentType.empty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out.append(name).append(": ").append(value).append("\r\n");
    const std::size_t chunk = reply.delivery.chunkSize;
    if (chunk > 0)
        out += "Transfer-Encoding: chunked\r\n";
    else
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    headLength = out.size();
    if (chunk == 0)
        return out + reply.body;
    char size[32];
    // A 10 byte body with a chunk size of 4 becomes chunks of 4, 4 and 2, with sizes in hex. An
    // empty body skips the loop and yields just the terminating zero chunk.
    for (std::size_t at = 0; at < reply.body.size(); at += chunk) {
        const std::size_t n = std::min(chunk, reply.body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size;
        out.append(reply.body, at, n);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace

// Returns the first match when a header is repeated.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name))
            return value;
    return std::nullopt;
}

// Without a "?" find gives npos and substr keeps the whole target; "/a?b=1" gives "/a".
std::string HttpRequest::path() const { return target.substr(0, target.find('?')); }

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}

HttpServer::~HttpServer() { stop(); }

// Returns false if already running, if address isn't a numeric IPv4 address, or if a socket step
// fails. listenFd_ doubles as the running flag and is set only once everything needed is open, so
// a failed start can be tried again.
bool HttpServer::start(const std::string& address, std::uint16_t port) {
    if (listenFd_ >= 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return false;
    }
    // Reads the bound address back because port 0 lets the kernel pick a free port, which port_
    // must then report.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

// Does nothing when the server isn't running, so the destructor can call it after an explicit
// stop. It waits for handlers in progress to return, so it must not be called from within a
// handler.
void HttpServer::stop() {
    if (listenFd_ < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
    // Once the accept thread has ended no connection can be added, so the pass over connections_
    // below sees them all.
    acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    {
        // The list lock is taken before a connection's own lock, as in reap(); serve() takes only
        // the latter, so the order can't be reversed.
        std::lock_guard lock(connectionsMutex_);
        for (auto& c : connections_) {
            // Holding the lock keeps serve() from closing the descriptor meanwhile, so the
            // shutdown can't hit a number the kernel has already reused. It releases threads
            // blocked in recv or send, which the eventfd doesn't reach.
            std::lock_guard guard(c->mutex);
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
        }
    }
    reap(true);
    ::close(stopFd_);
    stopFd_ = -1;
}

// Joins and frees connections: the finished ones, or every one when all is set. They are moved out
// of the list under the lock and joined after its release, so connectionsMutex_ isn't held while
// waiting for a thread.
void HttpServer::reap(bool all) {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            bool done;
            {
                std::lock_guard guard((*it)->mutex);
                done = (*it)->done;
            }
            if (all || done) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished)
        c->thread.join();
}

void HttpServer::acceptLoop() {
    for (;;) {
        // The one second timeout gives reap() a regular turn, so finished threads are joined even
        // when no new client arrives.
        const Wait w = waitFor(listenFd_, POLLIN, stopFd_, std::chrono::seconds(1));
        if (w == Wait::stopped)
            return;
        reap(false);
        if (w != Wait::ready)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(connectionsMutex_);
        // Over the limit, the new client is closed at once without an HTTP reply.
        if (connections_.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // The pointer stays valid while the thread runs: the list owns the object on the heap, and
        // reap() frees it only after the join.
        Connection* raw = c.get();
        connections_.push_back(std::move(c));
        raw->thread = std::thread([this, raw] { serve(*raw); });
    }
}

// Body of a connection thread. The handler is called from here, so it may run on several threads
// at once and must cope with that.
void HttpServer::serve(Connection& connection) {
    const int fd = connection.fd;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Lives outside the loop because one recv may deliver the end of one request along with the
    // start of the next.
    std::string pending;
    for (;;) {
        HttpRequest request;
        const ReadResult r = readRequest(fd, stopFd_, pending, request);
        if (r == ReadResult::tooLarge || r == ReadResult::bad) {
            HttpReply reply{r == ReadResult::bad ? 400 : 413, "text/plain", "malformed request\n", {}, {}};
            std::size_t headLength;
            sendAll(fd, encode(reply, true, headLength), 0, stopFd_);
        }
        if (r != ReadResult::ok)
            break;

        const HttpReply reply = handler_(request);
        const Misbehaviour& how = reply.delivery;
        // A stop during the delay drops the reply altogether.
        if (how.delay.count() > 0 && !pause(stopFd_, how.delay))
            break;
        if (how.silent) {
            // Swallow whatever else comes until the client gives up.
            char sink[4096];
            while (waitFor(fd, POLLIN, stopFd_, kIdleTimeout) == Wait::ready && ::recv(fd, sink, sizeof sink, 0) > 0) {
            }
            break;
        }
        // HTTP/1.0 closes unless the client asks for keep-alive; other versions stay open unless
        // it asks for close.
        const auto connectionHeader = request.header("Connection");
        bool close = request.version == "HTTP/1.0" ? !(connectionHeader && iequals(*connectionHeader, "keep-alive"))
                                                   : (connectionHeader && iequals(*connectionHeader, "close"));
        // A truncated reply leaves the client short of the announced length, so the connection
        // can't carry another one.
        if (how.cutAfter)
            close = true;
        std::size_t headLength = 0;
        std::string bytes = encode(reply, close, headLength);
        // The cut counts from the end of the head and includes chunk framing: a 120 byte head with
        // cutAfter 10 sends at most 130 bytes. Content-Length still announces the full body.
        if (how.cutAfter)
            bytes.resize(std::min(bytes.size(), headLength + *how.cutAfter));
        if (!sendAll(fd, bytes, how.writeSize, stopFd_) || close)
            break;
    }
    // Closing and marking the descriptor as -1 happen under the lock stop() uses, so it sees
    // either an open descriptor or none. Setting done lets reap() collect this thread.
    std::lock_guard guard(connection.mutex);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    connection.fd = -1;
    connection.done = true;
}

std::optional<int> httpPost(const std::string& url, std::string_view contentType, std::string_view body,
                            std::chrono::milliseconds timeout, const std::string& from) {
    constexpr std::string_view scheme = "http://";
    if (url.rfind(scheme, 0) != 0)
        return std::nullopt;
    const std::string rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string host = authority;
    int port = 80;
    if (const auto colon = authority.find(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        const auto p = parseInteger(authority.substr(colon + 1));
        if (!p || *p <= 0 || *p > 65535)
            return std::nullopt;
        port = static_cast<int>(*p);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1)
        return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::nullopt;
    // Closes the socket on each of the return paths below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (!from.empty()) {
        // The port stays 0, so the kernel still picks a free source port.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return std::nullopt;
    }
    // One deadline covers connecting, sending and receiving together, so a slow step leaves less
    // time for the next.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        return std::max<long long>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    };
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS)
            return std::nullopt;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left())) != 1)
            return std::nullopt;
        // Writability only says that the connection attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0)
            return std::nullopt;
    }
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + authority +
                          "\r\nContent-Type: " + std::string(contentType) +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    request += body;
    std::string_view out = request;
    while (!out.empty()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left())) != 1)
            return std::nullopt;
        const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return std::nullopt;
        }
        out.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string reply;
    // Only the status line is needed, so reading stops at the first line break and the rest of the
    // reply is left unread.
    while (reply.find("\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left())) != 1)
            return std::nullopt;
        char buffer[1024];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::nullopt;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    // The version numbers are matched but not stored or counted, so a result of 1 means the status
    // was read: "HTTP/1.1 200 OK" gives 200.
    if (std::sscanf(reply.c_str(), "HTTP/%*d.%*d %d", &status) != 1)
        return std::nullopt;
    return status;
}

}  // namespace xlsim
