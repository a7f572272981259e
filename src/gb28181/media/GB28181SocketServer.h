// The media sockets of playback, record download, voice talk and decoder forwarding. A server owns the
// socket on which a device sends RTP and the parse handles that turn it into frames; it does not read by
// itself: handed to the receive pool (GB28181StreamProcessManager) or the talk pool (GB28181_RecvTalkThread)
// it is read on the reactor, and its frames reach the procedures attached through it. Its post client sends
// the host's media to the device.
//
// A component's life with a server:
//
//     auto server = std::make_unique<CGB28181UDPServer>();
//     server->SetDeviceIP(device.getDeviceIP());    // nothing is taken from anyone else
//     if (server->Listen(port) < 0) ... fail the start
//     server->AttachFrameProc(proc);                // playback, download: frames of parse handle A
//     if (GB28181StreamProcessManager::instance().AddTask(server.get()) < 0) ... fail: the pool is full
//     ... send the INVITE; on the answer: server->SetAnswerIP(the answer's "c=" address);
//     GB28181StreamProcessManager::instance().DecTask(server.get());  // no frame after this returns
//     server.reset();  releasePort(port);
//
// Playback, download and decoder frames are bare elementary frames. A talk call's server gives the device's
// audio in the private frame format through its second handle, and sends the host's from its own port:
//
//     server->SetTransportType(GB28181SocketServer::kTalkStreamKind);  server->SetDeviceIP(ip);
//     server->Listen(port);  server->PostFromOwnSocket();  server->StartPost(ip, devicePort);
//     server->AttachTalkFrameProc(proc);
//     if (GB28181_RecvTalkThread::instance().Push(server.get()) < 0) ... fail startRecv: 64 calls receive
//     packer.pack(frame, out);  server->GetPostClient().SendPostData(out.bytes());   // each put
//     GB28181_RecvTalkThread::instance().Pop(server.get());  server->Close();  releasePort(port);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/RPCRTPParseHandle.h"
#include "gb28181/media/GB28181UDPClient.h"
#include "gb28181/media/MediaSocketWatch.h"

namespace RPC::GB28181 {

enum class MediaTransport : int { tcp = 0, udp = 1 };

class GB28181SocketServer {
public:
    using FrameProc = CRPCRTPParseHandle::FrameProc;

    // The stream kind that SetTransportType gives a talk server: audio in the private frame format.
    static constexpr int kTalkStreamKind = CRPCRTPParseHandle::kInterleaved;

    GB28181SocketServer();
    virtual ~GB28181SocketServer();
    GB28181SocketServer(const GB28181SocketServer&) = delete;
    GB28181SocketServer& operator=(const GB28181SocketServer&) = delete;

    // Opens the socket on any local address at `port` (one that is open already stays); the descriptor, or
    // -1 with a log line when it cannot be opened or bound.
    virtual int Listen(uint16_t port) = 0;
    // Closes the socket. A pool that still reads it lets it go once it has stopped reading.
    virtual int Close() = 0;

    // Where media may come from: the device's registered address, and the "c=" address of its answer, from
    // any port. Until one is set nothing is taken. From any thread.
    void SetDeviceIP(const std::string& ip);
    void SetAnswerIP(const std::string& ip);

    // Frame procedures of parse handle A (video, and whatever a non-talk server receives).
    int AttachFrameProc(const FrameProc& proc) { return m_handleA.attach(proc); }
    int DetachFrameProc(const FrameProc& proc) { return m_handleA.detach(proc); }
    bool IsFrameProcAttached(const FrameProc& proc) const { return m_handleA.isAttached(proc); }
    // Frame procedures of parse handle B, which the talk pool feeds; -1 (false) on a TCP server.
    virtual int AttachTalkFrameProc(const FrameProc& proc) = 0;
    virtual int DetachTalkFrameProc(const FrameProc& proc) = 0;
    virtual bool IsTalkFrameProcAttached(const FrameProc& proc) const = 0;

    // The channel: the talk pool's TCP framing must carry it, and it is stamped into the frames. Set it, and
    // the stream kind, before the server is handed to a pool.
    virtual void SetStreamMode(int mode);
    int GetStreamMode() const { return m_streamMode; }
    // The stream kind of the parse handles: a program stream (the default), or kTalkStreamKind for talk.
    virtual void SetTransportType(int kind) = 0;
    virtual MediaTransport GetTransportType() const = 0;

