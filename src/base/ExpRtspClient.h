// Plays one RTSP stream of one device into the host's frame callbacks. CExpRtspClient drives the streaming
// library's client session; CRtspBuffer takes the session's packets and turns them into frames, through the
// library's frame assembler, or, for the brands whose streams need repairs, through the RTP parse handle.
//
//     RPC::THandlerPtr<RPC::CExpRtspClient> client(new RPC::CExpRtspClient(serverInfo, ""));
//     client->attach(frameProc);
//     client->startRtspClient(url, 0);   // frames now reach frameProc on the reactor's threads
//     ...
//     client.reset();                    // closed; a frame under way ends first
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/net/MediaBuffer.h"
#include "platform/net/NetHandler.h"
#include "platform/rtsp/RtpFrameBuffer.h"
#include "platform/rtsp/RtspTypes.h"
#include "platform/runtime/DeliveryGate.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/Mutex.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Signal.h"
#include "xenolink/Time.h"

namespace Quelto::Rivosvr {
class CRtspClientSession;
class CSdpInfo;
}  // namespace Quelto::Rivosvr

namespace RPC {

class CRPCRTPParseHandle;

// Holds no packets, whatever its name: the wrapper's receiver, registered with the session's media buffer,
// which hands each packet on at once, to the library's frame assembler or to the RTP parse handle.
// Frames leave on its frame signal, on the thread that handed the packet in.
class CRtspBuffer final : public Quelto::Tramnet::CLevel2Buffer_IF {
public:
    using FrameProc = Quelto::Bascor::TFunction1<void, const Quelto::Stream::CMediaFrame&>;

    // The path a brand name takes. kParseDefaults: the parse handle with its own stream parameters, for
    // "Videotrec", "Watchnet" and every name the table does not know; kLibrary: no name, the frame assembler.
    enum Brand : int { kParseDefaults = 0, kShepherd = 1, kAirpop = 2, kXunmei = 3, kLibrary = 255 };

    // An empty brand name takes the library's frame assembler; any other the RTP parse handle.
    explicit CRtspBuffer(const std::string& brand);
    ~CRtspBuffer() override;

    int brand() const { return m_brand; }

    // RTP packets of the session: one, or those of one read. Put answers 0, or -1 for a null packet.
    int Put(const Quelto::Tramnet::CMediaPacket& packet) override;
    void PutPackets(std::span<const Quelto::Tramnet::CMediaPacket> packets) override;
    // Packets that the assembler holds behind a loss, and their going on when their wait is over.
    uint64_t HeldUntil() override;
    void Release(uint64_t nowMs) override;
    // The session's clock: a picture that a paused stream left waiting for its next packet goes on.
    uint64_t Idle(uint64_t nowMs) override;

    // The number of callbacks attached afterwards, 0 when this one was attached already, -1 when the signal
    // refuses it.
    int attach(const FrameProc& proc);
    // The number still attached, or -1 when it was not attached. A call under way on another thread is not
    // waited for.
    int detach(const FrameProc& proc);

    // The URL as log lines show it (its secrets hidden); an empty one is ignored.
    void setUrl(const std::string& shown);
    // Sets the assembler up from the session's description and restarts the bit-rate statistic. 0, or -1
    // when the library path cannot restore the stream.
    int initFrameBuffer(const Quelto::Rivosvr::CSdpInfo* sdp);
    // The channel stamped on every frame, the rate that frame heads carry and the assembler's frame policy.
    // Safe while packets arrive: they are taken up with the next packet.
    void setChannel(int channel);
    void setFrameRate(int rate);
    void setFramePolicy(int policy);

    // Emits the end-of-stream mark, an empty frame, unless the stream has had one already.
    void sendInvalidPacket();

    // Work that may emit frames, from beginActivity to the end of the activity. While one runs on some thread,
    // retire from another thread waits for it; the wrapper opens one under its lock before it emits outside
    // that lock.
    using Activity = Quelto::Bascor::CDeliveryGate::Pass;
    [[nodiscard]] Activity beginActivity() { return m_gate.enter(); }

    // Ends the buffer for its owner, once the buffer no longer gets packets: no frame leaves after this.
    // From another thread it waits for emissions under way; from inside a frame callback of this buffer it
    // returns at once, and that emission sends nothing more; so it does under CUnwaitedCloses (a stop from
    // inside a callback of another stream), and a later retire from outside waits for what is still under
    // way. The buffer itself stays until its owners go.
    void retire();
    // Whether an emission, or other work of the buffer, is under way on any thread.
    bool busy() const { return m_gate.busy(); }

private:
    void applySettings();
    void emit(const Quelto::Stream::CMediaFrame& frame);
    void onParsedFrame(const Quelto::Stream::CMediaFrame& frame);
    void countBytes(size_t length, uint64_t nowMs);
    void putLibrary(std::span<const uint8_t> packet, uint64_t nowMs);
    void emitReady();
    bool retired() const { return m_gate.closed(); }

    int m_brand = kLibrary;
    std::unique_ptr<CRPCRTPParseHandle> m_pRTP_handler;
    Quelto::Rivosvr::CRtpFrameBuffer m_frames;
    Quelto::Bascor::TSignal1<const Quelto::Stream::CMediaFrame&> m_ChanMonitorSignalHandler{32};
    std::string m_url = "(no url)";  // as log lines show it

