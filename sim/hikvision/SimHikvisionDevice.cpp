#include "SimHikvisionDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace xlsim {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRequestHeader = 32;
constexpr std::size_t kMaxRequest = 4096;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put32(Bytes& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 24);
    out[at + 1] = static_cast<std::uint8_t>(v >> 16);
    out[at + 2] = static_cast<std::uint8_t>(v >> 8);
    out[at + 3] = static_cast<std::uint8_t>(v);
}

// A text in a zero-padded field of `size` bytes.
Bytes padded(const std::string& text, std::size_t size) {
    Bytes field(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), field.begin());
    return field;
}

bool fieldIs(const Bytes& request, std::size_t at, const Bytes& expected) {
    return request.size() >= at + expected.size() && std::equal(expected.begin(), expected.end(), request.begin() + at);
}

Bytes hmacMd5(const Bytes& key, const std::string& message) {
    Bytes out(16);
    unsigned length = 16;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), out.data(), &length);
    return out;
}

// Two-key triple DES in ECB, without padding, decrypted.
Bytes desDecrypt(const Bytes& key, const std::uint8_t* data, std::size_t length) {
    Bytes out(length + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0, last = 0;
    EVP_DecryptInit_ex(ctx, EVP_des_ede_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, out.data(), &written, data, static_cast<int>(length));
    EVP_DecryptFinal_ex(ctx, out.data() + written, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
    return out;
}

std::string base64(const Bytes& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

struct Write {
    Bytes bytes;
    bool reply = false;       // delayed and split as replies are
    bool closeAfter = false;  // the device ends the connection once it is out
};

}  // namespace

std::int32_t HikRequest::word(std::size_t offset) const {
    if (offset + 4 > bytes.size())
        return 0;
    return static_cast<std::int32_t>(be32(&bytes[offset]));
}

struct SimHikvisionDevice::Impl {
    struct Connection {
        std::uint64_t id = 0;
        int fd = -1;
        std::uint32_t peerIp = 0;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Write> queue;
        bool ending = false;
        bool live = false;
        Bytes challengeKey;  // set while a challenge waits for its answer
        std::thread reader, writer;
        std::atomic<int> loopsDone{0};  // the reader and the writer that have returned
    };

    explicit Impl(HikDeviceOptions o) : options(std::move(o)) {}

    HikDeviceOptions options;
    int listener = -1;
    std::uint16_t boundPort = 0;
    std::thread acceptor;
    std::atomic<bool> running{false};

    mutable std::mutex mutex;  // what follows
    std::list<std::shared_ptr<Connection>> connections;
    std::vector<HikRequest> log;
    std::uint64_t nextConnection = 1;
    std::uint32_t nextUserId = 0;
    std::set<std::uint32_t> userIds;
    std::uint32_t heartbeatStatus = 1;
    std::deque<std::uint32_t> heartbeatScript;
    std::chrono::milliseconds replyDelay{0};
    std::size_t closedByClient = 0;

    void acceptLoop();
    void readLoop(const std::shared_ptr<Connection>& c);
    void writeLoop(const std::shared_ptr<Connection>& c);
    void send(Connection& c, Write write);
    void answer(Connection& c, const Bytes& request);
    Bytes loginRecord(std::uint32_t status);
    Bytes statusReply(std::uint32_t status, std::size_t length = 16);
    void login(Connection& c, const Bytes& request);
    void search(Connection& c, const Bytes& request);
    void closeAll();
};

SimHikvisionDevice::SimHikvisionDevice(HikDeviceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->nextUserId = impl_->options.firstUserId;
    impl_->replyDelay = impl_->options.replyDelay;
}

SimHikvisionDevice::~SimHikvisionDevice() { stop(); }

void SimHikvisionDevice::start() {
    Impl& d = *impl_;
    d.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d.listener < 0)
        throw std::runtime_error("no socket for the simulated device");
    const int on = 1;
    ::setsockopt(d.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(d.options.port);
    if (::inet_pton(AF_INET, d.options.address.c_str(), &address.sin_addr) != 1 ||
        ::bind(d.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(d.listener, 64) != 0) {
        const std::string reason = std::system_category().message(errno);
        ::close(d.listener);
        d.listener = -1;
        throw std::runtime_error("the simulated device cannot listen on " + d.options.address + ":" +
                                 std::to_string(d.options.port) + ": " + reason);
    }
    socklen_t length = sizeof address;
    ::getsockname(d.listener, reinterpret_cast<sockaddr*>(&address), &length);
    d.boundPort = ntohs(address.sin_port);
    d.running = true;
    d.acceptor = std::thread([&d] { d.acceptLoop(); });
}

void SimHikvisionDevice::stop() {
    Impl& d = *impl_;
    d.running = false;
    if (d.acceptor.joinable())
        d.acceptor.join();
    d.closeAll();
    std::list<std::shared_ptr<Impl::Connection>> all;
    {
        std::lock_guard lock(d.mutex);
        all.swap(d.connections);
    }
    for (auto& c : all) {
        if (c->reader.joinable())
            c->reader.join();
        if (c->writer.joinable())
            c->writer.join();
        if (c->fd >= 0)
            ::close(c->fd);
    }
}

void SimHikvisionDevice::hangUp() {
    Impl& d = *impl_;
    d.running = false;
    if (d.acceptor.joinable())
        d.acceptor.join();
    d.closeAll();
}

void SimHikvisionDevice::Impl::closeAll() {
    if (listener >= 0) {
        ::close(listener);
        listener = -1;
    }
    std::lock_guard lock(mutex);
    for (auto& c : connections) {
        std::lock_guard cl(c->mutex);
        c->ending = true;
        ::shutdown(c->fd, SHUT_RDWR);
        c->wake.notify_all();
    }
}

std::uint16_t SimHikvisionDevice::port() const { return impl_->boundPort; }
const HikDeviceOptions& SimHikvisionDevice::options() const { return impl_->options; }

void SimHikvisionDevice::setReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->replyDelay = delay;
}

void SimHikvisionDevice::setHeartbeatStatus(std::uint32_t status) {
    std::lock_guard lock(impl_->mutex);
    impl_->heartbeatStatus = status;
}

void SimHikvisionDevice::setHeartbeatScript(std::vector<std::uint32_t> statuses) {
    std::lock_guard lock(impl_->mutex);
    impl_->heartbeatScript.assign(statuses.begin(), statuses.end());
}

void SimHikvisionDevice::sendLiveAgain() {
    std::lock_guard lock(impl_->mutex);
    for (auto& c : impl_->connections) {
        bool live = false;
        {
            std::lock_guard connectionLock(c->mutex);  // a reader sets it when a stream is asked for
            live = c->live;
        }
        if (live)
            impl_->send(*c, {impl_->options.liveStream});
    }
}

std::vector<HikRequest> SimHikvisionDevice::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

void SimHikvisionDevice::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

std::vector<HikRequest> SimHikvisionDevice::requests(std::uint32_t command) const {
    std::vector<HikRequest> out;
    for (HikRequest& r : requests())
        if (r.command == command)
            out.push_back(std::move(r));
    return out;
}

std::size_t SimHikvisionDevice::count(std::uint32_t command) const { return requests(command).size(); }

std::size_t SimHikvisionDevice::closedByClient() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closedByClient;
}

std::size_t SimHikvisionDevice::liveStreams() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->connections.begin(), impl_->connections.end(), [](auto& c) {
        std::lock_guard cl(c->mutex);
        return c->live && !c->ending;
    }));
}