    // Sending through the post client: the local address to send from, then the destinations.
    int ConfigPostServerIP(const std::string& ip);
    int StartPost(const std::string& ip, uint16_t port);
    int StopPost(const std::string& ip, uint16_t port);
    bool IsPosting() const { return m_posting; }
    CGB28181UDPClient& GetPostClient() { return m_postClient; }

    // The socket's descriptor, -1 when closed.
    virtual int GetSocket() const = 0;

    // Whether a pool reads the socket now: false before it was handed to one, after the pool let it go, and
    // after a cut for silence.
    bool IsReceiving() const { return m_state->receiving.load(); }
    // A server that is paused on purpose (playback) is never cut for silence.
    void SetAlwaysActive(bool active);
    bool GetAlwaysActive() const;
    // Milliseconds of the monotonic clock when the server last received, or was handed to a pool.
    int64_t GetLastActiveTime() const;

    CRPCRTPParseHandle& GetParseHandle() { return m_handleA; }
    virtual CRPCRTPParseHandle* GetTalkParseHandle() = 0;

    // For the pools: what the reading handler shares, the feed of a handle, and the open socket.
    const std::shared_ptr<detail::MediaSocketState>& state() const { return m_state; }
    detail::HandleFeed& feed(detail::MediaSocketPool::Target target);
    virtual std::shared_ptr<Quelto::Tramnet::CSockDgram> datagramSocket() const { return nullptr; }
    virtual std::shared_ptr<Quelto::Tramnet::CSockAcceptor> acceptor() const { return nullptr; }

protected:
    // Handle B is the talk handle; only a UDP server hands it out.
    CRPCRTPParseHandle m_handleA;
    CRPCRTPParseHandle m_handleB;
    CGB28181UDPClient m_postClient;
    std::shared_ptr<detail::MediaSocketState> m_state;
    detail::HandleFeed m_feedA{m_handleA};
    detail::HandleFeed m_feedB{m_handleB};
    int m_streamMode = 0;
    bool m_posting = false;
};

class CGB28181UDPServer : public GB28181SocketServer {
public:
    CGB28181UDPServer();
    ~CGB28181UDPServer() override;

    int Listen(uint16_t port) override;
    int Close() override;

    int AttachTalkFrameProc(const FrameProc& proc) override { return m_handleB.attach(proc); }
    int DetachTalkFrameProc(const FrameProc& proc) override { return m_handleB.detach(proc); }
    bool IsTalkFrameProcAttached(const FrameProc& proc) const override { return m_handleB.isAttached(proc); }

    void SetStreamMode(int mode) override;
    void SetTransportType(int kind) override;
    MediaTransport GetTransportType() const override { return MediaTransport::udp; }
    int GetSocket() const override;

    CRPCRTPParseHandle* GetTalkParseHandle() override { return &m_handleB; }
    // Lets the post client send from this server's socket; false while it is closed.
    bool PostFromOwnSocket();

    std::shared_ptr<Quelto::Tramnet::CSockDgram> datagramSocket() const override;

private:
    mutable std::mutex m_socketMutex;
    std::shared_ptr<Quelto::Tramnet::CSockDgram> m_socket;
};

class CGB28181TCPServer : public GB28181SocketServer {
public:
    CGB28181TCPServer();
    ~CGB28181TCPServer() override;

    // Listens with a backlog of 32.
    int Listen(uint16_t port) override;
    int Close() override;

    int AttachTalkFrameProc(const FrameProc&) override { return -1; }
    int DetachTalkFrameProc(const FrameProc&) override { return -1; }
    bool IsTalkFrameProcAttached(const FrameProc&) const override { return false; }

    void SetTransportType(int kind) override { m_handleA.setTransportType(kind); }
    MediaTransport GetTransportType() const override { return MediaTransport::tcp; }
    int GetSocket() const override;

    CRPCRTPParseHandle* GetTalkParseHandle() override { return nullptr; }

    std::shared_ptr<Quelto::Tramnet::CSockAcceptor> acceptor() const override;

private:
    mutable std::mutex m_socketMutex;
    std::shared_ptr<Quelto::Tramnet::CSockAcceptor> m_socket;
};

}  // namespace RPC::GB28181
