#include "SvnpCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace xlsim {

namespace {

constexpr std::size_t kHead = 42;
// The session fields a login gets: two words and ten bytes.
constexpr std::uint8_t kSession[14] = {0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x78, 0x56};

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// The field keystream: the seed's characters and the body's six seed bytes folded by exclusive-or, then per
// byte a left shift that brings in the inverse of the bit shifted out, mixed with the table.
void unscramble(std::uint8_t* field, const std::string& seed, const std::uint8_t* seedBytes,
                const std::vector<std::uint8_t>& table, bool reversed) {
    unsigned k = 0;
    for (unsigned char c : seed)
        k ^= c;
    for (int i = 0; i < 6; ++i)
        k ^= seedBytes[i];
    for (int i = 0; i < 21; ++i) {
        field[i] = std::uint8_t(field[i] ^ k);
        const unsigned top = (k >> 7) & 1u;
        const std::size_t at = reversed ? 63 - std::size_t(i) : std::size_t(i);
        k = (((k << 1) | (top ^ 1u)) ^ (at < table.size() ? table[at] : 0u)) & 0xFFu;
    }
}

std::string textOf(const std::uint8_t* field) {
    std::size_t n = 0;
    while (n < 21 && field[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

bool readExactly(int fd, std::uint8_t* out, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0)
            return false;
        const ssize_t got = ::recv(fd, out + have, n - have, 0);
        if (got <= 0)
            return false;
        have += std::size_t(got);
    }
    return true;
}

}  // namespace

struct SvnpCamera::Impl {
    SvnpCameraOptions options;
    mutable std::mutex mutex;
    std::vector<SvnpRequest> requests;
    std::atomic<int> connections{0};
    int listener = -1;
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    void send(int fd, const std::vector<std::uint8_t>& reply) {
        SvnpCameraOptions now;
        {
            std::lock_guard lock(mutex);
            now = options;
        }
        std::vector<std::uint8_t> bytes = reply;
        bytes.insert(bytes.end(), now.extraBytes, 0xEE);
        const std::size_t piece = now.replyPiece == 0 ? bytes.size() : now.replyPiece;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            if (at > 0 && now.piecePause.count() > 0)
                std::this_thread::sleep_for(now.piecePause);
            ::send(fd, bytes.data() + at, std::min(piece, bytes.size() - at), MSG_NOSIGNAL);
        }
    }

    std::vector<std::uint8_t> replyHead(std::uint16_t error, std::uint32_t bodyLength) {
        std::vector<std::uint8_t> head(kHead, 0);
        head[0] = 1;
        std::memcpy(&head[3], kSession, sizeof kSession);
        putLe32(&head[23], bodyLength);
        head[38] = std::uint8_t(error);
        head[39] = std::uint8_t(error >> 8);
        return head;
    }

    void serve(int fd) {
        while (!stop) {
            SvnpRequest request;
            request.head.resize(kHead);
            if (!readExactly(fd, request.head.data(), kHead))
                return;
            const std::uint32_t length = le32(&request.head[23]);
            if (length > 4096)
                return;
            request.body.resize(length);
            if (length > 0 && !readExactly(fd, request.body.data(), length))
                return;
            request.command = request.head[20];
            request.subCommand = request.head[21];
            request.sessionMatches = std::memcmp(&request.head[3], kSession, sizeof kSession) == 0;
            std::vector<std::uint8_t> reply;
            std::unique_lock lock(mutex);
            if (request.command == 1 && request.body.size() == 51) {
                std::vector<std::uint8_t> body = request.body;
                unscramble(body.data(), options.keys.userSeed, &body[43], options.keys.table, false);
                unscramble(body.data() + 21, options.keys.passwordSeed, &body[43], options.keys.table, true);
                request.user = textOf(body.data());
                request.password = textOf(body.data() + 21);
                std::uint16_t error = options.loginError;
                if (error == 0 && request.user != options.user)
                    error = 0x1101;
                else if (error == 0 && request.password != options.password)
                    error = 0x1102;
                reply = replyHead(error, 0);
            } else if (request.command == 0x2E && request.body.size() >= 18) {
                const std::uint32_t number = le32(&request.body[2]);
                std::uint16_t error = request.sessionMatches ? options.requestError : 0x1009;
                if (request.subCommand == 3 && error == 0) {
                    const std::uint32_t n = le32(&request.body[14]);
                    SvnpItem& item = options.items[number];
                    item.column = le32(&request.body[6]);
                    item.row = le32(&request.body[10]);
                    item.text.assign(reinterpret_cast<const char*>(&request.body[18]),
                                     std::min<std::size_t>(n, request.body.size() - 18));
                }
                if (request.subCommand == 2 && error == 0) {
                    const SvnpItem item = options.items[number];
                    std::vector<std::uint8_t> body(18, 0);
                    body[0] = 0x0A;
                    body[1] = std::uint8_t(item.text.size() + 16);
                    putLe32(&body[2], number);
                    putLe32(&body[6], item.column);
                    putLe32(&body[10], item.row);
                    putLe32(&body[14], options.announcedTextLength != 0 ? options.announcedTextLength
                                                                        : std::uint32_t(item.text.size()));
                    body.insert(body.end(), item.text.begin(), item.text.end());
                    reply = replyHead(0, std::uint32_t(body.size()));
                    reply.insert(reply.end(), body.begin(), body.end());
                } else {
                    reply = replyHead(error, 0);
                }
            } else {
                reply = replyHead(0x1005, 0);
            }
            requests.push_back(request);
            lock.unlock();
            send(fd, reply);
        }
    }

    void run() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections;
            serve(fd);
            ::close(fd);
        }
    }
};

SvnpCamera::SvnpCamera(SvnpCameraOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(impl_->listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(impl_->options.port);
    ::inet_pton(AF_INET, impl_->options.address.c_str(), &address.sin_addr);
    if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl_->listener, 8) != 0)
        throw std::runtime_error("SvnpCamera: cannot listen on " + impl_->options.address);
    socklen_t size = sizeof address;
    ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size);
    impl_->port = ntohs(address.sin_port);
    impl_->thread = std::thread([this] { impl_->run(); });
}

SvnpCamera::~SvnpCamera() {
    impl_->stop = true;
    impl_->thread.join();
    ::close(impl_->listener);
}

std::uint16_t SvnpCamera::port() const { return impl_->port; }

SvnpItem SvnpCamera::item(std::uint32_t number) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->options.items[number];
}

void SvnpCamera::setItem(std::uint32_t number, SvnpItem item) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.items[number] = std::move(item);
}

std::vector<SvnpRequest> SvnpCamera::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

int SvnpCamera::connections() const { return impl_->connections; }

void SvnpCamera::setOptions(const SvnpCameraOptions& options) {
    std::lock_guard lock(impl_->mutex);
    auto items = impl_->options.items;
    auto keys = impl_->options.keys;
    impl_->options = options;
    impl_->options.items = std::move(items);
    impl_->options.keys = std::move(keys);
}

}  // namespace xlsim
