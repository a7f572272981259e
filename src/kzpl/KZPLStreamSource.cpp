#include "kzpl/KZPLStreamSource.h"

#include "base/Log.h"
#include "kzpl/KZPLProtocolService.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::KZPL {

using Quelto::Stream::CMediaFrame;

CKZPLStreamSourceManager::CKZPLStreamSourceManager(int channel, const Quelto::Component::ServerInfo& info,
                                                   int streamType)
    : m_channel(channel), m_streamType(streamType), m_serverInfo(info) {}

void CKZPLStreamSourceManager::closeBeforeDestruction() {
    if (!m_frames.close())
        XL_LOG(kLogError, "%s: ~CKZPLStreamSourceManager::stopMonitor Error!!!\n", m_serverInfo.address.c_str());
    m_stops.wait();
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
    return Quelto::Bascor::answerWithoutThrowing("CKZPLStreamSourceManager::start", false, [&] {
        if (m_streamType > 0) {
            XL_LOG(kLogWarning, "m_streamType=%d\n", m_streamType);
            return false;
        }
        const int attached = m_frames.start(proc);
        if (attached == kFanOutOpenFailed)
            XL_LOG(kLogError, "%s: CKZPLStreamSourceManager::start error!\n", m_serverInfo.address.c_str());
        else if (startRefused(attached))
            XL_LOG(kLogError, "attach is failed,iRet = %d\n", attached);
        return startAnswer(attached);
    });
}

bool CKZPLStreamSourceManager::stop(const FrameProc& proc) {
    const int left = m_stops.stop([&] { return m_frames.stop(proc); });
    if (left == kFanOutCloseFailed) {
        XL_LOG(kLogError, "%s: CKZPLStreamSourceManager::stop error!\n", m_serverInfo.address.c_str());
        return false;
    }
    return left >= 0;
}

bool CKZPLStreamSourceManager::open() { return CProtocolService::instance()->startMonitor(request(), relay()); }

bool CKZPLStreamSourceManager::close() { return CProtocolService::instance()->stopMonitor(request(), relay()); }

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
