// The playback of a GB/T 28181 device's recording of one channel over a time range, named by the host as
// "start;end RemoteChan:n" (local times "yyyy-MM-dd HH:mm:ss"). The first callback opens it: a port, the
// media server listening on it in the receive pool, then the "Playback" INVITE; the start does not wait for
// the answer. Pause, resume and seeks go to the device inside the call. The end of the recording, told by the
// device inside the call or by 30 s of silence while not paused, reaches the callbacks as an empty frame and
// changes the state code. The last callback closes the playback with BYE.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/ClientOwnedStreamSource.h"
#include "base/FanOut.h"
#include "base/StreamStops.h"
#include "gb28181/signalling/GB28181Call.h"
#include "xenolink/ServerInfo.h"

namespace RPC::GB28181 {

class GB28181SocketServer;

class CGB28181FileStreamSourceManager final : public CClientOwnedStreamSource {
public:
    static constexpr uint32_t kStatePlaying = 0x110a0002;

    CGB28181FileStreamSourceManager(const Quelto::Component::ServerInfo& info, const std::string& name);
    Quelto::Bascor::CVersion getVersion() override;

    // False for a callback attached already, and when the playback cannot be opened (no port, a socket that
    // cannot be opened, 128 playbacks and downloads running, the device not registered).
    bool start(const FrameProc& proc) override;
    // Inside any frame callback it waits for no other thread (CStreamStops), and neither does a start made there
    // after it: a restart from another camera's callback.
    bool stop(const FrameProc& proc) override;
    // Without a call these answer true and send nothing.
    bool pause() override;
    bool resume() override;
    // Stored for the next resume or seek.
    bool setSpeed(float speed) override;
    // Plays from `seconds` after the start of the range to its end.
    bool seekBySeconds(int seconds) override;
    // kStatePlaying, or (channel + 1) << 12 once the recording ended or the stream fell silent.
    bool getState(uint32_t& state) override;
    // The range of the next INVITE and of later seeks; the playback name follows.
    bool setTimeRange(const Quelto::Bascor::CTime& start, const Quelto::Bascor::CTime& end) override;
    bool getSpeed(float& speed) override;

    void getFilePath(std::string& path) const;
    int remoteChannel() const { return m_remoteChannel; }

private:
    // Ends the playback, also what a start that failed left.
    void closeBeforeDestruction() override;
    bool openPlayback();
    bool closePlayback();
    bool startSession();
    void closeSession();
    bool control(const char* command, int64_t rangeStart, int64_t rangeEnd);
    void OnMonitor(const Quelto::Stream::CMediaFrame& frame);
    // The device said in the dialog that the recording has ended.
    void onEnd();
    uint32_t endedState() const { return static_cast<uint32_t>(m_remoteChannel + 1) << 12; }

    mutable std::mutex m_nameMutex;  // the name and the range
    std::string m_strFilePath;
    int64_t m_start = 0;
    int64_t m_end = 0;
    int m_remoteChannel = 0;
    const Quelto::Component::ServerInfo m_serverInfo;
    std::atomic<float> m_fspeed{1.0f};
    std::atomic<uint32_t> m_state{kStatePlaying};
    std::mutex m_mutex;  // opening, closing and the controls
    std::atomic<bool> m_sessionAlive{false};
    int m_port = 0;
    // Replaced by a start from inside a callback while a read of it is still under way (startSession).
    std::shared_ptr<GB28181SocketServer> m_server;
    CGB28181Call m_call;
    CStreamStops m_stops;
    TFanOut<const Quelto::Stream::CMediaFrame&> m_frames{{.entry = "CGB28181FileStreamSourceManager::start",
                                                          .open = [this] { return openPlayback(); },
                                                          .close = [this] { return closePlayback(); }},
                                                         Quelto::Bascor::kSlotBack};

    XL_CLOSED_BY_DELETE(CGB28181FileStreamSourceManager);
};

}  // namespace RPC::GB28181
