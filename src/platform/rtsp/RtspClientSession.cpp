#include "platform/rtsp/RtspClientSession.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/http/Redaction.h"
#include "platform/net/Reactor.h"
#include "platform/net/SocketUtil.h"
#include "platform/net/Sockets.h"
#include "platform/rtsp/MulticastSocket.h"
#include "platform/rtsp/RtspClientCore.h"
#include "platform/rtsp/RtspMessage.h"
#include "platform/rtsp/RtspUrl.h"
#include "platform/rtsp/Text.h"
#include "platform/runtime/RuntimeLog.h"
#include "xenolink/Time.h"
#include "xenolink/Timer.h"

namespace Quelto::Rivosvr {
namespace {

// Messages that a session posts to itself.
enum : long { kStartMessage = 1, kResolvedMessage, kCommandMessage, kCloseMessage };

// Keep-alive, receiver reports and the idle time-out are looked at this often.
constexpr uint32_t kTickMs = 500;
constexpr uint64_t kSoonestTickMs = 10;  // while a receiver wants the clock sooner
constexpr size_t kBatchCount = 16;
// Any datagram arrives whole (some servers send 8,000-byte packets); the room costs small ones nothing.
constexpr size_t kDatagramSize = Tramnet::CSockDgram::kMaxDatagram;
constexpr size_t kHandOff = 32;  // packets that cross to the receivers together, at most
// Batches read from a socket before the loop turns to others.
constexpr int kRoundsPerTurn = 4;
// Batches of RTP read before the reports that came after them: more datagrams than a receive buffer holds,
// however small, and a bound however fast a flood comes.
constexpr int kRoundsBeforeReports = 512;
constexpr size_t kMaxPendingOutput = size_t{256} * 1024;
// The connection is read this much at a time, into the loop's own buffer, and read again at most this often
// before the loop turns to others (it is level-triggered: what is left comes in the next round).
constexpr size_t kReceiveSize = size_t{256} * 1024;
constexpr int kReadsPerTurn = 4;
constexpr int kPortAttempts = 16;

uint64_t nowMs() { return Bascor::CTime::getCurrentMilliSecond(); }

// Every session of a loop reads its connection into its loop thread's buffer, and the media records are
// handed on from there in place; a session keeps only a record that a read leaves torn.
std::span<uint8_t> receiveBuffer() {
    thread_local const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(kReceiveSize);
    return {buffer.get(), kReceiveSize};
}

// The first IPv4 address of a host; dotted addresses need no look-up.
std::optional<in_addr> resolve(const std::string& host) {
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return address;
}

// The end's name beside its number in the log; hosts read the number.
const char* endReasonName(EndReason reason) {
    switch (reason) {
        case EndReason::none:
            return "none";
        case EndReason::refused:
            return "refused";
        case EndReason::unauthorized:
            return "unauthorized";
        case EndReason::rejected:
            return "rejected";
        case EndReason::peerClosed:
            return "peerClosed";
        case EndReason::idle:
            return "idle";
        case EndReason::transportRefused:
            return "transportRefused";
    }
    return "unknown";
}

}  // namespace

struct CRtspClientSession::Impl final : RtspClientCore::Io {
    explicit Impl(CRtspClientSession& session) : self(session), resolver("RtspResolve") {}

    CRtspClientSession& self;

    // Taken by calls from other threads; never held while the core works.
    std::mutex mutex;
    ClientSettings settings;
    bool multicastOption = false;
    bool started = false;
    std::atomic<bool> closing{false};  // also read on the reactor thread
    long owner = 0;
    std::vector<std::function<void(RtspClientCore&, uint64_t)>> commands;

    // The reactor thread's own.
    std::unique_ptr<RtspClientCore> core;
    Tramnet::CSocketHandle tcp;
    bool connecting = false;
    bool writeWatched = false;
    std::string output;
    std::string serverIp;
    uint32_t serverAddress = 0;  // host byte order
    struct UdpTrack {
        Tramnet::CSockDgram rtp;
        Tramnet::CSockDgram rtcp;
    };
    std::vector<std::unique_ptr<UdpTrack>> udp;     // by track
    std::unique_ptr<Tramnet::CDgramBatch> batch;    // RTP
    std::unique_ptr<Tramnet::CDgramBatch> reports;  // RTCP, held while the RTP socket is read
    bool finished = false;                          // the owner has been told, or closed the session
    std::string logUrl;

