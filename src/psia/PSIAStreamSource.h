// The live stream of one channel and stream type of a PSIA device. The device's streaming channel list names
// the stream (entry 2 × channel + stream type), which is played over RTSP when the first host callback starts
// and closed when the last one stops. A check every 30 s hands the callbacks an empty frame while no frame has
// come for 120 s; the stream is not opened again by itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "base/LiveStreamSource.h"
#include "base/RtspStreamSession.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Timer.h"

namespace RPC::PSIA {

using Quelto::Component::ServerInfo;

class CPSIAStreamSourceManager final : public CLiveStreamSource {
public:
    static constexpr uint32_t kCheckDelayMs = 3000;
    static constexpr uint32_t kCheckPeriodMs = 30000;
    static constexpr uint64_t kSilenceMs = 120000;

    // Sends nothing: the first start opens the stream.
    CPSIAStreamSourceManager(int localChannel, int channel, const ServerInfo& server, int streamType);
    Quelto::Bascor::CVersion getVersion() override;

    bool start(const FrameProc& proc) override;
    bool stop(const FrameProc& proc) override;

    int channel() const { return m_channel; }
    int streamType() const { return m_streamType; }

    // The device's RTSP stream for this channel and stream type, or nothing with a log line.
    std::optional<RtspStreamTarget> getStreamUri();

private:
    void closeBeforeDestruction() override { m_session.close(); }
    void onFrame(Quelto::Stream::CMediaFrame& frame);
    void onCheck(unsigned long);

    const int m_channel;
    const int m_localChannel;
    const ServerInfo m_server;
    const int m_streamType;
    std::atomic<uint64_t> m_lastFrameMs{0};
    Quelto::Bascor::CTimer m_check{"PSIAStreamCheck"};
    CRtspStreamSession m_session;

    XL_CLOSED_BY_DELETE(CPSIAStreamSourceManager);
};

}  // namespace RPC::PSIA
