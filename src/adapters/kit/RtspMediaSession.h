// The one RTSP media session of the brands: a brand says which stream to play (its URL, keep-alive and
// transport) or refuses, and the library's RTSP stream session does the rest. The first callback opens the
// stream and the last one closes it; a start that fails leaves nothing attached or open. Deleting a session
// closes its stream before any part of it goes, the brand's included.
//
//     class CYOKOMediaSession final : public Kit::CRtspMediaSession {
//     public:
//         using CRtspMediaSession::CRtspMediaSession;
//         std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override {
//             return Kit::StreamTarget{.url = Kit::rtspUrl(camera, port, "/h264")};
//         }
//     };
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/core/BaseMediaSession.h"
#include "adapters/kit/Camera.h"
#include "base/ClosedBeforeDestruction.h"
#include "base/RtspStreamSession.h"
#include "xenolink/MediaTypes.h"

namespace RPC::HttpRtsp::Kit {

// The keep-alive request of the wrapper: OPTIONS, GET_PARAMETER, none, or the wrapper's default.
enum class KeepAlive : int { options = 0, getParameter = 7, none = -1, wrapperDefault = -2 };

struct StreamTarget {
    std::string url{};
    KeepAlive keepAlive = KeepAlive::options;
    // 0 RTP interleaved over TCP, 1 UDP; a record's socketType of 0 or 1 overrides it.
    int transport = 0;
    // The wrapper's brand for the streams that need repairs ("Airpop", "Shepherd", "Watchnet"), else empty.
    std::string wrapperBrand{};
    // Texts of the URL that log lines must not show (a password in its path). User information is hidden
    // anyway.
    std::vector<std::string> secrets{};
    // The frame rate that frame heads carry; nothing leaves the wrapper's.
    std::optional<int> frameRate{};
    // Ask the camera for multicast (with transport 1).
    bool multicast = false;
};

// "rtsp://address:port" and `path`.
std::string rtspUrl(const Camera& camera, unsigned port, std::string_view path);

class CRtspMediaSession : public CClosedBeforeDestruction, public CBaseMediaSession {
public:
    CRtspMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                      Quelto::Media::StreamType type);

    // The brand's stream for `port` (the cached RTSP port), or nothing to refuse: nothing is opened then.
    // The base refuses.
    virtual std::optional<StreamTarget> target(const Camera& camera, unsigned port);

    bool setIFrame() override { return false; }
    bool StartMediaSession(FrameProc proc) override;
    bool StopMediaSession(FrameProc proc) override;
    bool GetSessionState(Quelto::Media::IDevVideoEnc::State& state) override;
    // No brand hands its URL out: false, nothing written.
    bool GetStreamUrl(Json::Value&) override { return false; }
    // The URL last built, its secrets hidden; empty while nothing was built.
    std::string playedUrl() const;
    bool GetCurEncInfo(Json::Value&) override { return false; }
    bool GetCurStreamStatisticsInfo(Json::Value&) override { return false; }

    // Opens the stream again on a new target, for every callback attached; false when none is open or the new
    // stream cannot be opened. Then it ended, as a stream the camera ends: every callback gets the empty frame
    // and stays attached until it stops, and its next start opens the stream again.
    bool reopen();
    // The number of callbacks attached.
    int callbacks() const;

protected:
    const Camera& camera() const { return m_camera; }
    int channel() const { return m_channel; }
    Quelto::Media::StreamType streamType() const { return m_streamType; }
    Quelto::Media::VideoGroupMode groupMode() const { return m_groupMode; }

private:
    void closeBeforeDestruction() override { m_session.close(); }
    bool GetManuFactoryModel(Json::Value&) override { return false; }
    bool CreatStreamUrl(unsigned int port) override;
    // The wrapper's stream for the brand's target, asked with the session's lock held.
    std::optional<RtspStreamTarget> open();

    const Camera m_camera;
    const int m_channel;
    const Quelto::Media::VideoGroupMode m_groupMode;
    const Quelto::Media::StreamType m_streamType;
    std::optional<StreamTarget> m_target;  // the brand's, as CreatStreamUrl built it; the session's lock guards it
    CRtspStreamSession m_session;

    XL_CLOSED_BY_DELETE(CRtspMediaSession);
};

// A session of a brand that also names the camera's model, as the device cache holds it.
class CModelNamingSession : public CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;

    // The "ModelName" that the device cache holds; false, with the brand's line logged, while it holds none.
    // Hiding the base's table overload is meant: it is private, and the host reaches it through the base.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    bool GetManuFactoryModel(std::string& model);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

protected:
    // The line logged while no model is stored; none for null.
    virtual const char* noModelLine() const { return nullptr; }

    XL_CLOSED_BY_DELETE(CModelNamingSession) = default;
};

}  // namespace RPC::HttpRtsp::Kit