    // The session's clock is the reactor's time-out on a descriptor that never gets input, so that its ticks
    // come on its own loop thread and take no thread of their own, however many sessions run.
    Tramnet::CSocketHandle tickFd;
    uint64_t tickMs = kTickMs;
    // Packets that a receiver holds behind a loss go on when their time is up, by the time-out of another such
    // descriptor, made when first needed and watched for a time-out only while something is held.
    Tramnet::CSocketHandle wakeFd;
    uint64_t wakeAt = 0;
    Bascor::CTimer resolver;
    std::optional<in_addr> resolved;  // guarded by mutex

    void post(long message, long argument = 0) { CNetHandler::PostMessage(owner, message, argument, self.GetID()); }

    // ---- starting

    void begin() {
        tickFd = Tramnet::CSocketHandle(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!tickFd.valid() || self.RegisterSock(tickFd.get(), kEventRead, uint64_t{kTickMs} * 1000) != 0)
            Bascor::logWarn(__FILE__, __LINE__, __func__, "RTSP session with %s has no clock\n", logUrl.c_str());
        {
            std::lock_guard lock(mutex);
            core = std::make_unique<RtspClientCore>(settings, *this);
        }
        core->start(nowMs());
        // What the owner asked for before the start, its headers above all, comes before the first request.
        runCommands();
        const std::optional<RtspUrlParts> parts = splitRtspUrl(settings.url);
        in_addr address{};
        if (parts && ::inet_pton(AF_INET, parts->host.c_str(), &address) == 1) {
            connect(address);
            return;
        }
        // A host name: the look-up may take seconds, so it runs on the timer pool, not on the reactor thread.
        resolver.start(Bascor::CTimer::Procedure(&Impl::onResolve, this), 0, 0);
    }

    void onResolve(unsigned long) {
        const std::optional<RtspUrlParts> parts = splitRtspUrl(settings.url);
        const std::optional<in_addr> address = parts ? resolve(parts->host) : std::nullopt;
        {
            std::lock_guard lock(mutex);
            resolved = address;
        }
        CNetHandler::PostMessage(self.GetID(), kResolvedMessage);
    }

    void onResolved() {
        std::optional<in_addr> address;
        {
            std::lock_guard lock(mutex);
            address = resolved;
        }
        if (!address) {
            Bascor::logWarn(__FILE__, __LINE__, __func__, "RTSP server %s has no address\n", logUrl.c_str());
            core->connectFailed();
            return;
        }
        connect(*address);
    }

    void connect(const in_addr& address) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        serverIp = text;
        serverAddress = ntohl(address.s_addr);

