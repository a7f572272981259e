#include "adapters/core/HttpRtspManagers.h"

#include "adapters/core/HttpRtspSideObjects.h"
#include "adapters/kit/BrandTable.h"
#include "base/EventServer.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr int kEventServerPort = 8686;
constexpr unsigned long kEventServerMode = 1;

}  // namespace

CHttpRtspPtzCtrlManager::CHttpRtspPtzCtrlManager(const std::string& brand, CHttpClient& http) {
    if (const Kit::BrandRow* row = Kit::findBrand(brand); row != nullptr && row->ptz != nullptr)
        m_ptz = row->ptz(http);
}

CHttpRtspPtzCtrlManager::~CHttpRtspPtzCtrlManager() = default;

CHttpRtspEventManager::CHttpRtspEventManager(const std::string& brand, CHttpClient& http) {
    const Kit::BrandRow* row = Kit::findBrand(brand);
    if (row == nullptr || row->events == nullptr)
        return;
    m_events = row->events(http);
    if (m_events != nullptr && row->pushesTo8686)
        CEventServer::instance()->serve(kEventServerPort, kEventServerMode);
}

CHttpRtspEventManager::~CHttpRtspEventManager() = default;

CHttpRtspConfigManager::CHttpRtspConfigManager(const std::string& brand, CHttpClient& http) {
    const Kit::BrandRow* row = Kit::findBrand(brand);
    if (row != nullptr && row->config != nullptr)
        m_config = row->config(http);
    else if (row == nullptr || !row->quietWithoutConfig)
        XL_LOG(kLogError, "CHttpRtspConfigManager no [%s]\n", brand.c_str());
}

CHttpRtspConfigManager::~CHttpRtspConfigManager() = default;

CHttpRtspDevCtrlManager::CHttpRtspDevCtrlManager(const std::string& brand, CHttpClient& http) {
    if (const Kit::BrandRow* row = Kit::findBrand(brand); row != nullptr && row->murrel != nullptr)
        m_murrel = row->murrel(http);
}

CHttpRtspDevCtrlManager::~CHttpRtspDevCtrlManager() = default;

CHttpRtspManager::CHttpRtspManager(const std::string& brand, CHttpClient& http)
    : m_config(std::make_unique<CHttpRtspConfigManager>(brand, http)),
      m_devCtrl(std::make_unique<CHttpRtspDevCtrlManager>(brand, http)),
      m_events(std::make_unique<CHttpRtspEventManager>(brand, http)) {}

CHttpRtspManager::~CHttpRtspManager() {
    // The alarm handle goes first: its source may still report while the others are torn down.
    m_events.reset();
    m_devCtrl.reset();
    m_config.reset();
}

Quelto::Manager::IConfigManager* CHttpRtspManager::getConfigManager() { return m_config->GetConfigManager(); }

Quelto::Manager::IEventManager* CHttpRtspManager::getEventManager() { return m_events->GetEventManager(); }

Quelto::Manager::IMurrel* CHttpRtspManager::getMurrel() { return m_devCtrl->GetDevCtrlManager(); }

CCommComponen::CCommComponen(const std::string& brand, CHttpClient& http)
    : m_ptz(std::make_unique<CHttpRtspPtzCtrlManager>(brand, http)) {}

CCommComponen::~CCommComponen() = default;

Quelto::Comm::IPtz* CCommComponen::getPtz(int) { return m_ptz->GetPtzCtrlManager(); }

CHttpRtspMediaService::CHttpRtspMediaService(std::string brand, CHttpClient& http)
    : m_brand(std::move(brand)), m_http(http) {}

CHttpRtspMediaService::~CHttpRtspMediaService() {
    std::lock_guard lock(m_mutex);
    m_encoders.clear();
}

bool CHttpRtspMediaService::getVideoInputDeviceChannels(int& channels) {
    channels = 1;
    return true;
}

Quelto::Media::IDevVideoEnc* CHttpRtspMediaService::getVideoEncodeDevice(int channel,
                                                                         Quelto::Media::VideoGroupMode mode,
                                                                         Quelto::Media::StreamType type) {
    std::lock_guard lock(m_mutex);
    for (const auto& encoder : m_encoders) {
        int c = 0;
        Quelto::Media::VideoGroupMode m{};
        Quelto::Media::StreamType t{};
        encoder->getChannel(c);
        encoder->getGroupMode(m);
        encoder->getStreamType(t);
        if (c == channel && m == mode && t == type)
            return encoder.get();
    }
    m_encoders.push_back(std::make_unique<CHttpRtspDevVideoEnc>(m_brand, m_http, channel, mode, type));
    return m_encoders.back().get();
}

}  // namespace RPC::HttpRtsp
