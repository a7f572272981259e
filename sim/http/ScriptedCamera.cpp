#include "ScriptedCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "SimCommon.h"

namespace xlsim {

namespace {

// poll() that a signal does not cut short: a host process, or a fuzzer's timers, may deliver signals to any thread.
int pollSteadily(pollfd* fds, nfds_t count, int timeoutMs) {
    int ready;
    while ((ready = ::poll(fds, count, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready;
}

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequest = 1 << 20;

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// The request line and headers of `head` (up to its empty line, or all of a bare request).
ScriptedRequest parseHead(std::string_view head) {
    ScriptedRequest request;
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    request.method = std::string(line.substr(0, first));
    if (first != std::string_view::npos) {
        const std::size_t second = line.find(' ', first + 1);
        request.target =
            std::string(line.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
        if (second != std::string_view::npos)
            request.version = std::string(line.substr(second + 1));
    }
    std::size_t pos = lineEnd;
    while (pos != std::string_view::npos && pos + 2 < head.size()) {
        const std::size_t begin = pos + 2;
        const std::size_t end = head.find("\r\n", begin);
        const std::string_view header = head.substr(begin, end == std::string_view::npos ? end : end - begin);
        if (header.empty())
            break;
        const std::size_t colon = header.find(':');
        if (colon != std::string_view::npos)
            request.headers.emplace_back(std::string(header.substr(0, colon)), trim(header.substr(colon + 1)));
        pos = end;
    }
    return request;
}

}  // namespace

std::string ScriptedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    return {};
}

std::string ScriptedRequest::path() const { return target.substr(0, target.find('?')); }

ScriptedReply ScriptedReply::text(std::string body, int status) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

ScriptedReply ScriptedReply::rawBytes(std::string bytes, bool hold) {
    ScriptedReply reply;
    reply.raw = std::move(bytes);
    reply.hold = hold;
    return reply;
}

struct ScriptedCamera::Impl {
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<bool> held{false};
        std::mutex writeMutex;
    };

    int listenFd = -1;
    int stopFd = -1;
    std::uint16_t port = 0;
    std::thread acceptThread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, Handler> exact;
    std::vector<std::pair<std::string, Handler>> prefixes;  // the last set first
    Handler fallback;
    std::optional<CameraAuth> auth;
    std::vector<ScriptedRequest> recorded;
    std::list<std::unique_ptr<Connection>> connections;

    Handler handlerFor(const std::string& target) {
        std::lock_guard lock(mutex);
        if (const auto found = exact.find(target); found != exact.end())
            return found->second;
        for (const auto& [prefix, handler] : prefixes)
            if (target.compare(0, prefix.size(), prefix) == 0)
                return handler;
        return fallback;
    }

    void record(const ScriptedRequest& request) {
        std::lock_guard lock(mutex);
        recorded.push_back(request);
        changed.notify_all();
    }

    // Waits for readable bytes or the stop; false on stop, time-out or close.
    bool readMore(int fd, std::string& buffer, std::chrono::milliseconds wait) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (pollSteadily(fds, 2, static_cast<int>(wait.count())) <= 0 || (fds[1].revents & POLLIN) != 0)
            return false;
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    void serve(Connection& connection) {
        std::string buffer;
        while (true) {
            // The head, or a bare request that rests without its empty line.
            std::size_t headEnd = std::string::npos;
            bool bare = false;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                const bool idle = buffer.empty();
                if (!readMore(connection.fd, buffer, idle ? std::chrono::milliseconds(60000) : kBareRequestPause)) {
                    if (buffer.empty() || buffer.size() > kMaxRequest || idle)
                        return finish(connection);
                    bare = true;
                    break;
                }
            }
            std::string raw;
            ScriptedRequest request;
            if (bare) {
                raw = buffer;
                request = parseHead(raw);
                buffer.clear();
            } else {
                request = parseHead(std::string_view(buffer).substr(0, headEnd + 2));
                std::size_t length = 0;
                if (const std::string text = request.header("Content-Length"); !text.empty())
                    length = std::strtoul(text.c_str(), nullptr, 10);
                if (length > kMaxRequest)
                    return finish(connection);
                while (buffer.size() < headEnd + 4 + length)
                    if (!readMore(connection.fd, buffer, std::chrono::milliseconds(5000)))
                        return finish(connection);
                request.body = buffer.substr(headEnd + 4, length);
                raw = buffer.substr(0, headEnd + 4 + length);
                buffer.erase(0, headEnd + 4 + length);
            }
            request.raw = raw;
            record(request);

            ScriptedReply reply;
            std::vector<std::string> challenges;
            bool admitted = true;
            {
                std::lock_guard lock(mutex);
                if (auth) {
                    admitted = auth->admits(request.method, request.target, request.header("Authorization"), false);
                    if (!admitted)
                        challenges = auth->challenge();
                }
            }
            if (!admitted) {
                reply.status = 401;
                for (const std::string& challenge : challenges)
                    reply.headers.emplace_back("WWW-Authenticate", challenge);
            } else if (Handler handler = handlerFor(request.target)) {
                reply = handler(request);
            } else {
                reply.status = 404;
            }
            if (reply.delay.count() > 0)
                std::this_thread::sleep_for(reply.delay);
            std::string bytes;
            if (reply.raw) {
                bytes = *reply.raw;
            } else {
                bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " + httpReason(reply.status) + "\r\n";
                for (const auto& [name, value] : reply.headers)
                    bytes.append(name).append(": ").append(value).append("\r\n");
                if (!reply.contentType.empty() && (!reply.body.empty() || reply.hold))
                    bytes += "Content-Type: " + reply.contentType + "\r\n";
                if (!reply.hold)
                    bytes += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
                bytes += "\r\n" + reply.body;
            }
            for (std::string_view rest = bytes; !rest.empty();) {
                const std::size_t piece = reply.splitEvery == 0 ? rest.size() : std::min(reply.splitEvery, rest.size());
                {
                    std::lock_guard write(connection.writeMutex);
                    sendAll(connection.fd, rest.substr(0, piece));
                }
                rest.remove_prefix(piece);
                if (!rest.empty() && reply.splitPause.count() > 0)
                    std::this_thread::sleep_for(reply.splitPause);
            }
            if (reply.hold) {
                connection.held = true;
                changed.notify_all();
                // Held until the client closes, closeHeld or the stop; what the client sends is read and dropped.
                while (connection.held) {
                    pollfd fds[2] = {{connection.fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
                    const int ready = pollSteadily(fds, 2, 100);
                    if (ready < 0 || (fds[1].revents & POLLIN) != 0)
                        break;
                    if (ready > 0) {
                        char chunk[1024];
                        if (::recv(connection.fd, chunk, sizeof chunk, 0) <= 0)
                            break;
                    }
                }
                return finish(connection);
            }
            if (bare || request.header("Connection") == "close" || request.version == "HTTP/1.0")
                return finish(connection);
        }
    }

    void finish(Connection& connection) {
        std::lock_guard write(connection.writeMutex);
        connection.held = false;
        ::shutdown(connection.fd, SHUT_RDWR);
        connection.done = true;
        changed.notify_all();
    }

    void acceptLoop() {
        while (true) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (pollSteadily(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0)
                return;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            auto connection = std::make_unique<Connection>();
            connection->fd = fd;
            Connection* raw = connection.get();
            std::lock_guard lock(mutex);
            reap();
            connections.push_back(std::move(connection));
            raw->thread = std::thread([this, raw] { serve(*raw); });
        }
    }

    // With `mutex` held.
    void reap() {
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                ::close((*it)->fd);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
};

ScriptedCamera::ScriptedCamera(std::string address, std::uint16_t port)
    : address_(std::move(address)), impl_(std::make_unique<Impl>()) {
    impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(impl_->listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address_.c_str(), &local.sin_addr);
    if (::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(impl_->listenFd, 64) != 0) {
        ::close(impl_->listenFd);
        throw std::runtime_error("the scripted camera cannot listen on " + address_);
    }
    socklen_t length = sizeof local;
    ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&local), &length);
    impl_->port = ntohs(local.sin_port);
    impl_->stopFd = ::eventfd(0, EFD_CLOEXEC);
    impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

ScriptedCamera::~ScriptedCamera() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(impl_->stopFd, &one, sizeof one);
    impl_->acceptThread.join();
    std::list<std::unique_ptr<Impl::Connection>> connections;
    {
        std::lock_guard lock(impl_->mutex);
        connections.swap(impl_->connections);
    }
    for (auto& connection : connections) {
        ::shutdown(connection->fd, SHUT_RDWR);
        connection->thread.join();
        ::close(connection->fd);
    }
    ::close(impl_->listenFd);
    ::close(impl_->stopFd);
}

std::uint16_t ScriptedCamera::port() const { return impl_->port; }

void ScriptedCamera::on(std::string target, ScriptedReply reply) {
    on(std::move(target), [reply = std::move(reply)](const ScriptedRequest&) { return reply; });
}

void ScriptedCamera::on(std::string target, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    if (!target.empty() && target.back() == '*') {
        target.pop_back();
        auto& prefixes = impl_->prefixes;
        prefixes.erase(
            std::remove_if(prefixes.begin(), prefixes.end(), [&](const auto& p) { return p.first == target; }),
            prefixes.end());
        prefixes.insert(prefixes.begin(), {target, std::move(handler)});
    } else {
        impl_->exact[target] = std::move(handler);
    }
}

void ScriptedCamera::otherwise(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallback = std::move(handler);
}

void ScriptedCamera::requireAuth(Credentials credentials) {
    std::lock_guard lock(impl_->mutex);
    impl_->auth.emplace(std::move(credentials));
}

std::vector<ScriptedRequest> ScriptedCamera::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::vector<std::string> ScriptedCamera::targets() const {
    std::vector<std::string> targets;
    for (const ScriptedRequest& request : requests())
        targets.push_back(request.target);
    return targets;
}

void ScriptedCamera::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

bool ScriptedCamera::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

std::size_t ScriptedCamera::sendHeld(std::string_view bytes) {
    std::lock_guard lock(impl_->mutex);
    std::size_t count = 0;
    for (auto& connection : impl_->connections) {
        if (!connection->held || connection->done)
            continue;
        std::lock_guard write(connection->writeMutex);
        sendAll(connection->fd, bytes);
        ++count;
    }
    return count;
}

std::size_t ScriptedCamera::heldConnections() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->connections.begin(), impl_->connections.end(),
                                                  [](const auto& c) { return c->held && !c->done; }));
}

bool ScriptedCamera::waitForHeld(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (heldConnections() < count) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ScriptedCamera::closeHeld() {
    std::lock_guard lock(impl_->mutex);
    for (auto& connection : impl_->connections) {
        if (connection->held) {
            connection->held = false;
            ::shutdown(connection->fd, SHUT_RDWR);
        }
    }
}

std::optional<std::string> pushRaw(const std::string& address, std::uint16_t port, std::string_view bytes,
                                   const std::string& from, std::chrono::milliseconds timeout) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return std::nullopt;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &remote.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
        return std::nullopt;
    sendAll(fd, bytes);
    std::string reply;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (pollSteadily(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0)
            break;
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return reply;
        reply.append(chunk, static_cast<std::size_t>(got));
    }
    if (reply.empty())
        return std::nullopt;
    return reply;
}

}  // namespace xlsim