        tcp = Tramnet::CSocketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!tcp.valid()) {
            core->connectFailed();
            return;
        }
        const int one = 1;
        ::setsockopt(tcp.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_addr = address;
        peer.sin_port = htons(splitRtspUrl(settings.url)->port);
        if (::connect(tcp.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
            self.RegisterSock(tcp.get(), kEventRead);
            core->connected(nowMs(), serverAddress);
            return;
        }
        if (errno != EINPROGRESS) {
            core->connectFailed();
            return;
        }
        connecting = true;
        self.RegisterSock(tcp.get(), kEventWrite);
    }

    void connectDone() {
        connecting = false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(tcp.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            Bascor::logInfo(__FILE__, __LINE__, __func__, "RTSP connection to %s failed: %d\n", logUrl.c_str(), error);
            core->connectFailed();
            return;
        }
        watchTcp();
        core->connected(nowMs(), serverAddress);
    }

    // ---- the connection

    void watchTcp() {
        if (tcp.valid() && !connecting)
            self.RegisterSock(tcp.get(), kEventRead | (output.empty() ? 0 : kEventWrite));
        writeWatched = !output.empty();
    }

    void flush() {
        while (!output.empty() && tcp.valid()) {
            const ssize_t sent = ::send(tcp.get(), output.data(), output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                output.erase(0, static_cast<size_t>(sent));
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                break;
            output.clear();  // the connection is gone; reading will tell
            break;
        }
        if (!output.empty() != writeWatched)
            watchTcp();
    }

    void readTcp() {
        for (int round = 0; round < kReadsPerTurn && core && !core->over() && !closing; ++round) {
            const std::span<uint8_t> room = receiveBuffer();
            const ssize_t n = ::recv(tcp.get(), room.data(), room.size(), MSG_DONTWAIT);
            if (n > 0) {
                reading = room.first(static_cast<size_t>(n));
                core->streamBytes(reading, Tramnet::Reactor::loopTimeMs());
                handMedia();
                reading = {};
                if (static_cast<size_t>(n) < room.size())
                    return;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            core->streamClosed();
            return;
        }
    }

    void readUdp(int handle) {
        for (size_t track = 0; track < udp.size(); ++track) {
            if (!udp[track])
                continue;
            if (udp[track]->rtp.GetHandle() == handle) {
                readRtp(track, kRoundsPerTurn);
                return;
            }
            if (udp[track]->rtcp.GetHandle() == handle) {
                readRtcp(track);
                return;
            }
        }
    }

    void readRtp(size_t track, int rounds) {
        for (int round = 0; round < rounds && core && !core->over() && !closing; ++round) {
            const int count = udp[track]->rtp.RecvBatch(*batch);
            if (count <= 0)
                return;
            const uint64_t now = nowMs();
            for (size_t i = 0; i < static_cast<size_t>(count) && !closing; ++i) {
                if (batch->truncated(i))
                    continue;
                reading = batch->datagram(i);
                core->udpRtp(track, reading, batch->sender(i).GetIp(), batch->sender(i).GetPort(), now);
            }
            handMedia();
            reading = {};
            if (static_cast<size_t>(count) < batch->capacity())
                return;
        }
    }

    // A server sends its BYE right behind its last packets (RFC 3550, 6.6). When the loop has fallen behind,
    // those packets may still wait in the RTP socket, so what it holds is read after the reports and before
    // the core hears them, or the stream would end without its last picture.
    void readRtcp(size_t track) {
        for (int round = 0; round < kRoundsPerTurn && core && !core->over() && !closing; ++round) {
            const int count = udp[track]->rtcp.RecvBatch(*reports);
            if (count <= 0)
                return;
            readRtp(track, kRoundsBeforeReports);
            const uint64_t now = nowMs();
            for (size_t i = 0; i < static_cast<size_t>(count) && !closing; ++i)
                if (!reports->truncated(i))
                    core->udpRtcp(track, reports->datagram(i), reports->sender(i).GetIp(), reports->sender(i).GetPort(),
                                  now);
            if (static_cast<size_t>(count) < reports->capacity())
                return;
        }
    }

    void watchHeld() {
        const uint64_t until = closing ? 0 : self.m_mediaBuffer.HeldUntil();
        if (until == wakeAt)
            return;
        wakeAt = until;
        if (!wakeFd.valid()) {
            if (until == 0)
                return;
            wakeFd = Tramnet::CSocketHandle(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
            if (!wakeFd.valid())
                return;
        }
        const uint64_t now = Tramnet::Reactor::loopTimeMs();
        const uint64_t waitMs = until == 0 ? 0 : std::max<uint64_t>(until > now ? until - now : 0, 1);
        self.RegisterSock(wakeFd.get(), kEventRead, waitMs * 1000);
    }

    void releaseHeld() {
        wakeAt = 0;
        if (!closing)
            self.m_mediaBuffer.Release(Tramnet::Reactor::loopTimeMs());
        watchHeld();
    }

    // Closes every socket; the session stays until its owner closes it.
    void shutDown() {
        if (tcp.valid()) {
            self.RemoveSock(tcp.get());
            tcp.reset();
        }
        for (auto& track : udp) {
            if (!track)
                continue;
            self.RemoveSock(track->rtp.GetHandle());
            self.RemoveSock(track->rtcp.GetHandle());
        }
        udp.clear();
        for (Tramnet::CSocketHandle* fd : {&tickFd, &wakeFd}) {
            if (fd->valid()) {
                self.RemoveSock(fd->get());
                fd->reset();
            }
        }
    }

    // Runs what other threads asked for; before the start, calls wait.
    void runCommands() {
        if (!core)
            return;
        std::vector<std::function<void(RtspClientCore&, uint64_t)>> todo;
        {
            std::lock_guard lock(mutex);
            todo.swap(commands);
        }
        for (auto& command : todo)
            if (core && !core->over())
                command(*core, nowMs());
        flush();
    }

    // ---- what the core asks for

    void sendStream(std::string_view bytes) override {
        if (!tcp.valid() || output.size() + bytes.size() > kMaxPendingOutput)
            return;
        output.append(bytes);
        flush();
    }

    bool openDatagram(Tramnet::CSockDgram& sock, uint16_t port) {
        return sock.Open(Tramnet::CSockAddrIPv4(nullptr, port)) == 0;
    }

    uint16_t localPort(const Tramnet::CSockDgram& sock) {
        Tramnet::CSockAddrIPv4 local;
        return sock.GetLocalAddr(local) == 0 ? local.GetPort() : 0;
    }

    void watchUdp(size_t track, std::unique_ptr<UdpTrack> sockets) {
        if (!batch) {
            batch = std::make_unique<Tramnet::CDgramBatch>(kBatchCount, kDatagramSize, 0);
            reports = std::make_unique<Tramnet::CDgramBatch>(kBatchCount, kDatagramSize, 0);
        }
        self.RegisterSock(sockets->rtp.GetHandle(), kEventRead);
        self.RegisterSock(sockets->rtcp.GetHandle(), kEventRead);
        if (udp.size() <= track)
            udp.resize(track + 1);
        udp[track] = std::move(sockets);
    }

    std::optional<PortRange> openUdp(size_t track) override {
        // RTP on an even port, RTCP on the next (RFC 3550, 11).
        for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
            auto sockets = std::make_unique<UdpTrack>();
            if (!openDatagram(sockets->rtp, 0))
                return std::nullopt;
            const uint16_t port = localPort(sockets->rtp);
            if (port == 0 || port % 2 != 0 || port == 65535)
                continue;
            if (!openDatagram(sockets->rtcp, static_cast<uint16_t>(port + 1)))
                continue;
            watchUdp(track, std::move(sockets));
            return PortRange{port, static_cast<uint16_t>(port + 1)};
        }
        return std::nullopt;
    }

    bool joinMulticast(size_t track, const std::string& group, PortRange ports) override {
        auto sockets = std::make_unique<UdpTrack>();
        if (!openMulticast(sockets->rtp, group, ports.first) || !openMulticast(sockets->rtcp, group, ports.second))
            return false;
        multicastGroup = group;
        watchUdp(track, std::move(sockets));
        return true;
    }

    void sendRtcp(size_t track, std::span<const uint8_t> packet) override {
        if (track >= udp.size() || !udp[track] || track >= core->tracks().size())
            return;
        const std::optional<PortRange>& ports = core->tracks()[track].serverPorts;
        if (!ports)
            return;
        const std::string& to = multicastGroup.empty() ? serverIp : multicastGroup;
        udp[track]->rtcp.SendTo(packet.data(), packet.size(), Tramnet::CSockAddrIPv4(to.c_str(), ports->second));
    }

    // The packets of one read go on together, so that they cross to the receivers in one hand-off.
    void media(std::span<const uint8_t> packet) override {
        if (closing)
            return;
        // Only the bytes just read stay as they are until the next read. A record that completes one an
        // earlier read tore lies in the core's own buffer, which the rest of this read may fill again.
        const std::less_equal<const uint8_t*> notAfter;
        if (!notAfter(reading.data(), packet.data()) ||
            !notAfter(packet.data() + packet.size(), reading.data() + reading.size())) {
            handMedia();
            self.m_mediaBuffer.Put(Tramnet::CMediaPacket(packet));
            return;
        }
        if (receivedCount == received.size())
            handMedia();
        received[receivedCount++] = Tramnet::CMediaPacket(packet);
    }

    // Before the buffer is read again, and before an event, which must follow the packets in front of it.
    void handMedia() {
        const size_t count = std::exchange(receivedCount, 0);
        if (count > 0 && !closing)
            self.m_mediaBuffer.Put(std::span<const Tramnet::CMediaPacket>(received.data(), count));
    }

    void event(ClientEvent event) override {
        handMedia();
        if (finished)
            return;
        switch (event) {
            case ClientEvent::setupReady:
                self.m_sdp = CSdpInfo(core->sdpText());
                post(MSG_RTSP_SETUP_READY);
                break;
            case ClientEvent::playReady:
                post(MSG_RTSP_PLAY_READY);
                break;
            case ClientEvent::pauseReady:
                post(MSG_RTSP_PAUSE_READY);
                break;
            case ClientEvent::ended:
                Bascor::logInfo(__FILE__, __LINE__, __func__, "RTSP session with %s ended (%d, %s)%s%s\n",
                                logUrl.c_str(), static_cast<int>(core->endReason()), endReasonName(core->endReason()),
                                core->endDetail().empty() ? "" : ": ", core->endDetail().c_str());
                finished = true;
                post(MSG_RTSP_TEARDOWN);
                break;
        }
    }

    void sourceChanged(size_t track, uint32_t fromSsrc, uint32_t toSsrc) override {
        Bascor::logInfo(__FILE__, __LINE__, __func__,
                        "RTSP session with %s: track %zu goes on under SSRC %08X after %08X\n", logUrl.c_str(), track,
                        toSsrc, fromSsrc);
    }

    std::string multicastGroup;
    std::span<const uint8_t> reading;  // the bytes just read, while the core takes them
    // Packets not yet handed on, within the bytes just read.
    std::array<Tramnet::CMediaPacket, kHandOff> received;
    size_t receivedCount = 0;
};

Tramnet::THandlerPtr<CRtspClientSession> CRtspClientSession::Create(long neighbour) {
    return Tramnet::THandlerPtr<CRtspClientSession>(new CRtspClientSession(neighbour));
}

CRtspClientSession::CRtspClientSession(long neighbour)
    : Tramnet::CNetHandler(neighbour), m_impl(std::make_unique<Impl>(*this)) {}

CRtspClientSession::~CRtspClientSession() {
    m_impl->resolver.stopAndWait();
    m_impl->core.reset();
}

void CRtspClientSession::SetKeepAlive(rtsp_method_t method) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->settings.keepAlive = method;
}

void CRtspClientSession::SetStreamIdleTimeout(unsigned milliseconds) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->settings.idleTimeoutMs = milliseconds;
}

void CRtspClientSession::SetAuthInfo(const char* user, const char* password) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->settings.user = user != nullptr ? user : "";
    m_impl->settings.password = password != nullptr ? password : "";
}

