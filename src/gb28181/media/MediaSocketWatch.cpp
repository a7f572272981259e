#include "gb28181/media/MediaSocketWatch.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "gb28181/media/GB28181RecvTalkThread.h"
#include "gb28181/media/GB28181SocketServer.h"
#include "platform/media/RtpSourceFilter.h"
#include "platform/net/NetHandler.h"
#include "platform/net/SockAddrIPv4.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/LogLimiter.h"

namespace RPC::GB28181::detail {

namespace {

using Quelto::Tramnet::CMediaPacket;
using Quelto::Tramnet::CNetHandler;
using Quelto::Tramnet::CSockAddrIPv4;

constexpr size_t kBatch = 32;
// What the end reads at most, in batches, before it leaves the rest to its own last read.
constexpr size_t kEndBatches = 64;
// How far the pause may move before the socket's time-out follows it.
constexpr int64_t kTimeoutSlackMs = 10;
// What one TCP connection may hold of a frame that has not fully arrived.
constexpr size_t kTcpBuffer = size_t{128} * 1024;

// Anyone can connect to a media port that waits for its device.
Quelto::Bascor::CLogLimiter& g_refusedConnections =
    *new Quelto::Bascor::CLogLimiter("GB28181: media connections of another peer");

uint64_t timeoutUs(int64_t ms) { return static_cast<uint64_t>(ms) * 1000; }

// The state whose socket this thread is reading, if any: a remove from inside that read's frame procedure must
// not wait for the read to end.
thread_local const MediaSocketState* t_reading = nullptr;

// One read of a server's socket by its reading handler, counted while it lasts; empty once the pool has let go
// of the server, when nothing may be read. The count is raised before the check, and the pool marks the state
// before it looks at the count, so that either this sees the mark or the pool waits for this read.
class ReadScope {
public:
    explicit ReadScope(MediaSocketState& state) : m_state(state), m_outer(std::exchange(t_reading, &state)) {
        m_state.reading.fetch_add(1);
        m_open = !m_state.released.load();
    }
    ~ReadScope() {
        t_reading = m_outer;
        if (m_state.reading.fetch_sub(1) == 1 && m_state.released.load()) {
            std::lock_guard lock(m_state.drainLock);
            m_state.drained.notify_all();
        }
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

    explicit operator bool() const { return m_open; }

private:
    MediaSocketState& m_state;
    const MediaSocketState* const m_outer;
    bool m_open;
};

// Cuts RTP over TCP as a device asked for RTP/AVP/TCP sends it: each packet behind its 16-bit length
// (RFC 4571, 2). Answers how much of `buffer` was used; the rest is the start of a packet still coming. A
// length too short for an RTP header is no packet and is passed over.
size_t splitLengthPrefixedPackets(std::span<const uint8_t> buffer,
                                  const std::function<void(std::span<const uint8_t>)>& packet) {
    constexpr size_t kMinPacket = 13;  // the fixed header and a payload byte
    size_t at = 0;
    while (at + 2 <= buffer.size()) {
        const size_t length = size_t{buffer[at]} << 8 | buffer[at + 1];
        if (at + 2 + length > buffer.size())
            break;
        if (length >= kMinPacket)
            packet(buffer.subspan(at + 2, length));
        at += 2 + length;
    }
    return at;
}

// Reads what the device's connection holds now and hands on each whole packet: interleaved RTP on `channel` for
// talk, RTP behind its length for a recording. Whether anything was read.
bool readPackets(MediaConnection& connection, MediaSocketPool::Target target, int channel,
                 const std::function<void(std::span<const uint8_t>)>& packet) {
    for (bool read = false;; read = true) {
        std::vector<uint8_t>& buffer = connection.buffer;
        const int got =
            connection.stream.Recv(buffer.data() + connection.buffered, buffer.size() - connection.buffered);
        if (got <= 0)
            return read;  // nothing more now; a closed peer comes as handle_exception
        const size_t total = connection.buffered + static_cast<size_t>(got);
        const std::span<const uint8_t> buffered(buffer.data(), total);
        const size_t used = target == MediaSocketPool::Target::talk
                                ? splitInterleavedFrames(buffered, channel,
                                                         [&](std::span<const uint8_t> frame) {
                                                             packet(frame.subspan(4));  // bare RTP
                                                         })
                                : splitLengthPrefixedPackets(buffered, packet);
        connection.buffered = total - used;
        if (connection.buffered == buffer.size())
            connection.buffered = 0;  // a frame that can never fit: the bytes are damage
        else if (used > 0 && connection.buffered > 0)
            std::copy(buffer.begin() + static_cast<ptrdiff_t>(used), buffer.begin() + static_cast<ptrdiff_t>(total),
                      buffer.begin());
    }
}

// Reads one listed server for its pool: datagrams, or the device's TCP connection: interleaved RTP for talk,
// RTP behind its length for a recording.
class MediaSocketWatch : public CNetHandler {
public:
    MediaSocketWatch(MediaSocketPool& pool, GB28181SocketServer* server, std::shared_ptr<MediaSocketState> state,
                     std::shared_ptr<Quelto::Tramnet::CSockDgram> datagrams,
                     std::shared_ptr<Quelto::Tramnet::CSockAcceptor> acceptor, int channel)
        : m_pool(pool),
          m_server(server),
          m_state(std::move(state)),
          m_datagrams(std::move(datagrams)),
          m_acceptor(std::move(acceptor)),
          m_channel(channel) {}

