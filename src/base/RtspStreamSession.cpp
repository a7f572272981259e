#include "base/RtspStreamSession.h"

#include "base/ExpRtspClient.h"
#include "base/Log.h"
#include "base/RtspClientBuilder.h"
#include "base/Url.h"
#include "platform/runtime/NoThrow.h"

namespace RPC {

CRtspStreamSession::CRtspStreamSession(Quelto::Component::ServerInfo server, int channel, Hooks hooks)
    : m_server(std::move(server)), m_channel(channel), m_hooks(std::move(hooks)) {}

CRtspStreamSession::~CRtspStreamSession() { close(); }

void CRtspStreamSession::close() {
    m_frames.close();
    m_stops.wait();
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

bool CRtspStreamSession::openStream() {
    std::optional<RtspStreamTarget> wanted = m_hooks.target ? m_hooks.target() : std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        m_target = wanted;
    }
    if (!wanted) {
        XL_LOG(kLogError, "%s: creat rtsp 's url failed!\n", name().c_str());
        return false;
    }
    const RtspStreamTarget& target = *wanted;
    THandlerPtr<CExpRtspClient> client = makeRtspClient({
        .server = target.server.value_or(m_server),
        .brand = target.wrapperBrand,
        .channel = m_channel,
        .keepAlive =
            target.keepAlive != RtspStreamTarget::kWrapperDefault ? std::optional(target.keepAlive) : std::nullopt,
        .frameRate = target.frameRate,
        .multicast = target.multicast,
    });
    // Logged before the wrapper's own lines of the start; attaching logs nothing.
    const std::string shown = urlForLog(target.url, target.secrets);
    XL_LOG(kLogInfo, "%s: url=%s\n", name().c_str(), shown.c_str());
    const RtspStartResult started = startRtspClient(
        *client, {target.url, target.transport, CExpRtspClient::FrameProc(&CRtspStreamSession::onFrame, this)});
    if (started == RtspStartResult::kNotAttached) {
        XL_LOG(kLogError, "%s: Attach  proc is falied\n", name().c_str());
        return false;
    }
    if (started == RtspStartResult::kNotStarted) {
        XL_LOG(kLogError, "%s: start  rtsp by url falied! %s\n", name().c_str(), shown.c_str());
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_client = std::move(client);
    }
    if (m_hooks.opened)
        m_hooks.opened();
    return true;
}

bool CRtspStreamSession::closeStream() {
    THandlerPtr<CExpRtspClient> client;
    {
        std::lock_guard lock(m_mutex);
        client = std::move(m_client);
    }
    if (client == nullptr)
        return true;
    if (m_hooks.closing)
        m_hooks.closing();
    // Outside the lock: the close waits for a frame callback under way, which may be starting or stopping
    // another callback; from inside a callback it waits for nobody, and close waits later (CStreamStops).
    client.reset();
    return true;
}

bool CRtspStreamSession::start(const FrameProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CRtspStreamSession::start", false, [&] {
        const int attached = m_frames.start(proc);
        if (startRefused(attached))
            XL_LOG(kLogError, "%s: Attach  proc is falied\n", name().c_str());
        return startAnswer(attached);
    });
}

bool CRtspStreamSession::stop(const FrameProc& proc) {
    return m_stops.stop([&] {
        if (m_frames.stop(proc) == Quelto::Bascor::kSignalNotAttached) {
            XL_LOG(kLogError, "%s: detach  rtsp proc is falied\n", name().c_str());
            return false;
        }
        return true;
    });
}

bool CRtspStreamSession::reopen() { return m_frames.reopen(); }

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
