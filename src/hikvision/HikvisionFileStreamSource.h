// The playback of one recorded file of a HIKVISION device. The host names it by a path: the file name (the
// "Title" of a search result), a ';', the start and the end as "yyyy-MM-dd HH:mm:ss" separated by a ';', and
// "RemoteChan:" with the device channel, which the frames carry. The device is asked for the file by name; the
// first callback starts the playback and the last one ends it. The device plays at its own pace only: pausing,
// seeking and other speeds are not supported.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/ClientOwnedStreamSource.h"
#include "base/FanOut.h"
#include "base/StreamStops.h"
#include "hikvision/HikvisionSession.h"

namespace RPC::HIKVISION {

class CHikvisionNetMsgHandle;

class CHikvisionFileStreamSourceManager final : public CClientOwnedStreamSource {
public:
    static constexpr uint32_t kPlayingState = 0x110a0002;

    CHikvisionFileStreamSourceManager(const Quelto::Component::ServerInfo& info, std::string path,
                                      std::shared_ptr<CHikvisionSession> session);
    Quelto::Bascor::CVersion getVersion() override;

    // False for a callback attached already.
    bool start(const FrameProc& proc) override;
    // False while other callbacks remain; the last one ends the playback and answers true. Inside any frame
    // callback it waits for no other thread (CStreamStops).
    bool stop(const FrameProc& proc) override;
    bool pause() override;
    bool resume() override;
    // Only the device's own pace, 1.0, is accepted.
    bool setSpeed(float speed) override;
    bool seek(int, Quelto::Bascor::CFile::SeekPosition) override { return false; }
    bool seekByTime(const Quelto::Bascor::CTime&) override { return false; }
    bool stepFrame(int, bool) override { return false; }
    bool getState(uint32_t& state) override;
    bool seekBySeconds(int seconds) override;
    bool setTimeRange(const Quelto::Bascor::CTime& start, const Quelto::Bascor::CTime& end) override;
    bool getTime(Quelto::Bascor::CTime&) override { return false; }
    bool getSpeed(float& speed) override;

    const std::string& filePath() const { return m_filePath; }
    const std::string& fileName() const { return m_fileName; }
    int remoteChannel() const { return m_remoteChannel; }

private:
    // Ends the playback and the handle that feeds it.
    void closeBeforeDestruction() override;
    void onPlayBack(const Quelto::Stream::CMediaFrame& frame);
    bool openPlayBack();
    bool closePlayBack();

    const Quelto::Component::ServerInfo m_serverInfo;
    const std::string m_filePath;
    const std::shared_ptr<CHikvisionSession> m_session;
    std::string m_fileName;
    int m_remoteChannel = 0;
    Quelto::Bascor::CTime m_begin, m_end;

    std::mutex m_controlMutex;
    std::unique_ptr<CHikvisionNetMsgHandle> m_handle;
    // Set once the source is being deleted: the end of the handle ends the playback, with no stop request.
    std::atomic<bool> m_destroying{false};
    CStreamStops m_stops;
    TFanOut<const Quelto::Stream::CMediaFrame&> m_frames{{.entry = "CHikvisionFileStreamSourceManager::start",
                                                          .open = [this] { return openPlayBack(); },
                                                          .close = [this] { return closePlayBack(); }}};

    XL_CLOSED_BY_DELETE(CHikvisionFileStreamSourceManager);
};

}  // namespace RPC::HIKVISION
