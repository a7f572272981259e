#include "adapters/core/HttpRtspSideObjects.h"

#include "adapters/kit/BrandTable.h"
#include "base/Log.h"
#include "xenolink/ComponentVersion.h"

namespace RPC {

void CHttpRtspUserManager::destroy() {
    // Called by the last release, or by a host that is done with it while the table may still hand it out.
    if (referenceCount() == 0) {
        delete this;
        return;
    }
    if (Quelto::Component::Detail::CObjectTable::instance().erase(this))
        release();  // the table's reference; the last holder's release deletes the object
}

Quelto::Bascor::CVersion CHttpRtspUserManager::getVersion() {
    return Quelto::Component::makeVersion("CHttpRtspUserManager", Quelto::Component::Versions::kUserManager);
}

}  // namespace RPC

namespace RPC::HttpRtsp {

CHttpRtspSnapManager::CHttpRtspSnapManager(const std::string& brand, CHttpClient& http) {
    if (const Kit::BrandRow* row = Kit::findBrand(brand); row != nullptr && row->snapshots != nullptr)
        m_brandManager = row->snapshots(http);
}

CHttpRtspSnapManager::~CHttpRtspSnapManager() = default;

Quelto::Bascor::CVersion CHttpRtspSnapManager::getVersion() {
    return Quelto::Component::makeVersion("HttpRtsp::CHttpRtspSnapManager", Quelto::Component::Versions::kAdapterMedia);
}

CHttpRtspVideoTalkPeerManager::CHttpRtspVideoTalkPeerManager(std::string brand, CHttpClient& http)
    : m_brand(std::move(brand)), m_http(http) {
    XL_LOG(kLogWarning, "CHttpRtspVideoTalkPeerManager called ,this=%p, Manufacturer=%s\n", static_cast<void*>(this),
           m_brand.c_str());
}

CHttpRtspVideoTalkPeerManager::~CHttpRtspVideoTalkPeerManager() {
    XL_LOG(kLogInfo, "~CHttpRtspVideoTalkPeerManager called ,this=%p\n", static_cast<void*>(this));
}

Quelto::VideoTalk::IVideoTalkPeer* CHttpRtspVideoTalkPeerManager::GetIVideoTalkPeer() {
    std::lock_guard lock(m_mutex);
    if (m_peer != nullptr)
        return m_peer.get();
    const Kit::BrandRow* row = Kit::findBrand(m_brand);
    if (row == nullptr || row->talk == nullptr) {
        XL_LOG(kLogError, "CHttpRtspConfigManager no [%s]\n", m_brand.c_str());
        return nullptr;
    }
    m_peer = row->talk(m_http);
    return m_peer.get();
}

CHttpRtspDevVideoEnc::CHttpRtspDevVideoEnc(const std::string&, CHttpClient& http, int channel,
                                           Quelto::Media::VideoGroupMode mode, Quelto::Media::StreamType type)
    : m_http(http), m_channel(channel), m_mode(mode), m_type(type) {}

bool CHttpRtspDevVideoEnc::getChannel(int& channel) const {
    channel = m_channel;
    return true;
}

bool CHttpRtspDevVideoEnc::getGroupMode(Quelto::Media::VideoGroupMode& mode) const {
    mode = m_mode;
    return true;
}

bool CHttpRtspDevVideoEnc::getStreamType(Quelto::Media::StreamType& type) const {
    type = m_type;
    return true;
}

}  // namespace RPC::HttpRtsp
