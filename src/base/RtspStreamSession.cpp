#include "base/RtspStreamSession.h"

#include <algorithm>

#include "base/ExpRtspClient.h"
#include "base/Log.h"
#include "base/Url.h"

namespace RPC {

std::string rtspUrlForLog(const std::string& url, const std::vector<std::string>& secrets) {
    std::string text = url;
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return urlForLog(text);
}

CRtspStreamSession::CRtspStreamSession(Quelto::Component::ServerInfo server, int channel, Hooks hooks)
    : m_server(std::move(server)), m_channel(channel), m_hooks(std::move(hooks)) {}

CRtspStreamSession::~CRtspStreamSession() {
    THandlerPtr<CExpRtspClient> client;
    {
        std::lock_guard lock(m_mutex);
        client = takeClient();
    }
    close(std::move(client));
}

std::string CRtspStreamSession::name() const { return m_hooks.name ? m_hooks.name() : "CRtspStreamSession"; }

void CRtspStreamSession::onFrame(const Quelto::Stream::CMediaFrame& frame) {
    if (!m_hooks.frame) {
        m_frames(frame);
        return;
    }
    Quelto::Stream::CMediaFrame stamped(frame);
    m_hooks.frame(stamped);
    m_frames(stamped);
}

bool CRtspStreamSession::open() {
    m_target = m_hooks.target ? m_hooks.target() : std::nullopt;
    if (!m_target) {
        XL_LOG(kLogError, "%s: creat rtsp 's url failed!\n", name().c_str());
        return false;
    }
    const RtspStreamTarget& target = *m_target;
    THandlerPtr<CExpRtspClient> client(new CExpRtspClient(target.server.value_or(m_server), target.wrapperBrand));
    client->setMonitorChannel(m_channel);
    if (target.keepAlive != RtspStreamTarget::kWrapperDefault)
        client->setKeepaliveMethod(target.keepAlive);
    if (target.frameRate)
        client->setFrameRate(*target.frameRate);
    if (target.multicast)
        client->setExtOption(1);
    if (client->attach(CExpRtspClient::FrameProc(&CRtspStreamSession::onFrame, this)) < 0) {
        XL_LOG(kLogError, "%s: Attach  proc is falied\n", name().c_str());
        return false;
    }
    const std::string shown = rtspUrlForLog(target.url, target.secrets);
    XL_LOG(kLogInfo, "%s: url=%s\n", name().c_str(), shown.c_str());
    if (!client->startRtspClient(target.url.c_str(), target.transport)) {
        XL_LOG(kLogError, "%s: start  rtsp by url falied! %s\n", name().c_str(), shown.c_str());
        return false;
    }
    m_client = std::move(client);
    if (m_hooks.opened)
        m_hooks.opened();
    return true;
}

THandlerPtr<CExpRtspClient> CRtspStreamSession::takeClient() {
    m_procs.clear();
    return std::move(m_client);
}

void CRtspStreamSession::close(THandlerPtr<CExpRtspClient> client) {
    if (client == nullptr)
        return;
    if (m_hooks.closing)
        m_hooks.closing();
    client.reset();
}

bool CRtspStreamSession::start(const FrameProc& proc) {
    std::lock_guard lock(m_mutex);
    if (std::find(m_procs.begin(), m_procs.end(), proc) != m_procs.end())
        return true;
    if (m_frames.attach(proc) < 0) {
        XL_LOG(kLogError, "%s: Attach  proc is falied\n", name().c_str());
        return false;
    }
    if (m_client == nullptr && !open()) {
        m_frames.detach(proc);
        return false;
    }
    m_procs.push_back(proc);
    return true;
}

bool CRtspStreamSession::stop(const FrameProc& proc) {
    THandlerPtr<CExpRtspClient> closing;
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find(m_procs.begin(), m_procs.end(), proc);
        if (found == m_procs.end()) {
            XL_LOG(kLogError, "%s: detach  rtsp proc is falied\n", name().c_str());
            return false;
        }
        m_procs.erase(found);
        if (m_procs.empty())
            closing = takeClient();
    }
    // Outside the lock: a callback under way may be starting or stopping another callback.
    m_frames.detach(proc, true);
    close(std::move(closing));
    return true;
}

bool CRtspStreamSession::reopen() {
    THandlerPtr<CExpRtspClient> old;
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
    close(std::move(old));
    if (!opened)
        for (const FrameProc& proc : procs)
            m_frames.detach(proc, true);
    return opened;
}

int CRtspStreamSession::callbacks() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_procs.size());
}

bool CRtspStreamSession::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_client != nullptr;
}

bool CRtspStreamSession::sessionState(int& state) const {
    std::lock_guard lock(m_mutex);
    return m_client != nullptr && m_client->getSessionState(state);
}

std::optional<RtspStreamTarget> CRtspStreamSession::lastTarget() const {
    std::lock_guard lock(m_mutex);
    return m_target;
}

}  // namespace RPC