void SimHikvisionDevice::Impl::acceptLoop() {
    while (running) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        c->peerIp = ntohl(peer.sin_addr.s_addr);
        std::lock_guard lock(mutex);
        // Connections whose both loops have ended are closed here, so that a long run keeps no descriptor
        // of a connection that the client closed.
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->loopsDone.load() < 2) {
                ++it;
                continue;
            }
            (*it)->reader.join();
            (*it)->writer.join();
            ::close((*it)->fd);
            it = connections.erase(it);
        }
        c->id = nextConnection++;
        connections.push_back(c);
        c->reader = std::thread([this, c] {
            readLoop(c);
            ++c->loopsDone;
        });
        c->writer = std::thread([this, c] {
            writeLoop(c);
            ++c->loopsDone;
        });
    }
}

void SimHikvisionDevice::Impl::send(Connection& c, Write write) {
    std::lock_guard lock(c.mutex);
    c.queue.push_back(std::move(write));
    c.wake.notify_all();
}

void SimHikvisionDevice::Impl::writeLoop(const std::shared_ptr<Connection>& c) {
    const auto writeAll = [&](const std::uint8_t* data, std::size_t length) {
        while (length > 0) {
            const ssize_t n = ::send(c->fd, data, length, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    };
    for (;;) {
        Write write;
        {
            std::unique_lock lock(c->mutex);
            c->wake.wait(lock, [&] { return c->ending || !c->queue.empty(); });
            if (c->ending)
                return;
            write = std::move(c->queue.front());
            c->queue.pop_front();
        }
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(mutex);
            delay = replyDelay;
        }
        const std::size_t piece = write.reply ? options.replyPiece : options.streamChunk;
        if (write.reply && delay.count() > 0)
            std::this_thread::sleep_for(delay);
        bool ok = true;
        for (std::size_t at = 0; ok && at < write.bytes.size();) {
            const std::size_t n = piece == 0 ? write.bytes.size() - at : std::min(piece, write.bytes.size() - at);
            ok = writeAll(write.bytes.data() + at, n);
            at += n;
            if (write.reply && at < write.bytes.size() && options.piecePause.count() > 0)
                std::this_thread::sleep_for(options.piecePause);
        }
        if (!ok || write.closeAfter) {
            ::shutdown(c->fd, SHUT_WR);
            if (!ok)
                return;
        }
    }
}

void SimHikvisionDevice::Impl::readLoop(const std::shared_ptr<Connection>& c) {
    Bytes buffer;
    bool answered = false;
    const auto finish = [&](bool byClient) {
        std::lock_guard lock(mutex);
        if (byClient && answered)
            ++closedByClient;
        std::lock_guard cl(c->mutex);
        c->ending = true;
        c->live = false;
        c->wake.notify_all();
    };
    for (;;) {
        std::uint8_t chunk[8192];
        const ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            bool ending = false;
            {
                std::lock_guard cl(c->mutex);
                ending = c->ending;
            }
            finish(!ending);
            return;
        }
        buffer.insert(buffer.end(), chunk, chunk + n);
        while (buffer.size() >= 4) {
            const std::uint32_t length = be32(buffer.data());
            if (length < kRequestHeader || length > kMaxRequest || (buffer.size() > 4 && buffer[4] != 0x5A)) {
                finish(false);
                ::shutdown(c->fd, SHUT_RDWR);
                return;
            }
            if (buffer.size() < length)
                break;
            const Bytes request(buffer.begin(), buffer.begin() + length);
            buffer.erase(buffer.begin(), buffer.begin() + length);
            answer(*c, request);
            answered = true;
        }
    }
}