    bool start() {
        const int fd = m_datagrams ? m_datagrams->GetHandle() : m_acceptor->GetHandle();
        return watch(fd, m_pool.silenceMs());
    }

protected:
    int handle_input(int handle) override {
        if (m_ended)
            return 0;
        const ReadScope scope(*m_state);
        if (!scope) {
            // The end, or a stop, has taken over: the socket is the end's to read, or nobody's.
            stopReading();
            return 0;
        }
        if (m_datagrams && handle == m_datagrams->GetHandle()) {
            readDatagrams();
            return 0;
        }
        if (m_acceptor && handle == m_acceptor->GetHandle())
            return accept();
        if (m_connection && handle == m_connection->stream.GetHandle())
            return readConnection();
        return -1;
    }

    int handle_input_timeout(int handle) override {
        // The stream's quiet first: a unit that only the next time stamp would end leaves at a pause, the last
        // before a playback's pause or a stall of the device alike.
        const int64_t now = nowMs();
        const auto pauseDue = static_cast<int64_t>(m_state->gate.Idle(static_cast<uint64_t>(now)));
        const auto soonest = [&](int64_t ms) { return pauseDue != 0 ? std::min(ms, pauseDue) : ms; };
        // Silence counts from the last datagram, or from the moment a pause ended, whichever is later.
        const int64_t silence = m_pool.silenceMs();
        if (m_state->alwaysActive.load()) {
            active();
            watch(handle, soonest(silence));
            return 0;
        }
        const int64_t idle = now - m_state->lastActiveMs.load();
        if (idle < silence) {
            watch(handle, soonest(silence - idle));
            return 0;
        }
        silenced();
        return -1;
    }

    int handle_exception(int handle) override {
        if (m_connection && handle == m_connection->stream.GetHandle()) {
            const ReadScope scope(*m_state);
            if (!scope) {
                // What the device sent before it hung up is the end's to read.
                stopReading();
                return -1;
            }
            // The device hung up; it may connect again. The descriptor closes only once the reactor has let
            // go of it, so that a new socket with its number cannot be mistaken for it.
            {
                std::lock_guard lock(m_state->drainLock);
                m_state->connection.reset();
            }
            m_retired = std::move(m_connection);
            m_retired->buffered = 0;
            if (m_acceptor) {
                watch(m_acceptor->GetHandle(), m_pool.silenceMs());
                watchForPause(m_acceptor->GetHandle());  // a unit it left behind leaves at the pause
            }
            return -1;
        }
        XL_LOG(kLogError, "media socket failed, server:%p\n", static_cast<void*>(m_server));
        silenced();
        return -1;
    }

    int handle_message(long, long message, long) override {
        if (message == kWatchStop)
            Close();
        else if (message == kWatchLost && !m_silenced)
            silenced();
        else if (message == kWatchDrain)
            drained();
        else if (message == kWatchStarted && !m_silenced && m_state->watcher.load() == GetID())
            m_state->receiving.store(true);
        return 0;
    }

    int handle_close(int) override {
        long self = GetID();
        m_state->watcher.compare_exchange_strong(self, 0);
        return 0;
    }

private:
    ~MediaSocketWatch() override = default;

    void active() { m_state->lastActiveMs.store(nowMs(), std::memory_order_relaxed); }

    // Hands one packet on. The pool may let go of the receiver in the middle of a read (an end that could not
    // wait for this thread); what it read before then is the device's and waits for the end.
    void put(std::span<const uint8_t> packet) {
        if (m_state->gate.Put(CMediaPacket(packet)) == 0 && m_state->released.load()) {
            std::lock_guard lock(m_state->drainLock);
            m_state->leftovers.emplace_back(packet.begin(), packet.end());
        }
    }

