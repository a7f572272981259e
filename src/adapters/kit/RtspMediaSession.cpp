#include "adapters/kit/RtspMediaSession.h"

#include <algorithm>

#include "adapters/kit/Cgi.h"
#include "adapters/kit/ClassName.h"
#include "base/ExpRtspClient.h"
#include "base/HttpClient.h"
#include "base/Log.h"

namespace RPC::HttpRtsp::Kit {

std::string rtspUrl(const Camera& camera, unsigned port, std::string_view path) {
    return "rtsp://" + camera.address() + ":" + std::to_string(port) + std::string(path);
}

CRtspMediaSession::CRtspMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                     Quelto::Media::StreamType type)
    : m_camera(http), m_channel(channel), m_groupMode(mode), m_streamType(type) {}

CRtspMediaSession::~CRtspMediaSession() {
    CExpRtspClient* client = nullptr;
    {
        std::lock_guard lock(m_mutex);
        client = takeClient();
    }
    if (client != nullptr)
        client->Close();
}

std::optional<StreamTarget> CRtspMediaSession::target(const Camera&, unsigned) { return std::nullopt; }

bool CRtspMediaSession::CreatStreamUrl(unsigned int port) {
    m_target = target(m_camera, port);
    return m_target.has_value();
}

void CRtspMediaSession::onFrame(const Quelto::Stream::CMediaFrame& frame) { m_frames(frame); }

bool CRtspMediaSession::open() {
    const std::string who = classNameOf(*this);
    if (!CreatStreamUrl(m_camera.rtspPort())) {
        XL_LOG(kLogError, "%s: creat rtsp 's url failed!\n", who.c_str());
        return false;
    }
    const StreamTarget& target = *m_target;
    auto* client = new CExpRtspClient(m_camera.server(), target.wrapperBrand);
    client->setMonitorChannel(m_channel);
    if (target.keepAlive != KeepAlive::wrapperDefault)
        client->setKeepaliveMethod(static_cast<int>(target.keepAlive));
    if (target.frameRate)
        client->setFrameRate(*target.frameRate);
    if (target.multicast)
        client->setExtOption(1);
    if (client->attach(CExpRtspClient::FrameProc(&CRtspMediaSession::onFrame, this)) < 0) {
        XL_LOG(kLogError, "%s: Attach  proc is falied\n", who.c_str());
        client->Close();
        return false;
    }
    const std::string shown = hideSecrets(target.url, target.secrets);
    XL_LOG(kLogInfo, "%s: url=%s\n", who.c_str(), shown.c_str());
    if (!client->startRtspClient(target.url.c_str(), target.transport)) {
        XL_LOG(kLogError, "%s: start  rtsp by url falied! %s\n", who.c_str(), shown.c_str());
        client->Close();
        return false;
    }
    m_client = client;
    return true;
}

CExpRtspClient* CRtspMediaSession::takeClient() {
    m_procs.clear();
    return std::exchange(m_client, nullptr);
}

bool CRtspMediaSession::StartMediaSession(FrameProc proc) {
    std::lock_guard lock(m_mutex);
    if (std::find(m_procs.begin(), m_procs.end(), proc) != m_procs.end())
        return true;
    if (m_frames.attach(proc) < 0) {
        XL_LOG(kLogError, "%s: Attach  proc is falied\n", classNameOf(*this).c_str());
        return false;
    }
    if (m_client == nullptr && !open()) {
        m_frames.detach(proc);
        return false;
    }
    m_procs.push_back(proc);
    return true;
}

bool CRtspMediaSession::StopMediaSession(FrameProc proc) {
    CExpRtspClient* closing = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find(m_procs.begin(), m_procs.end(), proc);
        if (found == m_procs.end()) {
            XL_LOG(kLogError, "%s: detach  rtsp proc is falied\n", classNameOf(*this).c_str());
            return false;
        }
        m_procs.erase(found);
        if (m_procs.empty())
            closing = takeClient();
    }
    // Outside the lock: a callback under way may be starting or stopping another callback.
    m_frames.detach(proc, true);
    if (closing != nullptr)
        closing->Close();
    return true;
}

bool CRtspMediaSession::GetSessionState(Quelto::Media::IDevVideoEnc::State& state) {
    std::lock_guard lock(m_mutex);
    int current = 0;
    if (m_client == nullptr || !m_client->getSessionState(current))
        return false;
    state = static_cast<Quelto::Media::IDevVideoEnc::State>(current);
    return true;
}

bool CRtspMediaSession::GetStreamUrl(Json::Value& url) {
    std::lock_guard lock(m_mutex);
    if (!m_target)
        return false;
    url["Url"] = hideSecrets(m_target->url, m_target->secrets);
    return true;
}

bool CRtspMediaSession::reopen() {
    CExpRtspClient* old = nullptr;
    bool opened = false;
    std::vector<FrameProc> procs;
    {
        std::lock_guard lock(m_mutex);
        if (m_client == nullptr)
            return false;
        procs = m_procs;
        old = takeClient();
        opened = open();
        if (opened)
            m_procs = procs;
    }
    old->Close();
    if (!opened)
        for (const FrameProc& proc : procs)
            m_frames.detach(proc, true);
    return opened;
}

int CRtspMediaSession::callbacks() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_procs.size());
}

}  // namespace RPC::HttpRtsp::Kit