Bytes SimHikvisionDevice::Impl::statusReply(std::uint32_t status, std::size_t length) {
    Bytes reply(length, 0);
    put32(reply, 0, options.fillLengthWord ? static_cast<std::uint32_t>(length) : 0);
    put32(reply, 8, status);
    return reply;
}

Bytes SimHikvisionDevice::Impl::loginRecord(std::uint32_t status) {
    Bytes reply = statusReply(status, 108);
    put32(reply, 12, options.sdkVersion);
    std::uint32_t id = 0;
    {
        std::lock_guard lock(mutex);
        id = nextUserId++;
        userIds.insert(id);
    }
    put32(reply, 16, id);
    const Bytes name = padded(options.deviceName, 8);
    std::copy(name.begin(), name.end(), reply.begin() + 20);
    reply[68] = options.deviceType;
    reply[69] = options.channels;
    reply[70] = options.startChannel;
    reply[74] = options.protocol;
    return reply;
}

void SimHikvisionDevice::Impl::login(Connection& c, const Bytes& request) {
    const std::uint32_t command = be32(&request[12]);
    const HikLoginKeys& keys = options.keys;
    if (command == kLoginEncrypted) {
        bool ok = options.acceptsEncrypted && keys.desKey.size() == 16 && request.size() >= 84;
        if (ok) {
            ok = desDecrypt(keys.desKey, &request[36], 32) == padded(options.user, 32) &&
                 desDecrypt(keys.desKey, &request[68], 16) == padded(options.password, 16);
        }
        send(c, {ok ? loginRecord(1) : statusReply(0), true});
        return;
    }
    if (!c.challengeKey.empty()) {
        // The answer to the challenge: HMAC-MD5 of the user name and of the password, keyed by the challenge.
        const Bytes key = std::exchange(c.challengeKey, {});
        const bool ok =
            fieldIs(request, 36, hmacMd5(key, options.user)) && fieldIs(request, 68, hmacMd5(key, options.password));
        send(c, {ok ? loginRecord(1) : statusReply(0), true});
        return;
    }
    Bytes constant;
    if (!keys.comparePassword1.empty() && options.password == keys.comparePassword1)
        constant = padded(keys.constant2, 16);
    else if (!keys.comparePassword2.empty() && options.password == keys.comparePassword2)
        constant = padded(keys.constant3, 16);
    if (options.acceptsConstants && !keys.constant1.empty() && !constant.empty() &&
        fieldIs(request, 36, padded(keys.constant1, 32)) && fieldIs(request, 68, constant)) {
        send(c, {loginRecord(1), true});
        return;
    }
    if (!options.challenges) {
        send(c, {statusReply(0), true});
        return;
    }
    Bytes challenge(std::clamp<std::size_t>(options.challengeLength, 9, 128));
    RAND_bytes(challenge.data(), static_cast<int>(challenge.size()));
    for (std::uint8_t& b : challenge)
        b = b == 0 ? 0x5A : b;
    if (options.challengeHasZero)
        challenge[8] = 0;
    c.challengeKey.assign(challenge.begin(), std::find(challenge.begin(), challenge.end(), std::uint8_t{0}));
    const std::string text = base64(challenge);
    Bytes reply = statusReply(100, 16 + text.size() + 1);
    std::copy(text.begin(), text.end(), reply.begin() + 16);
    send(c, {reply, true});
}