    void stopReading() {
        if (m_datagrams)
            RemoveSock(m_datagrams->GetHandle());
        if (m_connection)
            RemoveSock(m_connection->stream.GetHandle());
        if (m_acceptor)
            RemoveSock(m_acceptor->GetHandle());
        m_ended = true;
    }

    // One batch; how many datagrams it held.
    int readDatagrams() {
        auto& batch = loopBatch();
        const int got = m_datagrams->RecvBatch(batch);
        if (got <= 0)
            return 0;  // none, or a passing error (an ICMP answer to our own sending); the socket goes on
        bool taken = false;
        const auto now = static_cast<uint64_t>(nowMs());
        for (size_t i = 0; i < batch.size(); ++i) {
            if (batch.truncated(i) || !m_state->fromDevice(batch.sender(i).GetIp()))
                continue;
            // Of the device's address, only the stream's source: one SSRC, followed when the device starts over.
            const auto bytes = batch.datagram(i);
            switch (m_source.put(bytes, 0, batch.sender(i).GetPort(), now)) {
                case Quelto::Media::RtpSourceFilter::Verdict::take:
                    put(bytes);
                    break;
                case Quelto::Media::RtpSourceFilter::Verdict::tookOver:
                    XL_LOG(kLogInfo, "the stream goes on under SSRC %08X after %08X\n", m_source.ssrc().value_or(0),
                           m_source.previousSsrc());
                    for (const std::vector<uint8_t>& held : m_source.released())
                        put(held);
                    break;
                case Quelto::Media::RtpSourceFilter::Verdict::held:
                case Quelto::Media::RtpSourceFilter::Verdict::drop:
                    continue;
            }
            taken = true;
        }
        // Only the device's datagrams count: a stranger's must not hide that the device fell silent.
        if (taken) {
            active();
            watchForPause(m_datagrams->GetHandle());
        }
        return got;
    }

    // Once a unit waits that only a pause lets go, the socket times out at the stream's pause rather than at
    // its silence. Right after a read that is the whole pause, which changes only with the stream's unit
    // interval, so the socket is seldom registered again: a time-out a little early asks for the rest.
    void watchForPause(int handle) {
        const auto due = static_cast<int64_t>(m_state->gate.Idle(static_cast<uint64_t>(nowMs())));
        if (due != 0 && due < m_pool.silenceMs() && std::abs(due - m_timeoutMs) > kTimeoutSlackMs)
            watch(handle, due);
    }

    bool watch(int handle, int64_t timeoutMs) {
        if (RegisterSock(handle, kEventRead, timeoutUs(timeoutMs)) != 0)
            return false;
        m_timeoutMs = timeoutMs;
        return true;
    }

    int accept() {
        CSockAddrIPv4 peer;
        Quelto::Tramnet::CSockStream stream;
        if (m_acceptor->Accept(stream, &peer) != 0)
            return 0;
        m_retired.reset();
        if (m_connection || !m_state->fromDevice(peer.GetIp())) {
            XL_LOG_LIMITED(g_refusedConnections, peer.GetIpStr(),
                           XL_LOG(kLogWarning, "media connection from %s refused\n", peer.GetIpStr().c_str()));
            return 0;  // `stream` closes
        }
        auto connection = std::make_shared<MediaConnection>();
        connection->stream = std::move(stream);
        connection->buffer.resize(kTcpBuffer);
        if (!watch(connection->stream.GetHandle(), m_pool.silenceMs()))
            return 0;
        m_connection = std::move(connection);
        {
            std::lock_guard lock(m_state->drainLock);
            m_state->connection = m_connection;
        }
        active();
        return -1;  // one connection at a time: the listener rests while it lasts
    }

    int readConnection() {
        if (readPackets(*m_connection, m_pool.target(), m_channel,
                        [this](std::span<const uint8_t> rtp) { put(rtp); })) {
            active();
            watchForPause(m_connection->stream.GetHandle());
        }
        return 0;
    }

    // The recording ends: what waits in the socket, or in the device's connection, is handed on now, and
    // nothing is read here afterwards. The end's own read is then the only one, so that nothing the device
    // sent before its notice is read here and dropped at a gate that has already let go of the receiver.
    void drained() {
        if (const ReadScope scope(*m_state); scope && !m_ended) {
            if (m_datagrams)
                for (size_t batches = 0; batches < kEndBatches && readDatagrams() > 0; ++batches) {
                }
            // A device that connected just before its notice: its connection, and what it sent, wait to be taken.
            if (m_acceptor && !m_connection)
                accept();
            if (m_connection)
                readConnection();
        }
        stopReading();
        {
            std::lock_guard lock(m_state->drainLock);
            ++m_state->drains;
        }
        m_state->drained.notify_all();
    }