void CRtspClientSession::SetOptions(int option) {
    std::lock_guard lock(m_impl->mutex);
    if (option == CLIENT_OPTION_MULTICAST_MODE)
        m_impl->multicastOption = true;
}

int CRtspClientSession::Start(const char* url, long owner, rtp_protocol_t mode) {
    Impl& impl = *m_impl;
    // The URL goes into the request line as it stands; blanks and line ends around it (a camera's XML text may
    // carry them) are dropped, and a blank or control character inside it would break the line, so it is refused.
    const std::string_view text = url != nullptr ? Text::trim(url) : std::string_view{};
    // The password set for the session is hidden wherever it stands: some cameras read it in the path.
    std::string password;
    {
        std::lock_guard lock(impl.mutex);
        password = impl.settings.password;
    }
    const std::string shown = Webtrel::urlForLog(text, {&password, 1});
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; })) {
        Bascor::logWarn(__FILE__, __LINE__, __func__,
                        "RTSP URL for %s refused: it holds a blank or control character\n", shown.c_str());
        return -1;
    }
    {
        std::lock_guard lock(impl.mutex);
        const std::optional<RtspUrlParts> parts = splitRtspUrl(text);
        if (impl.started || impl.closing || !parts)
            return -1;
        impl.started = true;
        impl.owner = owner;
        // User information never goes out in a request line; it serves as the credentials where none were set.
        impl.settings.url = withoutUserInfo(text);
        impl.logUrl = shown;
        if (impl.settings.user.empty()) {
            impl.settings.user = parts->user;
            impl.settings.password = parts->password;
        }
        impl.settings.transport = mode == RTP_OVER_UDP
                                      ? (impl.multicastOption ? MediaTransport::multicast : MediaTransport::udp)
                                      : MediaTransport::interleaved;
    }
    if (PostMessage(GetID(), kStartMessage) != 0)
        return -1;
    return 0;
}