void SimHikvisionDevice::Impl::search(Connection& c, const Bytes& request) {
    const int channel = static_cast<int>(be32(&request[32]));
    std::vector<const HikRecording*> found;
    for (const HikRecording& r : options.recordings)
        if (r.channel == channel)
            found.push_back(&r);
    Bytes reply = statusReply(1, 24);
    const std::size_t perGroup = std::max<std::size_t>(options.filesPerGroup, 1);
    const auto group = [&](std::size_t count) {
        Bytes head(12, 0);
        put32(head, 8, static_cast<std::uint32_t>(count));
        reply.insert(reply.end(), head.begin(), head.end());
    };
    for (std::size_t i = 0; i < found.size(); i += perGroup) {
        const std::size_t n = std::min(perGroup, found.size() - i);
        group(n);
        for (std::size_t k = i; k < i + n; ++k) {
            Bytes record = padded(found[k]->name, 32);
            record.resize(44, 0);
            put32(record, 32, found[k]->start);
            put32(record, 36, found[k]->end);
            put32(record, 40, static_cast<std::uint32_t>(found[k]->content.size()));
            reply.insert(reply.end(), record.begin(), record.end());
        }
    }
    group(0);  // the last group, empty, ends the list
    put32(reply, 0, options.fillLengthWord ? static_cast<std::uint32_t>(reply.size()) : 0);
    put32(reply, 20, static_cast<std::uint32_t>(found.size()));
    send(c, {reply, true, true});
}