    void silenced() {
        m_silenced = true;
        if (!m_pool.dropSilent(m_server, GetID()))
            return;  // its owner is taking it out right now
        m_state->receiving.store(false);
        XL_LOG(kLogWarning, "let go to reconnect,tempServer:%p\n", static_cast<void*>(m_server));
        m_state->lastActiveMs.store(nowMs());
        m_state->gate.Put(CMediaPacket());  // the owner's procedures get the empty frame
        Close();
    }

    MediaSocketPool& m_pool;
    GB28181SocketServer* const m_server;  // a key only: never dereferenced
    const std::shared_ptr<MediaSocketState> m_state;
    const std::shared_ptr<Quelto::Tramnet::CSockDgram> m_datagrams;
    Quelto::Media::RtpSourceFilter m_source;
    const std::shared_ptr<Quelto::Tramnet::CSockAcceptor> m_acceptor;
    const int m_channel;
    std::shared_ptr<MediaConnection> m_connection;  // shared with the state, for the end
    std::shared_ptr<MediaConnection> m_retired;
    bool m_silenced = false;
    bool m_ended = false;     // the end has read what was left: this handler reads no more
    int64_t m_timeoutMs = 0;  // of the socket watched
};

}  // namespace

Quelto::Tramnet::CDgramBatch& loopBatch() {
    // Room for the largest datagram: a device that sends jumbo RTP packets loses none of them.
    thread_local Quelto::Tramnet::CDgramBatch batch(kBatch, Quelto::Tramnet::CSockDgram::kMaxDatagram);
    return batch;
}

int64_t nowMs() { return static_cast<int64_t>(Quelto::Bascor::Detail::monotonicMicroseconds() / 1000); }

uint32_t ipv4(const std::string& text) {
    if (text.empty())
        return 0;
    const Quelto::Tramnet::CSockAddrIPv4 address(text.c_str(), 0);
    return address.IsValid() ? address.GetIp() : 0;
}

int HandleFeed::Put(const Quelto::Tramnet::CMediaPacket& packet) {
    return m_handle.RTPPacketHandle(packet.data(), static_cast<int>(packet.length())) ? 0 : -1;
}

void awaitReads(MediaSocketState& state) {
    if (t_reading == &state)
        return;
    std::unique_lock lock(state.drainLock);
    state.drained.wait(lock, [&] { return state.reading.load() == 0; });
}

int MediaSocketPool::add(GB28181SocketServer* server) {
    if (server == nullptr) {
        XL_LOG(kLogError, "pSocketServer is NULL\n");
        return -1;
    }
    const auto& state = server->state();
    auto datagrams = server->datagramSocket();
    auto acceptor = server->acceptor();
    if (!datagrams && !acceptor) {
        XL_LOG(kLogError, "AddTask: the server has no open socket\n");
        return -1;
    }
    // A read of the last reading handler that a stop from inside a callback did not wait for ends first, so that
    // the server's parse handle has one reader at a time. It waits for that handler's reactor thread, whose read
    // hands nothing on any more but a frame already under way; outside the pool's lock, which that thread takes.
    awaitReads(*state);
    std::lock_guard lock(m_mutex);
    if (m_servers.count(server) != 0)
        return 0;
    if (m_servers.size() >= m_capacity) {
        XL_LOG(kLogError, "the receive pool already serves %d servers\n", static_cast<int>(m_capacity));
        return -1;
    }
    state->lastActiveMs.store(nowMs());
    state->released.store(false);
    {
        std::lock_guard leftoverLock(state->drainLock);
        state->leftovers.clear();
        state->connection.reset();
    }
    state->gate.AddLevel2Buffer(&server->feed(m_target));  // already in place after a silence cut
    Quelto::Tramnet::THandlerPtr<MediaSocketWatch> watch(
        new MediaSocketWatch(*this, server, state, std::move(datagrams), std::move(acceptor), server->GetStreamMode()));
    const long watcherId = watch->GetID();  // taken first: once it watches, it may close itself on its loop
    if (!watch->start()) {
        XL_LOG(kLogError, "AddTask: the reactor refused the socket\n");
        watch.reset();
        state->gate.DelLevel2Buffer(&server->feed(m_target));
        return -1;
    }
    // Let go unclosed: from here the pool speaks to the watch by its identifier, and the watch closes itself
    // when told to stop or when the device falls silent.
    watch.release();
    state->watcher.store(watcherId);
    CNetHandler::PostMessage(watcherId, kWatchStarted);
    m_servers.emplace(server, watcherId);
    XL_LOG(kLogWarning, "GB28181 receive pool: added %p, size() = %d\n", static_cast<void*>(server),
           static_cast<int>(m_servers.size()));
    return 0;
}

int MediaSocketPool::remove(GB28181SocketServer* server) {
    if (server == nullptr) {
        XL_LOG(kLogError, "pSocketServer is NULL\n");
        return -1;
    }
    long watcher = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_servers.find(server);
        if (found != m_servers.end()) {
            watcher = found->second;
            m_servers.erase(found);
            XL_LOG(kLogWarning, "GB28181 receive pool: erased %p, size() = %d\n", static_cast<void*>(server),
                   static_cast<int>(m_servers.size()));
        }
    }
    // From here the reading handler reads nothing; a read it began before goes on, to its end, without a
    // receiver, once the feed has left the gate.
    MediaSocketState& state = *server->state();
    state.released.store(true);
    // Also after a silence cut the feed is still in the gate, so this waits for the empty frame under way.
    state.gate.DelLevel2Buffer(&server->feed(m_target));
    // That read runs no frame procedure any more, so this waits for nothing but the handler's reactor thread
    // finishing it; from inside the read's own frame procedure there is nothing to wait for. Under
    // CUnwaitedCloses (a stop from inside another stream's frame callback) that thread may be a callback stopping
    // this one's caller in turn: the read ends on its own, in the shared state and the server that its owner
    // keeps until the wait left here is made.
    if (t_reading != &state) {
        if (Quelto::Bascor::CUnwaitedCloses::active())
            Quelto::Bascor::CUnwaitedCloses::leave([held = server->state()](bool wait) {
                if (wait)
                    awaitReads(*held);
                return held->reading.load() == 0;
            });
        else
            awaitReads(state);
    }
    if (watcher != 0) {
        server->state()->receiving.store(false);
        CNetHandler::PostMessage(watcher, kWatchStop);
    }
    return 0;
}

int MediaSocketPool::drop(GB28181SocketServer* server) {
    if (server == nullptr) {
        XL_LOG(kLogError, "pSocketServer is NULL\n");
        return -1;
    }
    long watcher = 0;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_servers.find(server); found != m_servers.end())
            watcher = found->second;
    }
    if (watcher != 0)
        CNetHandler::PostMessage(watcher, kWatchLost);
    return 0;
}