namespace {
using Command = std::function<void(RtspClientCore&, uint64_t)>;
}

// Hands a call to the reactor thread; -1 when the session cannot take it.
static int queueCommand(CRtspClientSession& session, CRtspClientSession::Impl& impl, Command command) {
    {
        std::lock_guard lock(impl.mutex);
        if (impl.closing)
            return -1;
        impl.commands.push_back(std::move(command));
    }
    return Tramnet::CNetHandler::PostMessage(session.GetID(), kCommandMessage) == 0 ? 0 : -1;
}

int CRtspClientSession::Play(float start, float end, float scale, bool) {
    return queueCommand(*this, *m_impl, [range = nptRange(start, end), scale](RtspClientCore& core, uint64_t now) {
        core.play(range, scale, now);
    });
}

int CRtspClientSession::Play(const UtcTime* start, const UtcTime* end, float scale, bool) {
    std::optional<std::string> range;
    if (start != nullptr)
        range = clockRange(*start, end);
    return queueCommand(*this, *m_impl, [range = std::move(range), scale](RtspClientCore& core, uint64_t now) {
        core.play(range, scale, now);
    });
}

int CRtspClientSession::Pause() {
    return queueCommand(*this, *m_impl, [](RtspClientCore& core, uint64_t now) { core.pause(now); });
}

