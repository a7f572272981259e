/*
 * Joins a brand's target() to the stream session, which does the opening, the callbacks and the
 * closing. Starts, stops and reopens go to m_session; when it needs a stream it calls open(),
 * which has CreatStreamUrl store the brand's answer in m_target and then copies that into the
 * session's own target type.
 */
#include "adapters/kit/RtspMediaSession.h"

#include "adapters/kit/Cgi.h"
#include "adapters/kit/ClassName.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "base/Url.h"

namespace RPC::HttpRtsp::Kit {

std::string rtspUrl(const Camera& camera, unsigned port, std::string_view path) {
    return "rtsp://" + camera.address() + ":" + std::to_string(port) + std::string(path);
}

// The session's callbacks use this and reach the brand's virtual target(), so they need the whole
// object; closeBeforeDestruction closes the session for that reason. m_session is built from
// m_camera, which must stay declared before it.
CRtspMediaSession::CRtspMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                     Quelto::Media::StreamType type)
    : m_camera(http),
      m_channel(channel),
      m_groupMode(mode),
      m_streamType(type),
      m_session(m_camera.server(), channel,
                {.target = [this] { return open(); }, .name = [this] { return classNameOf(*this); }}) {}

CRtspMediaSession::~CRtspMediaSession() = default;

std::optional<StreamTarget> CRtspMediaSession::target(const Camera&, unsigned) { return std::nullopt; }

bool CRtspMediaSession::CreatStreamUrl(unsigned int port) {
    // Replaces the earlier target even when the brand refuses, so the result speaks for this call
    // alone.
    m_target = target(m_camera, port);
    return m_target.has_value();
}

std::optional<RtspStreamTarget> CRtspMediaSession::open() {
    if (!CreatStreamUrl(m_camera.rtspPort()))
        return std::nullopt;
    const StreamTarget& brand = *m_target;
    return RtspStreamTarget{.url = brand.url,
                            .keepAlive = static_cast<int>(brand.keepAlive),
                            .transport = brand.transport,
                            .wrapperBrand = brand.wrapperBrand,
                            .secrets = brand.secrets,
                            .frameRate = brand.frameRate,
                            .multicast = brand.multicast,
                            .server = m_camera.server()};
}

bool CRtspMediaSession::StartMediaSession(FrameProc proc) { return m_session.start(proc); }

bool CRtspMediaSession::StopMediaSession(FrameProc proc) { return m_session.stop(proc); }

bool CRtspMediaSession::GetSessionState(Quelto::Media::IDevVideoEnc::State& state) {
    int current = 0;
    if (!m_session.sessionState(current))
        return false;
    // Written only after the session answered; on false the caller's state is unchanged.
    state = static_cast<Quelto::Media::IDevVideoEnc::State>(current);
    return true;
}

std::string CRtspMediaSession::playedUrl() const {
    // Asks the session for its last target instead of reading m_target, which is guarded by the
    // session's lock.
    const std::optional<RtspStreamTarget> target = m_session.lastTarget();
    return target ? RPC::urlForLog(target->url, target->secrets) : std::string();
}

bool CRtspMediaSession::reopen() { return m_session.reopen(); }

int CRtspMediaSession::callbacks() const { return m_session.callbacks(); }

bool CModelNamingSession::GetManuFactoryModel(std::string& model) {
    const std::optional<std::string> cached = camera().model();
    if (!cached) {
        if (const char* line = noModelLine(); line != nullptr)
            XL_LOG(kLogError, "%s", line);
        return false;
    }
    model = *cached;
    return true;
}

}  // namespace RPC::HttpRtsp::Kit