    // Set from any thread, taken up on the packet thread.
    std::atomic<int> m_channel{0};
    std::atomic<int> m_frameRate{25};
    std::atomic<int> m_framePolicy{0};
    std::atomic<bool> m_settingsChanged{false};

    // The packet thread's own.
    bool m_restartStatistic = true;
    uint32_t m_byteCount = 0;
    uint64_t m_statisticStart = 0;
    uint64_t m_lastPacketMs = 0;

    std::atomic<bool> m_ended{false};  // the end-of-stream mark has gone out
    // Activities under way, on any thread; closed once the owner lets go, and nothing more leaves then.
    Quelto::Bascor::CDeliveryGate m_gate;
};

// One RTSP stream of one device, held by its owner in a THandlerPtr (base/HandlerPtr.h), which closes it.
class CExpRtspClient final : public Quelto::Tramnet::CNetHandler {
public:
    using FrameProc = CRtspBuffer::FrameProc;

    // Session states, as getSessionState reports them.
    enum State : int { kPlaying = 0, kStarting = 1, kTornDown = 2 };

    // `brand` is empty but for the cameras whose streams need repairs ("Watchnet", "Shepherd", "Airpop").
    CExpRtspClient(const Quelto::Component::ServerInfo& server, const std::string& brand);

    // Connects to `url` and sets the stream up without waiting; PLAY follows the setup. `mode` 0 is RTP
    // interleaved over TCP and 1 is UDP (multicast with setExtOption), unless the record's socketType is 0 or
    // 1, which decides. True also when a session runs already.
    bool startRtspClient(const char* url, int mode);

    int attach(const FrameProc& proc);
    int detach(const FrameProc& proc);

    // Ends the stream and the handler. A frame callback may call it; from any other thread, no callback runs
    // once it has returned. No frame marks the end. Under CUnwaitedCloses (a stop from inside a callback of
    // another stream) it waits for no other thread: a callback under way there ends on its own, inside the
    // frame buffer, which the wait it leaves (CUnwaitedCloses::leave) holds jointly with the wrapper.
    void Close() override;

    bool getSessionState(int& state);
    // 0 (OPTIONS), 7 (GET_PARAMETER) or -1 (none), taken at the next start.
    bool setKeepaliveMethod(int method);
    // Milliseconds without media after which the stream counts as lost; taken at the next start unless 0.
    bool setStreamIdleTimeout(unsigned timeoutMs);
    // Set, the next start asks for multicast.
    int setExtOption(uint8_t flag);

    // A header for every later request of `method`; set before the start, it waits for the session and is in
    // its first request of the method. The key "Param" instead holds a playback range,
    // "yyyy-MM-dd HH:mm:ss;yyyy-MM-dd HH:mm:ss" (an empty end leaves it open), which the PLAY after the setup
    // asks for.
    int setOptions(int method, const char* key, const char* value);
    // A request of `method` with `message`, if any, as its text/parameters body; no reply is awaited.
    int sendExtMsg(int method, const char* message, char* reply = nullptr, int replyLength = 0);
    int SendExtMsgToRtspClient(int method, const char* message, char* reply = nullptr, int replyLength = 0);

    int Pause();
    // Plays on from where the stream was paused; `flag` must be false.
    int Resume(bool flag);
    // Plays the playback range from `time` on.
    int seekByTime(const Quelto::Bascor::CTime& time);
    int seek(int offset, int position);

    // The session's description once it is set up, else null.
    const char* getSdp();

    bool setFramePolicy(int policy);
    bool setFrameRate(int rate);
    bool setMonitorChannel(int channel);

protected:
    ~CExpRtspClient() override;
    int handle_message(long id, long message, long argument) override;

private:
    // The frame buffer until Close, then null; under m_mutex.
    CRtspBuffer* openBuffer() const { return m_closed ? nullptr : m_buffer.get(); }
    // Hands a setting to the frame buffer until Close; logs when it is closed.
    bool setOnBuffer(void (CRtspBuffer::*setter)(int), int value);
    // Marks the session torn down and emits the end-of-stream mark once `lock` is let go.
    void endStream(std::unique_lock<Quelto::Bascor::CMutex>& lock);

    int play();

    Quelto::Bascor::CMutex m_mutex;
    int m_state = kStarting;
    Quelto::Tramnet::THandlerPtr<Quelto::Rivosvr::CRtspClientSession> m_client;
    // Close retires the buffer, but it stays at least until the loop frees this wrapper: a frame callback that
    // closes the wrapper is one of the buffer's emissions, and every emission runs on this wrapper's loop.
    const std::shared_ptr<CRtspBuffer> m_buffer;
    bool m_closed = false;
    std::string m_url;
    std::string m_logUrl;
    bool m_setUp = false;     // the session's setup has been answered
    bool m_attached = false;  // m_buffer gets the session's packets
    Quelto::Component::ServerInfo m_server;
    int m_keepAlive = Quelto::Rivosvr::RTSP_OPTIONS;
    bool m_keepAliveSet = true;
    unsigned m_idleTimeoutMs = 60000;
    bool m_multicast = false;
    Quelto::Rivosvr::UtcTime m_playStart;
    Quelto::Rivosvr::UtcTime m_playEnd;
    bool m_ranged = false;
    // Headers set before the start, which the session takes before it sends anything.
    struct Header {
        Quelto::Rivosvr::rtsp_method_t method;
        std::string name;
        std::string value;
    };
    std::vector<Header> m_headers;
    std::string m_sdp;
};

}  // namespace RPC