int CRtspClientSession::SendExtMsg(rtsp_method_t method, const char* text, char*, int) {
    if (methodName(method) == nullptr)
        return -1;
    return queueCommand(*this, *m_impl,
                        [method, body = std::string(text != nullptr ? text : "")](RtspClientCore& core, uint64_t now) {
                            core.sendExtMsg(method, body, now);
                        });
}

int CRtspClientSession::SetCmdExtKey(rtsp_method_t method, const char* name, const char* value) {
    if (methodName(method) == nullptr || name == nullptr || value == nullptr || !fitsRequestHeader(name, value))
        return -1;
    return queueCommand(*this, *m_impl,
                        [method, header = std::string(name), text = std::string(value)](
                            RtspClientCore& core, uint64_t) { core.setCmdExtKey(method, header, text); });
}

void CRtspClientSession::Close() {
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->closing)
            return;
        m_impl->closing = true;
    }
    // TEARDOWN goes out on the reactor thread, which owns the connection.
    if (PostMessage(GetID(), kCloseMessage) != 0)
        CNetHandler::Close();
}

int CRtspClientSession::handle_input(int handle) {
    Impl& impl = *m_impl;
    if (!impl.core)
        return -1;
    if (handle == impl.tcp.get()) {
        impl.readTcp();
    } else {
        impl.readUdp(handle);
    }
    if (impl.core->over() && !impl.closing) {
        impl.shutDown();
    } else {
        impl.flush();
        impl.watchHeld();
    }
    return 0;
}

int CRtspClientSession::handle_output(int handle) {
    Impl& impl = *m_impl;
    if (!impl.core || handle != impl.tcp.get())
        return -1;
    if (impl.connecting)
        impl.connectDone();
    impl.flush();
    if (impl.core->over() && !impl.closing)
        impl.shutDown();
    return 0;
}

int CRtspClientSession::handle_exception(int handle) {
    Impl& impl = *m_impl;
    if (impl.core && handle == impl.tcp.get()) {
        if (impl.connecting) {
            impl.connecting = false;
            impl.core->connectFailed();
        } else {
            impl.core->streamClosed();
        }
        if (!impl.closing)
            impl.shutDown();
    }
    return -1;
}

int CRtspClientSession::handle_input_timeout(int handle) {
    Impl& impl = *m_impl;
    if (impl.wakeFd.valid() && handle == impl.wakeFd.get()) {
        impl.releaseHeld();
        return 0;
    }
    if (handle != impl.tickFd.get())
        return -1;
    if (impl.core && !impl.core->over() && !impl.closing) {
        impl.core->tick(nowMs());
        // A picture that waits for a next packet which a paused stream does not send goes on. While one is
        // held that only a pause lets go, the clock comes when the pause would be long enough.
        impl.handMedia();
        const uint64_t dueMs = m_mediaBuffer.Idle(Tramnet::Reactor::loopTimeMs());
        if (const uint64_t tickMs = dueMs == 0 ? kTickMs : std::clamp<uint64_t>(dueMs, kSoonestTickMs, kTickMs);
            tickMs != impl.tickMs && RegisterSock(impl.tickFd.get(), kEventRead, tickMs * 1000) == 0)
            impl.tickMs = tickMs;
        impl.flush();
        if (impl.core->over())
            impl.shutDown();
        else
            impl.watchHeld();
    }
    return 0;
}

int CRtspClientSession::handle_message(long, long message, long) {
    Impl& impl = *m_impl;
    switch (message) {
        case kStartMessage:
            impl.begin();
            if (impl.core->over())
                impl.shutDown();
            break;
        case kResolvedMessage:
            if (impl.core && !impl.core->over()) {
                impl.onResolved();
                if (impl.core->over())
                    impl.shutDown();
            }
            break;
        case kCommandMessage:
            impl.runCommands();
            break;
        case kCloseMessage:
            impl.finished = true;
            if (impl.core) {
                impl.core->teardown(nowMs());
                impl.flush();
            }
            impl.shutDown();
            CNetHandler::Close();
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace Quelto::Rivosvr
