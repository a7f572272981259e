// Playback of a recording over RTSP for the "General" brand. The host names a recording by its path,
// "2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:3" (start, end, channel), and gives its RTSP URL as the
// option "Url"; the record manager keeps one source per path.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "base/ClientOwnedStreamSource.h"
#include "base/FanOut.h"
#include "base/HandlerPtr.h"
#include "base/StreamStops.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/ServerInfo.h"

class CHttpClient;

namespace RPC {
class CExpRtspClient;
}

namespace RPC::HttpRtsp {

class CHttpRtspRecordingStreamSource final : public CClientOwnedStreamSource {
public:
    CHttpRtspRecordingStreamSource(const Quelto::Component::ServerInfo& server, const std::string& path);
    Quelto::Bascor::CVersion getVersion() override;

    bool start(const FrameProc& proc) override;
    // Inside any frame callback it waits for no other thread (CStreamStops).
    bool stop(const FrameProc& proc) override;
    bool pause() override;
    bool resume() override;
    // Only real time can be played: false for any other speed.
    bool setSpeed(float speed) override;
    bool seek(int offset, Quelto::Bascor::CFile::SeekPosition origin) override;
    bool seekByTime(const Quelto::Bascor::CTime& time) override;
    bool stepFrame(int, bool) override { return false; }
    // Takes "Url" and hands the wrapper the path's range; true once they are stored.
    bool setOptions(const Json::Value& options) override;
    // Not offered: false.
    bool seekBySeconds(int seconds) override;
    bool setTimeRange(const Quelto::Bascor::CTime&, const Quelto::Bascor::CTime&) override { return true; }
    bool getTime(Quelto::Bascor::CTime&) override { return false; }
    bool getSpeed(float& speed) override;

    void getFilePath(std::string& path) const { path = m_path; }
    int channel() const { return m_channel; }
    // "start;end" as the wrapper's playback range.
    std::string range() const;

private:
    // Ends the playback, and lets the wrapper that setOptions made for a playback that never started go.
    void closeBeforeDestruction() override;
    bool ensureClient();  // with m_mutex held
    // Takes the wrapper out, with m_mutex held; the caller lets it go once the lock is released, since the
    // close waits for a frame callback that may be calling in.
    THandlerPtr<CExpRtspClient> takeClient();
    bool play();
    bool close();
    // The wrapper's frames, handed to every callback.
    void onMonitor(const Quelto::Stream::CMediaFrame& frame);

    THandlerPtr<CExpRtspClient> m_client;
    const std::string m_path;
    std::string m_url;
    int m_channel = 0;
    std::mutex m_mutex;  // the host's operations; never held while a callback is waited for
    const Quelto::Component::ServerInfo m_server;
    bool m_running = false;
    CStreamStops m_stops;
    TFanOut<const Quelto::Stream::CMediaFrame&> m_frames{{.entry = "CHttpRtspRecordingStreamSource::start",
                                                          .open = [this] { return play(); },
                                                          .close = [this] { return close(); }}};

    XL_CLOSED_BY_DELETE(CHttpRtspRecordingStreamSource);
};

class CHttpRtspRecordManager {
public:
    CHttpRtspRecordManager(const std::string& brand, CHttpClient& http);
    ~CHttpRtspRecordManager();

    // The source of `path`, made on the first request and owned here.
    Quelto::Stream::IStreamSource* GetRecordingStreamSource(const std::string& path);

private:
    CHttpClient& m_http;
    std::list<std::unique_ptr<CHttpRtspRecordingStreamSource>> m_sources;
    std::mutex m_mutex;
};

}  // namespace RPC::HttpRtsp