void MediaSocketPool::drain(GB28181SocketServer* server, std::chrono::milliseconds limit) {
    long watcher = 0;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_servers.find(server); found != m_servers.end())
            watcher = found->second;
    }
    if (watcher == 0)
        return;
    MediaSocketState& state = *server->state();
    std::unique_lock lock(state.drainLock);
    const uint64_t before = state.drains;
    if (CNetHandler::PostMessage(watcher, kWatchDrain) != 0)
        return;
    // A handler that closed meanwhile drops the message; the wait then ends with its limit.
    state.drained.wait_for(lock, limit, [&] { return state.drains != before; });
}

void MediaSocketPool::readConnectionLeft(GB28181SocketServer* server,
                                         const std::function<void(std::span<const uint8_t>)>& packet) {
    MediaSocketState& state = *server->state();
    std::shared_ptr<MediaConnection> connection;
    {
        std::lock_guard lock(state.drainLock);
        connection = state.connection;
    }
    if (!connection) {
        // A device that connected while the reading handler could not take its connection.
        const auto acceptor = server->acceptor();
        Quelto::Tramnet::CSockStream stream;
        CSockAddrIPv4 peer;
        if (!acceptor || acceptor->Accept(stream, &peer) != 0 || !state.fromDevice(peer.GetIp()))
            return;
        connection = std::make_shared<MediaConnection>();
        connection->stream = std::move(stream);
        connection->buffer.resize(kTcpBuffer);
    }
    readPackets(*connection, m_target, server->GetStreamMode(), packet);
}

bool MediaSocketPool::dropSilent(GB28181SocketServer* server, long watcher) {
    std::lock_guard lock(m_mutex);
    const auto found = m_servers.find(server);
    if (found == m_servers.end() || found->second != watcher)
        return false;
    m_servers.erase(found);
    return true;
}

size_t MediaSocketPool::count() const {
    std::lock_guard lock(m_mutex);
    return m_servers.size();
}

}  // namespace RPC::GB28181::detail
