// A loopback HTTP device for the tests, written from the protocol and sharing no code with the library's parser
// and writers: it reads each request by its head and Content-Length, records it, and answers what the test's
// handler says. Connections are served one after the other on the server's own thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace xltest {

class HttpTestServer {
public:
    struct Request {
        std::string head;  // up to and with the empty line
        std::string body;
        std::string method;
        std::string target;

        // The value of the first header of that name in any letter case, trimmed; empty when absent.
        std::string header(const std::string& name) const {
            size_t pos = head.find('\n');
            while (pos != std::string::npos && pos + 1 < head.size()) {
                const size_t end = head.find('\n', pos + 1);
                const std::string line = head.substr(pos + 1, end == std::string::npos ? end : end - pos - 1);
                const size_t colon = line.find(':');
                if (colon == name.size() && ::strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
                    size_t first = colon + 1;
                    size_t last = line.size();
                    while (first < last && (line[first] == ' ' || line[first] == '\t'))
                        ++first;
                    while (last > first && (line[last - 1] == '\r' || line[last - 1] == ' '))
                        --last;
                    return line.substr(first, last - first);
                }
                pos = end;
            }
            return {};
        }
    };

    struct Reply {
        std::string bytes;
        // Keep the connection open after the bytes, until the client closes it or the server stops.
        bool hold = false;
    };

    // The handler sees each request with its number, counted from 0.
    using Handler = std::function<Reply(const Request&, int)>;

    explicit HttpTestServer(Handler handler, const char* ip = "127.0.0.1", uint16_t port = 0)
        : m_handler(std::move(handler)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &address.sin_addr);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0)
            throw std::runtime_error("the test server cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { serve(); });
    }

    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    ~HttpTestServer() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
        m_thread.join();
        ::close(m_listener);
        ::close(m_stop);
    }

    uint16_t port() const { return m_port; }

    std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    size_t connections() const {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }

private:
    // Waits for the socket or the stop signal; false once the server stops.
    bool wait(int fd) {
        pollfd entries[2] = {{fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
        while (::poll(entries, 2, -1) < 0) {
        }
        return (entries[1].revents & POLLIN) == 0;
    }

    // Reads into `buffer` until it holds `enough` bytes; false when the peer closes first.
    bool readUntil(int fd, std::string& buffer, const std::function<bool()>& enough) {
        char chunk[4096];
        while (!enough()) {
            if (!wait(fd))
                return false;
            const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
            if (count <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(count));
        }
        return true;
    }

    void serve() {
        while (wait(m_listener)) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            {
                std::lock_guard lock(m_mutex);
                ++m_connections;
            }
            serveConnection(fd);
            ::close(fd);
        }
    }

    void serveConnection(int fd) {
        std::string buffer;
        if (!readUntil(fd, buffer, [&] { return buffer.find("\r\n\r\n") != std::string::npos; }))
            return;
        Request request;
        const size_t headEnd = buffer.find("\r\n\r\n") + 4;
        request.head = buffer.substr(0, headEnd);
        const size_t firstBlank = request.head.find(' ');
        const size_t secondBlank = request.head.find(' ', firstBlank + 1);
        request.method = request.head.substr(0, firstBlank);
        request.target = request.head.substr(firstBlank + 1, secondBlank - firstBlank - 1);
        const std::string length = request.header("Content-Length");
        const size_t bodyLength = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
        readUntil(fd, buffer, [&] { return buffer.size() >= headEnd + bodyLength; });
        request.body = buffer.substr(headEnd, bodyLength);

        int index;
        {
            std::lock_guard lock(m_mutex);
            index = static_cast<int>(m_requests.size());
            m_requests.push_back(request);
        }
        const Reply reply = m_handler(request, index);
        size_t sent = 0;
        while (sent < reply.bytes.size()) {
            const ssize_t count = ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return;
            sent += static_cast<size_t>(count);
        }
        if (reply.hold) {
            std::string rest;
            readUntil(fd, rest, [] { return false; });
        }
    }

    Handler m_handler;
    int m_listener = -1;
    int m_stop = -1;
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    size_t m_connections = 0;
    std::thread m_thread;
};

}  // namespace xltest
