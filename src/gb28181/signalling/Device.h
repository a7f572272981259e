// The record of one GB/T 28181 device registered with our SIP server: its identity and the address it
// registered from, its registration state and latest keepalive, what its queries answered (catalog, device
// information, status, alarm inputs, record searches), its channels with their dialogs and media ports, and the
// GB28181 components attached to it. The registry hands it out as a shared pointer, which stays good in a
// holder's hands after the device has left.
//
// Each group of fields has a lock of its own, held only inside these operations and never across a callback or
// network I/O; readers get copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gb28181/signalling/Records.h"

namespace RPC::GB28181 {

struct ChannelItem {
    std::string channelId;
    uint16_t postPort = 0;  // the video port of the channel's last answer
    uint16_t talkPort = 0;  // the audio port of its last talk or broadcast answer
    std::vector<InviteInfo> dialogs;
};

struct RecSearchResult {
    int sumNum = 0;
    int receivedCount = 0;
    std::string channelId;
    std::vector<RecordItem> items;
};

class Device;
using DevicePtr = std::shared_ptr<Device>;

// The kinds of components that attach to a device.
enum class Attachment { stream, talk, reader, decoder };

class Device {
public:
    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Identity. ID and address are written at registration; an authenticated REGISTER from a new address or
    // port moves the device there.
    void setDeviceID(const std::string& id);
    std::string getDeviceID() const;
    void setDeviceIP(const std::string& ip);
    std::string getDeviceIP() const;
    void setDevicePort(int port);
    int getDevicePort() const;
    // ID, address and port in one reading.
    struct Address {
        std::string id;
        std::string ip;
        int port = 5060;
    };
    Address address() const;
    void setAddress(const std::string& ip, int port);

    uint8_t setDevRegState(uint8_t state);
    uint8_t getDevRegState() const { return m_regState; }

    // Milliseconds of the monotonic clock.
    void UpDateKeepAlivelatestTime(uint64_t ms);
    uint64_t getKeepAliveTime() const { return m_keepAlive; }

    uint8_t setSendCataLog(uint8_t flag) { return m_sendCatalog = flag; }
    uint8_t getSendCataLog() const { return m_sendCatalog; }
    uint8_t setSendStatus(uint8_t flag) { return m_sendStatus = flag; }
    uint8_t getSendStatus() const { return m_sendStatus; }
    uint8_t setCataLogRecvFlag(uint8_t flag);
    uint8_t getCataLogRecvFlag() const;
    int setDeviceInfoReady(uint8_t flag);
    int setCatalogReady(uint8_t flag);
    int setDeviceStatusReady(uint8_t flag);
    uint8_t isDeviceInfoReady() const { return m_deviceInfoReady; }
    uint8_t isCatalogReady() const { return m_catalogReady; }
    uint8_t isDeviceStatusReady() const { return m_deviceStatusReady; }

    // Channels, ascending by ID.
    int addChannel(const std::string& channelId);
    int getChannelNum() const;
    std::vector<ChannelItem> getChannelInfo() const;
    std::string getChannleID(int index) const;  // empty out of range
    int getChannleIndex(const std::string& channelId) const;
    int setChannelInviteInfo(const std::string& channelId, const InviteInfo& dialog);
    int deleteChannelInviteInfo(const std::string& channelId, const InviteInfo& dialog);
    void SetPostPortBySdp(const std::string& channelId, uint16_t port);
    void setTalkPort(const std::string& channelId, uint16_t port);
    uint16_t getTalkPort(const std::string& channelId) const;

    // Alarm inputs, in the order of the DeviceStatus answer.
    int setAlarmInfo(const AlarmStatusItem& item, bool clear);
    // Puts a whole answer's list in place of the old one at once.
    void replaceAlarmInfo(std::vector<AlarmStatusItem> items);
    int getAlarmNum() const;
    std::vector<AlarmStatusItem> getAlarmInfo() const;
    int getAlarmIndex(const std::string& alarmId) const;
    std::string getAlarmID(int index) const;

    // Catalog, ascending by item ID. Setting catalog-ready also sets catalog-received.
    void setCatalogInfo(const CatalogItem& item, int sumNum, bool clear);
    int getCatlogInfo(std::vector<CatalogItem>& out) const;
    int getCatalogSize() const;
    void setRecvChannelNum(int count) { m_recvChannelNum = count; }
    int getRecvChannelNum() const { return m_recvChannelNum; }

    void setDeviceInfo(const DeviceInfoItem& info);
    DeviceInfoItem getDeviceInfo() const;
    int setDeviceState(const DeviceStatusItem& status);
    int getDeviceState(DeviceStatusItem& out) const;

    // Record search, one entry per channel.
    // Runs `change` on the entries under their lock, so that a reader sees all of one answer or nothing of it;
    // answers its result.
    int updateRecordSearch(const std::function<int(std::vector<RecSearchResult>&)>& change);
    bool IsFinished(const std::string& channelId) const;
    int GetAllRecordCount(const std::string& channelId) const;
    bool GetAllRecordInfo(const std::string& channelId, RecSearchResult& out) const;
    int ClearCurentRecordInfo(const std::string& channelId);

    // Attached components, by kind. -1 for a null pointer, a second Add or a Delete of what is not there.
    int attach(Attachment kind, const void* object);
    int detach(Attachment kind, const void* object);
    bool isAttached(Attachment kind, const void* object) const;
    size_t attachedCount(Attachment kind) const;

private:
    mutable std::mutex m_identityLock;
    std::string m_id;
    std::string m_ip;
    int m_port = 5060;

    std::atomic<uint8_t> m_regState{0};
    std::atomic<uint8_t> m_sendCatalog{0};
    std::atomic<uint8_t> m_sendStatus{0};
    std::atomic<uint8_t> m_deviceInfoReady{0};
    std::atomic<uint8_t> m_catalogReady{0};
    std::atomic<uint8_t> m_deviceStatusReady{0};
    std::atomic<int> m_recvChannelNum{0};
    std::atomic<uint64_t> m_keepAlive{0};

    mutable std::mutex m_channelLock;
    std::vector<ChannelItem> m_channels;

    mutable std::mutex m_alarmLock;
    std::vector<AlarmStatusItem> m_alarms;

    mutable std::mutex m_catalogLock;
    std::vector<CatalogItem> m_catalog;
    uint8_t m_catalogReceived = 0;

    mutable std::mutex m_infoLock;
    DeviceInfoItem m_info;
    mutable std::mutex m_statusLock;
    DeviceStatusItem m_status;

    mutable std::mutex m_recordLock;
    std::vector<RecSearchResult> m_records;

    mutable std::mutex m_attachLock;
    std::vector<const void*> m_attached[4];
};

}  // namespace RPC::GB28181
