#include "gb28181/components/GB28181Client.h"

#include "base/Log.h"
#include "gb28181/components/GB28181ConfigManager.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/components/GB28181EventManager.h"
#include "gb28181/components/GB28181FileStreamSource.h"
#include "gb28181/components/GB28181MediaFileFind.h"
#include "gb28181/components/GB28181MediaFileReader.h"
#include "gb28181/components/GB28181Murrel.h"
#include "gb28181/components/GB28181Ptz.h"
#include "gb28181/components/GB28181StreamSource.h"
#include "gb28181/components/GB28181VideoDec.h"
#include "gb28181/components/GB28181VideoTalkPeer.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::GB28181 {

CGB28181Client::CFactory::CFactory() { registerFactory(iid()); }
CGB28181Client::CFactory::~CFactory() { unregisterFactory(iid()); }

Quelto::Component::IClient* CGB28181Client::CFactory::create(const ServerInfo& info) {
    return new CGB28181Client(info);
}

CGB28181Client::CGB28181Client(const ServerInfo& info)
    : m_serverInfo(info), m_address(info.address), m_deviceId(info.deviceId) {
    XL_LOG(kLogWarning, "CGB28181Client construction Called this:0x%p\n", static_cast<void*>(this));
}

CGB28181Client::~CGB28181Client() {
    XL_LOG(kLogWarning, "~CGB28181Client Called this:0x%p\n", static_cast<void*>(this));
    // Taken out under the locks and deleted without them, in this order: a deletion may end a call with the
    // device, and a source's own lock comes before the client's.
    decltype(m_liveSources) liveSources;
    decltype(m_decoders) decoders;
    decltype(m_ptz) ptz;
    decltype(m_fileSources) fileSources;
    std::unique_ptr<CGB28181IMediaFileFind> mediaFileFind;
    std::unique_ptr<CGB28181IMediaFileReader> mediaFileReader;
    std::unique_ptr<CGB28181Murrel> murrel;
    std::unique_ptr<CGB28181EventManager> eventManager;
    std::unique_ptr<CGB28181ConfigManager> configManager;
    std::unique_ptr<CGB28181VideoTalkPeerManager> talkPeer;
    {
        std::scoped_lock lock(m_mutex, m_decoderMutex);
        liveSources.swap(m_liveSources);
        decoders.swap(m_decoders);
        ptz.swap(m_ptz);
        mediaFileFind.swap(m_mediaFileFind);
        mediaFileReader.swap(m_mediaFileReader);
        murrel.swap(m_murrel);
        eventManager.swap(m_eventManager);
        configManager.swap(m_configManager);
        talkPeer.swap(m_talkPeer);
        fileSources.swap(m_fileSources);
    }
    liveSources.clear();
    decoders.clear();
    ptz.clear();
    mediaFileFind.reset();
    mediaFileReader.reset();
    murrel.reset();
    eventManager.reset();
    configManager.reset();
    talkPeer.reset();
    fileSources.clear();
}

Quelto::Bascor::CVersion CGB28181Client::getVersion() {
    return Quelto::Component::makeVersion("GB28181Client", Quelto::Component::Versions::kProtocol);
}

bool CGB28181Client::login() {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181Client::login", false, [&] {
        std::lock_guard lock(m_mutex);
        if (m_loggedIn)
            return true;
        // A device that has left the registry is logged out for good; what an earlier login read no longer holds.
        DevicePtr device = findDevice(m_address, m_deviceId, false);
        m_bRegister = device && device->getDevRegState() != 0;
        m_nChannelNum = device ? device->getChannelNum() : 0;
        m_nAlarmNum = device ? device->getAlarmNum() : 0;
        if (m_bRegister && m_nChannelNum > 0) {
            XL_LOG(kLogWarning, "login sucess:serverAddress:%s targetID:%s ChannelNum:%d AlarmNum :%d\n ",
                   m_address.c_str(), m_deviceId.c_str(), m_nChannelNum, m_nAlarmNum);
            m_loggedIn = true;
            return true;
        }
        XL_LOG(kLogWarning, "Device[%s] ,targetID:%s m_bRegister=%d m_nChannelNum=%d, m_nAlarmNum = %d\n",
               m_address.c_str(), m_deviceId.c_str(), m_bRegister ? 1 : 0, m_nChannelNum, m_nAlarmNum);
        return false;
    });
}

bool CGB28181Client::isBroken() {
    std::lock_guard lock(m_mutex);
    DevicePtr device = findDevice(m_address, m_deviceId, false);
    if (!device) {
        XL_LOG(kLogWarning, "this:0x%p,ip=%s,isBroken=%d\n", static_cast<void*>(this), m_address.c_str(), 1);
        return true;
    }
    return !(device->getDevRegState() != 0 && device->getChannelNum() > 0);
}

