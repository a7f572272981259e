// The live stream of one channel and stream type of a HIKVISION device. It comes over the private protocol,
// with a media heartbeat every 5 s, or, for a device reached on port 80 and for the models that serve it so,
// over RTSP on port 554. The first callback opens the stream and the last one closes it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/FanOut.h"
#include "base/HandlerPtr.h"
#include "base/LiveStreamSource.h"
#include "base/StreamStops.h"
#include "hikvision/HikvisionSession.h"
#include "xenolink/Timer.h"

namespace RPC {
class CExpRtspClient;
}

namespace RPC::HIKVISION {

class CHikvisionNetMsgHandle;

class CHikvisionStreamSourceManager final : public CLiveStreamSource {
public:
    CHikvisionStreamSourceManager(int channel, const Quelto::Component::ServerInfo& info,
                                  std::shared_ptr<CHikvisionSession> session, int streamType);
    Quelto::Bascor::CVersion getVersion() override;

    // True also when the callback was attached already.
    bool start(const FrameProc& proc) override;
    // False while other callbacks keep the stream running; true once the last one has gone and the stream
    // is closed. Inside any frame callback it waits for no other thread (CStreamStops).
    bool stop(const FrameProc& proc) override;

    int channel() const { return m_channel; }
    int streamType() const { return m_streamType; }
    bool usesRtsp() const { return m_rtsp; }
    // The RTSP URL of the stream, with the user name and password escaped.
    std::string streamUri() const;

private:
    // Ends the stream, its heartbeat and the handle that feeds it.
    void closeBeforeDestruction() override;
    void onMonitor(const Quelto::Stream::CMediaFrame& frame);
    void onMediaHeartbeat(unsigned long);
    bool openStream();
    bool closeStream();
    bool startRtspSession();
    bool stopRtspSession();

    const int m_channel;
    const int m_streamType;
    const Quelto::Component::ServerInfo m_serverInfo;
    const std::shared_ptr<CHikvisionSession> m_session;
    bool m_rtsp = false;
    int m_deviceType = 0;
    std::string m_deviceName;
    int m_channelCount = 0;

    std::unique_ptr<CHikvisionNetMsgHandle> m_handle;
    Quelto::Bascor::CTimer m_heartbeat{"HK_StreamSourceTimer"};
    std::mutex m_rtspMutex;
    THandlerPtr<CExpRtspClient> m_rtspClient;
    // Set once the source is being deleted: the end of the handle ends a private stream, with no stop request.
    std::atomic<bool> m_destroying{false};
    CStreamStops m_stops;
    TFanOut<const Quelto::Stream::CMediaFrame&> m_frames{{.entry = "CHikvisionStreamSourceManager::start",
                                                          .open = [this] { return openStream(); },
                                                          .close = [this] { return closeStream(); }}};

    XL_CLOSED_BY_DELETE(CHikvisionStreamSourceManager);
};

}  // namespace RPC::HIKVISION
