#include "kzpl/KZPLStreamSource.h"

#include "base/Log.h"
#include "kzpl/KZPLProtocolService.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::KZPL {

using Quelto::Stream::CMediaFrame;

CKZPLStreamSourceManager::CKZPLStreamSourceManager(int channel, const Quelto::Component::ServerInfo& info,
                                                   int streamType)
    : m_channel(channel), m_streamType(streamType), m_serverInfo(info) {}

CKZPLStreamSourceManager::~CKZPLStreamSourceManager() {
    std::lock_guard lock(m_mutex);
    if (m_open && !CProtocolService::instance()->stopMonitor(request(), relay()))
        XL_LOG(kLogError, "%s: ~CKZPLStreamSourceManager::stopMonitor Error!!!\n", m_serverInfo.address.c_str());
    m_open = false;
}

Quelto::Bascor::CVersion CKZPLStreamSourceManager::getVersion() {
    return Quelto::Component::makeVersion("CKZPLStreamSourceManager", Quelto::Component::Versions::kProtocol);
}

bool CKZPLStreamSourceManager::getChannel(int& channel) const {
    channel = m_channel;
    return true;
}

bool CKZPLStreamSourceManager::getStreamType(int& streamType) const {
    streamType = m_streamType;
    return true;
}

Json::Value CKZPLStreamSourceManager::request() const {
    Json::Value table;
    table["deviceIP"] = m_serverInfo.address;
    table["streamType"] = m_streamType;
    table["channelID"] = m_channel;
    // A zeroed record, whose socketType is 0, asks for TCP.
    table["translateMode"] = m_serverInfo.socketType == 0 ? "TCP" : "UDP";
    return table;
}

bool CKZPLStreamSourceManager::start(const FrameProc& proc) {
    if (m_streamType > 0) {
        XL_LOG(kLogWarning, "m_streamType=%d\n", m_streamType);
        return false;
    }
    std::lock_guard lock(m_mutex);
    const int attached = m_frames.attach(proc);
    if (attached == Quelto::Bascor::kSignalAlreadyAttached)
        return true;
    if (attached < 0) {
        XL_LOG(kLogError, "attach is failed,iRet = %d\n", attached);
        return false;
    }
    ++m_startCount;
    if (m_open)
        return true;
    if (!CProtocolService::instance()->startMonitor(request(), relay())) {
        XL_LOG(kLogError, "%s: CKZPLStreamSourceManager::start error!\n", m_serverInfo.address.c_str());
        --m_startCount;
        m_frames.detach(proc);  // never called: no stream came
        return false;
    }
    m_open = true;
    return true;
}

bool CKZPLStreamSourceManager::stop(const FrameProc& proc) {
    if (!m_frames.isAttached(proc))
        return false;
    // Without the lock: this waits for a call of proc under way on the worker, which may itself start or stop.
    if (m_frames.detach(proc, true) < 0)
        return false;
    std::lock_guard lock(m_mutex);
    if (--m_startCount > 0 || !m_open)
        return true;
    m_open = false;
    if (!CProtocolService::instance()->stopMonitor(request(), relay())) {
        XL_LOG(kLogError, "%s: CKZPLStreamSourceManager::stop error!\n", m_serverInfo.address.c_str());
        return false;
    }
    return true;
}

void CKZPLStreamSourceManager::onFrame(const CMediaFrame& frame) {
    if (frame.getChannel() == m_channel) {
        m_frames(frame);
        return;
    }
    // A source of another channel joined the device's one stream: its frames carry this source's channel. The
    // copy shares the bytes.
    CMediaFrame own(frame);
    own.setChannel(m_channel);
    m_frames(own);
}

}  // namespace RPC::KZPL