void SimHikvisionDevice::Impl::answer(Connection& c, const Bytes& request) {
    HikRequest record;
    record.connection = c.id;
    record.peerIp = c.peerIp;
    record.command = be32(&request[12]);
    const bool isLogin = record.command == kLogin || record.command == kLoginEncrypted;
    record.clientIp = be32(&request[isLogin ? 24 : 16]);
    record.userId = isLogin ? 0 : be32(&request[20]);
    record.bytes = request;
    bool knownUser = false;
    std::uint32_t heartbeat = 1;
    {
        std::lock_guard lock(mutex);
        log.push_back(record);
        knownUser = userIds.count(record.userId) != 0;
        heartbeat = heartbeatStatus;
        if (record.command == kLoginHeartbeat && !heartbeatScript.empty()) {
            heartbeat = heartbeatScript.front();
            heartbeatScript.pop_front();
        }
    }
    switch (record.command) {
        case kLogin:
        case kLoginEncrypted:
            if (request.size() >= 84)
                login(c, request);
            break;
        case kLoginHeartbeat:
            send(c, {statusReply(knownUser ? heartbeat : 0), true});
            break;
        case kRealStream: {
            const int channel = record.word(32);
            const bool ok =
                knownUser && channel >= options.startChannel && channel < options.startChannel + options.channels;
            if (!ok) {
                send(c, {statusReply(0), true});
                break;
            }
            Bytes reply = statusReply(1, 60);
            std::copy(options.streamHeader.begin(), options.streamHeader.end(), reply.begin() + 20);
            {
                std::lock_guard lock(c.mutex);
                c.live = true;
            }
            Bytes stream = options.liveStream;
            if (options.streamWithReply) {
                // The first stream bytes leave in one write with the reply.
                const auto cut =
                    stream.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(stream.size(), 4096));
                reply.insert(reply.end(), stream.begin(), cut);
                stream.erase(stream.begin(), cut);
            }
            send(c, {reply, true});
            send(c, {stream});
            break;
        }
        case kPlaybackByFile: {
            const std::string name(
                request.begin() + 32,
                std::find(request.begin() + 32, request.begin() + std::min<std::size_t>(64, request.size()),
                          std::uint8_t{0}));
            const auto it = std::find_if(options.recordings.begin(), options.recordings.end(),
                                         [&](const HikRecording& r) { return r.name == name; });
            if (!knownUser || it == options.recordings.end()) {
                send(c, {statusReply(0), true});
                break;
            }
            Bytes reply = statusReply(1, 72);
            std::copy(options.streamHeader.begin(), options.streamHeader.end(), reply.begin() + 32);
            send(c, {reply, true});
            break;
        }
        case kPlaybackStart: {
            Bytes played;
            {
                std::lock_guard lock(mutex);
                const auto it = std::find_if(log.rbegin(), log.rend(), [&](const HikRequest& r) {
                    return r.connection == c.id && r.command == kPlaybackByFile;
                });
                if (it != log.rend())
                    played = it->bytes;
            }
            if (played.size() < 64)
                break;
            const std::string name(played.begin() + 32,
                                   std::find(played.begin() + 32, played.begin() + 64, std::uint8_t{0}));
            for (const HikRecording& r : options.recordings)
                if (r.name == name)
                    send(c, {r.content});
            break;
        }
        case kFileSearch:
            if (request.size() >= 112)
                search(c, request);
            else
                send(c, {statusReply(0), true, true});
            break;
        default:
            break;  // logout, media heartbeat and PTZ commands get no reply
    }
}

namespace {

constexpr const char* kKeyVariables[] = {
    "XENOLINK_HIKVISION_LOGIN_CONSTANT1",   "XENOLINK_HIKVISION_LOGIN_CONSTANT2",
    "XENOLINK_HIKVISION_LOGIN_CONSTANT3",   "XENOLINK_HIKVISION_DES_KEY",
    "XENOLINK_HIKVISION_COMPARE_PASSWORD1", "XENOLINK_HIKVISION_COMPARE_PASSWORD2",
};

// Programs and tests read and set the keys before anything starts a thread.
std::string environment(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    return value != nullptr ? value : "";
}

}  // namespace

HikLoginKeys loginKeysFromEnvironment() {
    HikLoginKeys keys{environment(kKeyVariables[0]), environment(kKeyVariables[1]), environment(kKeyVariables[2]), {},
                      environment(kKeyVariables[4]), environment(kKeyVariables[5])};
    const std::string hex = environment(kKeyVariables[3]);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        keys.desKey.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return keys;
}

void setLoginKeysInEnvironment(const HikLoginKeys& keys) {
    std::string hex;
    for (const std::uint8_t b : keys.desKey) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    const std::string* values[] = {&keys.constant1,        &keys.constant2,       &keys.constant3, &hex,
                                   &keys.comparePassword1, &keys.comparePassword2};
    for (std::size_t i = 0; i < std::size(kKeyVariables); ++i)
        ::setenv(kKeyVariables[i], values[i]->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace xlsim
