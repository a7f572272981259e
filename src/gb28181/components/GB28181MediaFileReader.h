// The download of a GB/T 28181 device's recording of one channel over a time range. start opens it (a port,
// the media server listening on it in the receive pool, then the "Download" INVITE, without waiting for the
// answer) and stop closes it; the host's procedures, attached apart, get each frame with a state table:
// {"Type": 3 a frame, 0 an empty frame (silence), 4 the end of the recording, "RemoteChan": the channel}.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "gb28181/signalling/GB28181Call.h"
#include "xenolink/IMediaFileReader.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Signal.h"

namespace RPC::GB28181 {

class GB28181SocketServer;

class CGB28181IMediaFileReader final : public Quelto::Storage::IMediaFileReader {
public:
    enum Type : int { kTypeInvalid = 0, kTypeFrame = 3, kTypeEnd = 4 };

    CGB28181IMediaFileReader(Quelto::Component::ServerInfo info, std::string address, int);
    ~CGB28181IMediaFileReader() override;
    CGB28181IMediaFileReader(const CGB28181IMediaFileReader&) = delete;
    CGB28181IMediaFileReader& operator=(const CGB28181IMediaFileReader&) = delete;

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // True also when attached already; false when the procedure cannot be attached.
    bool attach(const FrameProc& proc) override;
    bool detach(const FrameProc& proc, int) override;
    bool setTimeRange(const Quelto::Bascor::CTime& start, const Quelto::Bascor::CTime& end) override;
    // Stored; the device downloads at its own pace.
    bool setSpeed(float speed) override;
    // Options: "RemoteChan" (the channel, from 0). False while a download is open, and when it cannot be
    // opened (no port, a socket that cannot be opened, 128 playbacks and downloads running, the device not
    // registered).
    bool start(const char*, const Json::Value& options) override;
    // False when no download was started.
    bool stop() override;

private:
    void onMediaFrame(const Quelto::Stream::CMediaFrame& frame);
    void emit(int type, const Quelto::Stream::CMediaFrame& frame);
    void onEnd();
    void close();

    const Quelto::Component::ServerInfo m_serverInfo;
    const std::string m_address;
    int64_t m_start = 0;
    int64_t m_end = 0;
    float m_speed = 1.0f;
    std::mutex m_mutex;  // start, stop and the range
    int m_port = 0;
    std::atomic<int> m_channel{-1};  // -1 until a start names one
    std::unique_ptr<GB28181SocketServer> m_server;
    Quelto::Bascor::TSignal2<const Json::Value&, const Quelto::Stream::CMediaFrame&> m_procs{32};
    CGB28181Call m_call;
};

}  // namespace RPC::GB28181
