#include "kzpl/KZPLClient.h"

#include "base/Log.h"
#include "kzpl/KZPLConfigManager.h"
#include "kzpl/KZPLProtocolService.h"
#include "kzpl/KZPLStreamSource.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::KZPL {

CKZPLClient::CKZPLClient(const ServerInfo& info) : m_serverInfo(info) {}

CKZPLClient::~CKZPLClient() {
    XL_LOG(kLogInfo, "destruct this:%p\n", static_cast<void*>(this));
    // The sources close their streams first, while the configuration manager still exists.
    m_sources.clear();
    m_configManager.reset();
}

Quelto::Bascor::CVersion CKZPLClient::getVersion() {
    return Quelto::Component::makeVersion("KZPLClient", Quelto::Component::Versions::kProtocol);
}

bool CKZPLClient::isBroken() { return !m_connected.load(); }

bool CKZPLClient::checkAuthority(const std::string&) { return m_connected.load(); }

bool CKZPLClient::login() {
    return Quelto::Bascor::answerWithoutThrowing("CKZPLClient::login", false, [&] {
        if (m_serverInfo.address.empty()) {
            m_connected.store(false);
            return false;
        }
        Json::Value table;
        table["deviceIP"] = m_serverInfo.address;
        const bool online = CProtocolService::instance()->queryDeviceInfo(table);
        m_connected.store(online);
        return online;
    });
}

bool CKZPLClient::getUserID(int& userID) {
    IClient::getUserID(userID);
    return false;
}

Quelto::Stream::IStreamSource* CKZPLClient::getIStreamSource(int channel, int streamType, const std::string&) {
    std::lock_guard lock(m_mutex);
    for (const auto& source : m_sources) {
        int sourceChannel = 0;
        int sourceType = 0;
        source->getChannel(sourceChannel);
        source->getStreamType(sourceType);
        XL_LOG(kLogDebug, "Channel = %d, StreamType = %d\n", sourceChannel, sourceType);
        if (sourceChannel == channel && sourceType == streamType)
            return source.get();
    }
    m_sources.push_back(makeClosed<CKZPLStreamSourceManager>(channel, m_serverInfo, streamType));
    XL_LOG(kLogInfo, "KZPLClient=%p,Stream=%p\n", static_cast<void*>(this), static_cast<void*>(m_sources.back().get()));
    return m_sources.back().get();
}

Quelto::Manager::IConfigManager* CKZPLClient::getConfigManager() {
    std::lock_guard lock(m_mutex);
    if (!m_configManager)
        m_configManager = std::make_unique<CKZPLConfigManager>(m_serverInfo);
    return m_configManager.get();
}

}  // namespace RPC::KZPL
