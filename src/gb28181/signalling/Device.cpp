#include "gb28181/signalling/Device.h"

#include <algorithm>

#include "base/Log.h"

namespace RPC::GB28181 {

namespace {

template <typename Item, typename Key>
auto lowerBoundById(std::vector<Item>& items, const std::string& id, Key key) {
    return std::lower_bound(items.begin(), items.end(), id,
                            [&](const Item& item, const std::string& value) { return key(item) < value; });
}

}  // namespace

Device::Device() { XL_LOG(kLogWarning, "Device consturct this=%p\n", static_cast<void*>(this)); }

Device::~Device() { XL_LOG(kLogWarning, "Device ~disturct this=%p\n", static_cast<void*>(this)); }

void Device::setDeviceID(const std::string& id) {
    std::lock_guard lock(m_identityLock);
    m_id = id;
}

std::string Device::getDeviceID() const {
    std::lock_guard lock(m_identityLock);
    return m_id;
}

void Device::setDeviceIP(const std::string& ip) {
    std::lock_guard lock(m_identityLock);
    m_ip = ip;
}

std::string Device::getDeviceIP() const {
    std::lock_guard lock(m_identityLock);
    return m_ip;
}

void Device::setDevicePort(int port) {
    std::lock_guard lock(m_identityLock);
    m_port = port;
}

int Device::getDevicePort() const {
    std::lock_guard lock(m_identityLock);
    return m_port;
}

Device::Address Device::address() const {
    std::lock_guard lock(m_identityLock);
    return Address{m_id, m_ip, m_port};
}

void Device::setAddress(const std::string& ip, int port) {
    std::lock_guard lock(m_identityLock);
    m_ip = ip;
    m_port = port;
}

uint8_t Device::setDevRegState(uint8_t state) { return m_regState = state; }

void Device::UpDateKeepAlivelatestTime(uint64_t ms) {
    XL_LOG(kLogWarning, "UpDateKeepAlivelatestTime\n");
    m_keepAlive = ms;
}

uint8_t Device::setCataLogRecvFlag(uint8_t flag) {
    std::lock_guard lock(m_catalogLock);
    return m_catalogReceived = flag;
}

uint8_t Device::getCataLogRecvFlag() const {
    std::lock_guard lock(m_catalogLock);
    return m_catalogReceived;
}

int Device::setDeviceInfoReady(uint8_t flag) {
    m_deviceInfoReady = flag;
    return 0;
}

int Device::setCatalogReady(uint8_t flag) {
    std::lock_guard lock(m_catalogLock);
    m_catalogReady = flag;
    if (flag)
        m_catalogReceived = 1;
    return 0;
}

int Device::setDeviceStatusReady(uint8_t flag) {
    m_deviceStatusReady = flag;
    return 0;
}

int Device::addChannel(const std::string& channelId) {
    std::lock_guard lock(m_channelLock);
    auto at =
        lowerBoundById(m_channels, channelId, [](const ChannelItem& c) -> const std::string& { return c.channelId; });
    if (at != m_channels.end() && at->channelId == channelId)
        return -1;
    ChannelItem item;
    item.channelId = channelId;
    m_channels.insert(at, std::move(item));
    return 0;
}

int Device::getChannelNum() const {
    std::lock_guard lock(m_channelLock);
    return static_cast<int>(m_channels.size());
}

std::vector<ChannelItem> Device::getChannelInfo() const {
    std::lock_guard lock(m_channelLock);
    return m_channels;
}

std::string Device::getChannleID(int index) const {
    std::lock_guard lock(m_channelLock);
    if (index < 0 || static_cast<size_t>(index) >= m_channels.size())
        return {};
    return m_channels[static_cast<size_t>(index)].channelId;
}

int Device::getChannleIndex(const std::string& channelId) const {
    std::lock_guard lock(m_channelLock);
    for (size_t i = 0; i < m_channels.size(); ++i)
        if (m_channels[i].channelId == channelId)
            return static_cast<int>(i);
    return -1;
}

int Device::setChannelInviteInfo(const std::string& channelId, const InviteInfo& dialog) {
    std::lock_guard lock(m_channelLock);
    for (auto& channel : m_channels) {
        if (channel.channelId == channelId) {
            channel.dialogs.push_back(dialog);
            return 0;
        }
    }
    return -1;
}

int Device::deleteChannelInviteInfo(const std::string& channelId, const InviteInfo& dialog) {
    std::lock_guard lock(m_channelLock);
    for (auto& channel : m_channels) {
        if (channel.channelId != channelId)
            continue;
        auto found = std::find_if(channel.dialogs.begin(), channel.dialogs.end(),
                                  [&](const InviteInfo& d) { return d.sameDialog(dialog); });
        if (found == channel.dialogs.end())
            return -1;
        channel.dialogs.erase(found);
        return 0;
    }
    return -1;
}

void Device::SetPostPortBySdp(const std::string& channelId, uint16_t port) {
    std::lock_guard lock(m_channelLock);
    for (auto& channel : m_channels) {
        if (channel.channelId == channelId) {
            channel.postPort = port;
            XL_LOG(kLogDebug, "set sdp port ChanID:port[%s:%d]\n", channelId.c_str(), port);
            return;
        }
    }
}

void Device::setTalkPort(const std::string& channelId, uint16_t port) {
    std::lock_guard lock(m_channelLock);
    for (auto& channel : m_channels)
        if (channel.channelId == channelId)
            channel.talkPort = port;
}

uint16_t Device::getTalkPort(const std::string& channelId) const {
    std::lock_guard lock(m_channelLock);
    for (const auto& channel : m_channels)
        if (channel.channelId == channelId)
            return channel.talkPort;
    return 0;
}

int Device::setAlarmInfo(const AlarmStatusItem& item, bool clear) {
    std::lock_guard lock(m_alarmLock);
    if (clear) {
        m_alarms.clear();
        return 0;
    }
    for (auto& alarm : m_alarms) {
        if (alarm.deviceId == item.deviceId) {
            alarm.dutyStatus = item.dutyStatus;
            return -1;
        }
    }
    m_alarms.push_back(item);
    return 0;
}

void Device::replaceAlarmInfo(std::vector<AlarmStatusItem> items) {
    std::lock_guard lock(m_alarmLock);
    m_alarms = std::move(items);
}

int Device::getAlarmNum() const {
    std::lock_guard lock(m_alarmLock);
    return static_cast<int>(m_alarms.size());
}

std::vector<AlarmStatusItem> Device::getAlarmInfo() const {
    std::lock_guard lock(m_alarmLock);
    return m_alarms;
}

int Device::getAlarmIndex(const std::string& alarmId) const {
    std::lock_guard lock(m_alarmLock);
    for (size_t i = 0; i < m_alarms.size(); ++i)
        if (m_alarms[i].deviceId == alarmId)
            return static_cast<int>(i);
    return -1;
}

std::string Device::getAlarmID(int index) const {
    std::lock_guard lock(m_alarmLock);
    if (index < 0 || static_cast<size_t>(index) >= m_alarms.size())
        return {};
    return m_alarms[static_cast<size_t>(index)].deviceId;
}

void Device::setCatalogInfo(const CatalogItem& item, int sumNum, bool clear) {
    std::lock_guard lock(m_catalogLock);
    if (clear) {
        m_catalog.clear();
    } else {
        auto at = lowerBoundById(m_catalog, item.deviceId,
                                 [](const CatalogItem& c) -> const std::string& { return c.deviceId; });
        if (at == m_catalog.end() || at->deviceId != item.deviceId)
            m_catalog.insert(at, item);
    }
    if (sumNum >= 0 && m_catalog.size() == static_cast<size_t>(sumNum) && !clear) {
        m_catalogReady = 1;
        m_catalogReceived = 1;
    }
}

int Device::getCatlogInfo(std::vector<CatalogItem>& out) const {
    std::lock_guard lock(m_catalogLock);
    out = m_catalog;
    return 0;
}

int Device::getCatalogSize() const {
    std::lock_guard lock(m_catalogLock);
    return static_cast<int>(m_catalog.size());
}

void Device::setDeviceInfo(const DeviceInfoItem& info) {
    std::lock_guard lock(m_infoLock);
    m_info = info;
    m_deviceInfoReady = 1;
}

DeviceInfoItem Device::getDeviceInfo() const {
    std::lock_guard lock(m_infoLock);
    return m_info;
}

int Device::setDeviceState(const DeviceStatusItem& status) {
    std::lock_guard lock(m_statusLock);
    m_status = status;
    return 0;
}

int Device::getDeviceState(DeviceStatusItem& out) const {
    std::lock_guard lock(m_statusLock);
    out = m_status;
    return 0;
}

int Device::updateRecordSearch(const std::function<int(std::vector<RecSearchResult>&)>& change) {
    std::lock_guard lock(m_recordLock);
    return change(m_records);
}

bool Device::IsFinished(const std::string& channelId) const {
    std::lock_guard lock(m_recordLock);
    for (const auto& entry : m_records) {
        if (entry.channelId != channelId)
            continue;
        bool done = entry.receivedCount == entry.sumNum;
        XL_LOG(kLogWarning, done ? "true sunNum=%d,rspNum=%d\n" : "false sunNum=%d,rspNum=%d\n", entry.sumNum,
               entry.receivedCount);
        return done;
    }
    return false;
}

int Device::GetAllRecordCount(const std::string& channelId) const {
    std::lock_guard lock(m_recordLock);
    for (const auto& entry : m_records)
        if (entry.channelId == channelId)
            return static_cast<int>(entry.items.size());
    return 0;
}

bool Device::GetAllRecordInfo(const std::string& channelId, RecSearchResult& out) const {
    std::lock_guard lock(m_recordLock);
    for (const auto& entry : m_records) {
        if (entry.channelId == channelId) {
            out = entry;
            return true;
        }
    }
    return false;
}

int Device::ClearCurentRecordInfo(const std::string& channelId) {
    std::lock_guard lock(m_recordLock);
    std::erase_if(m_records, [&](const RecSearchResult& r) { return r.channelId == channelId; });
    return 0;
}

int Device::attach(Attachment kind, const void* object) {
    if (object == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    std::lock_guard lock(m_attachLock);
    auto& list = m_attached[static_cast<int>(kind)];
    if (std::find(list.begin(), list.end(), object) != list.end())
        return -1;
    list.push_back(object);
    return 0;
}

int Device::detach(Attachment kind, const void* object) {
    if (object == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    std::lock_guard lock(m_attachLock);
    auto& list = m_attached[static_cast<int>(kind)];
    auto found = std::find(list.begin(), list.end(), object);
    if (found == list.end())
        return -1;
    list.erase(found);
    return 0;
}

bool Device::isAttached(Attachment kind, const void* object) const {
    std::lock_guard lock(m_attachLock);
    const auto& list = m_attached[static_cast<int>(kind)];
    return std::find(list.begin(), list.end(), object) != list.end();
}

size_t Device::attachedCount(Attachment kind) const {
    std::lock_guard lock(m_attachLock);
    return m_attached[static_cast<int>(kind)].size();
}

}  // namespace RPC::GB28181
