// Live video that a camera sends as a raw MPEG-4 elementary stream in the body of an HTTP reply, rather than
// over RTP. The client sends its owner's request, checks the reply head, then reads the endless body on a
// thread of its own, cuts it into frames, wraps each in the private frame format and emits it to the attached
// frame procedures, from the first intra frame on. An empty frame marks the end of the stream.
//
//     const auto client = RPC::makeClosed<RPC::CHttpMediaClient>(0, server, 0, "JVC");
//     client->start("GET /api/video?encode=mpeg4 HTTP/1.1\r\nHost: 192.0.2.7\r\n\r\n", onFrame);
//     ...
//     client->stop(onFrame);   // also from inside onFrame, which may then delete the client
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/ClosedBeforeDestruction.h"
#include "base/StreamStops.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Thread.h"

namespace RPC {

class CHttpMediaClient final : public CClosedBeforeDestruction, public Quelto::Bascor::CThread {
public:
    using FrameProc = Quelto::Bascor::TFunction1<void, const Quelto::Stream::CMediaFrame&>;

    // Frames are cut the JVC way for the brand "JVC", at user data for any other.
    CHttpMediaClient(int channel, const Quelto::Component::ServerInfo& server, int streamType,
                     const std::string& brand);

    // The attribute byte of the frames' video block (default 3).
    void setStreamOption(int attribute);
    // 1 (the default) names the video MPEG-4 in the frames' video block; anything else H.264.
    void setStreamFlag(uint8_t flag);

    // The first procedure opens the stream: it connects to the camera's address and port, sends `request`
    // byte for byte and starts reading once the reply head says "200 OK", the camera having 3 s to connect and
    // 3 s to answer. A procedure started while the stream runs shares it; a stream that the camera ended opens
    // again. False, with nothing attached or open, when a step fails.
    bool start(const std::string& request, const FrameProc& proc);
    // Detaches the procedure; the last one ends the stream. Called from another thread, no call of the
    // procedure runs once it has returned; called from inside it, the client may be deleted right after. From
    // inside a frame procedure of another stream it waits for no other thread, and the thread ends on its own;
    // deleting the client waits for it, so keep the client until the stop can be waited for.
    // False when the procedure was not attached and no stream had to be ended.
    bool stop(const FrameProc& proc);

    int getStreamType() const { return m_streamType; }

    static constexpr int kConnectMs = 3000;
    static constexpr int kReplyHeadMs = 3000;
    // A camera silent this long is told to the procedures with an end mark; reading goes on.
    static constexpr uint64_t kSilenceMs = 5500;

protected:
    void threadProc() override;

private:
    struct Stream;

    // Ends the stream and the thread; from inside a frame procedure it only asks, and the thread then leaves the
    // stream alone.
    void closeBeforeDestruction() override;
    // The fan-out's hooks.
    bool openStream();
    bool closeStream();

    int m_streamType;
    std::atomic<bool> m_destroying{false};
    std::mutex m_requestMutex;
    std::string m_request;  // what the start that opens the stream sends
    // Shared with the thread, which keeps it while it runs: the client may be deleted from inside a frame
    // procedure, while the thread is still emitting.
    std::shared_ptr<Stream> m_stream;
    CStreamStops m_stops;

    XL_CLOSED_BY_DELETE(CHttpMediaClient) = default;
};

}  // namespace RPC
