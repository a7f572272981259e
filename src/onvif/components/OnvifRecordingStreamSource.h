// The playback of a recording that an ONVIF device keeps, as the host's stream source. The host names the
// recording by a path, "START;END;RemoteChan:N" (times "yyyy-MM-dd HH:mm:ss", UTC), and gives its replay URL
// in the options; the first callback plays that URL over RTSP from START to END.
#pragma once

#include <optional>
#include <string>

#include "onvif/components/OnvifStreamBase.h"
#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

// "2014-05-21 10:15:00" as a replay clock time, "20140521T101500.000Z"; nothing for a text that does not
// read as a date and time. The time is taken as UTC as it stands.
std::optional<std::string> replayClockTime(const std::string& time);

// The parts of a playback path.
struct PlaybackPath {
    std::string start;  // before the first semicolon
    std::string end;    // between the first and the second semicolon; empty without a second one
    int channel = 0;    // the number after the last colon of the whole path
};
PlaybackPath parsePlaybackPath(const std::string& path);

class COnvifRecordingStreamSource final : public COnvifStreamBase {
public:
    COnvifRecordingStreamSource(const ServerInfo& info, const std::string& path);

    // The client owns the source: destroy does nothing.
    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    bool pause() override;
    bool resume() override;
    // Asks the device to play the range at `speed` (2 twice as fast); getSpeed reports it once it was sent.
    bool setSpeed(float speed) override;
    bool getSpeed(float& speed) override;
    // Moving within the recording is not offered: each of these answers false.
    bool seek(int, Quelto::Bascor::CFile::SeekPosition) override { return false; }
    bool seekByTime(const Quelto::Bascor::CTime&) override { return false; }
    bool stepFrame(int, bool) override { return false; }
    bool seekBySeconds(int) override { return false; }
    bool setTimeRange(const Quelto::Bascor::CTime&, const Quelto::Bascor::CTime&) override { return false; }
    bool getState(uint32_t&) override { return false; }
    bool getTime(Quelto::Bascor::CTime&) override { return false; }

    // "Url": the recording's replay URL, for the next start. True when it was stored.
    bool setOptions(const Json::Value& options) override;

    const std::string& getFilePath() const { return m_strFilePath; }

private:
    std::unique_ptr<Media> openMedia() override;
    void onMonitor(const Quelto::Stream::CMediaFrame& frame);
    // "START;END", the range that the wrapper asks the device for.
    std::string rangeParam() const;

    const ServerInfo m_serverInfo;
    const std::string m_strFilePath;
    const PlaybackPath m_path;
    std::string m_url;     // with mutex() held
    float m_speed = 1.0f;  // with mutex() held

    XL_CLOSED_BY_DELETE(COnvifRecordingStreamSource);
};

}  // namespace RPC::Onvif