bool CGB28181Client::logout() {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogDebug, "logout  sucess:serverAddress:%s\n", m_address.c_str());
    m_loggedIn = false;
    return true;
}

bool CGB28181Client::checkAuthority(const std::string&) {
    std::lock_guard lock(m_mutex);
    return m_bRegister && m_nChannelNum > 0;
}

void CGB28181Client::OnAlarmlNum(int count) {
    std::lock_guard lock(m_mutex);
    m_nAlarmNum = count;
}

void CGB28181Client::OnDeviceChannelNum(int count) {
    std::lock_guard lock(m_mutex);
    m_nChannelNum = count;
}

void CGB28181Client::OnDeviceRegisterState(bool registered) {
    std::lock_guard lock(m_mutex);
    m_bRegister = registered;
}

Quelto::Stream::IStreamSource* CGB28181Client::getIStreamSource(int channel, Quelto::Stream::StreamType type,
                                                                const std::string& protocol) {
    std::lock_guard lock(m_mutex);
    for (const auto& source : m_liveSources) {
        if (source->channel() == channel && source->streamType() == type) {
            XL_LOG(kLogDebug, "channel:%d,stream:%d exist yet\n", channel, static_cast<int>(type));
            return source.get();
        }
    }
    m_liveSources.push_back(makeClosed<CGB28181StreamSourceManager>(0, channel, m_serverInfo, type, protocol));
    XL_LOG(kLogDebug, "new CGB28181StreamSourceManager Channel = %d,StreamType = %d\n", channel,
           static_cast<int>(type));
    return m_liveSources.back().get();
}

Quelto::Stream::IStreamSource* CGB28181Client::getIFileStreamSource(const std::string& name) {
    std::lock_guard lock(m_mutex);
    for (const auto& source : m_fileSources) {
        std::string path;
        source->getFilePath(path);
        if (path == name) {
            XL_LOG(kLogError, "CGB28181FileStreamSourceManager obj exsit [%s]\n", name.c_str());
            return source.get();
        }
    }
    m_fileSources.push_back(makeClosed<CGB28181FileStreamSourceManager>(m_serverInfo, name));
    return m_fileSources.back().get();
}

Quelto::Comm::IPtz* CGB28181Client::getIPtz(int channel) {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogWarning, "CGB28181Client::getIPtz(%d)\n", channel);
    auto& ptz = m_ptz[channel];
    if (!ptz)
        ptz = std::make_unique<CGB28181IPtz>(m_address, m_deviceId, channel);
    return ptz.get();
}

Quelto::Media::IDevVideoDec* CGB28181Client::getVideoDec(int channel) {
    std::lock_guard lock(m_decoderMutex);
    for (const auto& decoder : m_decoders)
        if (decoder->channel() == channel)
            return decoder.get();
    m_decoders.push_back(std::make_unique<CGB28181IVideoDec>(m_serverInfo, channel));
    return m_decoders.back().get();
}

Quelto::VideoTalk::IVideoTalkPeer* CGB28181Client::getIVideoTalkPeer() {
    std::lock_guard lock(m_mutex);
    if (!m_talkPeer)
        m_talkPeer = makeClosed<CGB28181VideoTalkPeerManager>(0, m_serverInfo);
    return m_talkPeer.get();
}

Quelto::Storage::IMediaFileReader* CGB28181Client::getIMediaFileReader() {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogInfo, "CGB28181Client::getIMediaFileReader\n");
    if (!m_mediaFileReader)
        m_mediaFileReader = std::make_unique<CGB28181IMediaFileReader>(m_serverInfo, m_address, 0);
    return m_mediaFileReader.get();
}

Quelto::Storage::IMediaFileFind* CGB28181Client::getIMediaFileFind() {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogInfo, "CGB28181Client::getIMediaFileFind\n");
    if (!m_mediaFileFind)
        m_mediaFileFind = std::make_unique<CGB28181IMediaFileFind>(m_address, m_deviceId, 0);
    return m_mediaFileFind.get();
}

Quelto::Manager::IMurrel* CGB28181Client::getIMurrel() {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogDebug, "CGB28181Client::getIMurrel()\n");
    if (!m_murrel)
        m_murrel = std::make_unique<CGB28181Murrel>(m_address, m_deviceId, 0);
    return m_murrel.get();
}

Quelto::Manager::IConfigManager* CGB28181Client::getConfigManager() {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogDebug, "CGB28181Client::getConfigManager\n");
    if (!m_configManager)
        m_configManager = std::make_unique<CGB28181ConfigManager>(m_address, m_deviceId, 0);
    return m_configManager.get();
}

Quelto::Manager::IEventManager* CGB28181Client::getEventManager() {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogDebug, "CGB28181Client::getEventManager\n");
    if (!m_eventManager)
        m_eventManager = makeClosed<CGB28181EventManager>(m_address, m_deviceId, 0);
    return m_eventManager.get();
}

}  // namespace RPC::GB28181
