#include "gb28181/signalling/DeviceManage.h"

#include <algorithm>

#include "base/Log.h"
#include "xenolink/Time.h"

namespace RPC::GB28181 {

CDeviceManage* CDeviceManage::instance() {
    static CDeviceManage* registry = new CDeviceManage();  // lives until the process ends
    return registry;
}

CDeviceManage::CDeviceManage() {
    m_timer.start(Quelto::Bascor::CTimer::Procedure(&CDeviceManage::onCheckKeepAlive, this), 5000, 5000);
}

std::string CDeviceManage::setServerIP(const std::string& ip) {
    std::lock_guard lock(m_lock);
    return m_serverIp = ip;
}

std::string CDeviceManage::setServerID(const std::string& id) {
    std::lock_guard lock(m_lock);
    return m_serverId = id;
}

int CDeviceManage::setServerPort(int port) {
    std::lock_guard lock(m_lock);
    return m_serverPort = port;
}

std::string CDeviceManage::getServerIP() const {
    std::lock_guard lock(m_lock);
    return m_serverIp;
}

std::string CDeviceManage::getServerID() const {
    std::lock_guard lock(m_lock);
    return m_serverId;
}

int CDeviceManage::getServerPort() const {
    std::lock_guard lock(m_lock);
    return m_serverPort;
}

std::string CDeviceManage::buildSipUri(const std::string& id, const std::string& ip, int port) {
    return "sip:" + id + "@" + ip + ":" + std::to_string(port);
}

std::string CDeviceManage::getServerSipUri() const {
    std::lock_guard lock(m_lock);
    return buildSipUri(m_serverId, m_serverIp, m_serverPort);
}

int CDeviceManage::addDevice(const std::string& id, const std::string& ip, int port, DevicePtr* created) {
    std::lock_guard lock(m_lock);
    if (created != nullptr)
        created->reset();
    for (const auto& device : m_devices) {
        if (device->getDeviceID() == id) {
            XL_LOG(kLogDebug, "The device has been added already");
            device->setAddress(ip, port);
            return 0;
        }
    }
    auto device = std::make_shared<Device>();
    device->setDeviceID(id);
    device->setAddress(ip, port);
    device->UpDateKeepAlivelatestTime(Quelto::Bascor::CTime::getCurrentMilliSecond());
    device->setDevRegState(1);
    if (created != nullptr)
        *created = device;
    m_devices.push_back(std::move(device));
    return 0;
}

void CDeviceManage::withdraw(const DevicePtr& device) {
    std::lock_guard lock(m_lock);
    if (const auto it = std::find(m_devices.begin(), m_devices.end(), device); it != m_devices.end()) {
        device->setDevRegState(0);
        m_devices.erase(it);
    }
}

int CDeviceManage::deleteDevice(const std::string& id, const std::string& ip) {
    std::lock_guard lock(m_lock);
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if ((*it)->getDeviceID() == id) {
            XL_LOG(kLogWarning, "unRegister deleteDevice ok [%s:%s]\n", id.c_str(), ip.c_str());
            (*it)->setDevRegState(0);
            m_devices.erase(it);
            return 0;
        }
    }
    XL_LOG(kLogWarning, "deleteDevice failed [%s:%s]\n", id.c_str(), ip.c_str());
    return -1;
}

DevicePtr CDeviceManage::getDeviceByID(const std::string& id) const {
    std::lock_guard lock(m_lock);
    for (const auto& device : m_devices)
        if (device->getDeviceID() == id)
            return device;
    return nullptr;
}

DevicePtr CDeviceManage::getDevice(const std::string& ip, const std::string& id) const {
    std::lock_guard lock(m_lock);
    DevicePtr first;
    for (const auto& device : m_devices) {
        Device::Address address = device->address();
        bool ipMatch = !ip.empty() && address.ip == ip;
        bool idMatch = !id.empty() && address.id == id;
        if (ipMatch && idMatch)
            return device;
        if (!first && (ipMatch || idMatch))
            first = device;
    }
    return first;
}

DevicePtr CDeviceManage::getDeviceFrom(const std::string& ip, const std::string& id) const {
    std::lock_guard lock(m_lock);
    DevicePtr first;
    for (const auto& device : m_devices) {
        Device::Address address = device->address();
        if (address.ip != ip)
            continue;
        if (address.id == id)
            return device;
        if (!first)
            first = device;
    }
    return first;
}

std::vector<DevicePtr> CDeviceManage::devices() const {
    std::lock_guard lock(m_lock);
    return m_devices;
}

std::string CDeviceManage::getDeviceServerAddr(const std::string&) const { return getServerIP(); }

void CDeviceManage::onCheckKeepAlive(unsigned long) {
    const uint64_t now = Quelto::Bascor::CTime::getCurrentMilliSecond();
    std::lock_guard lock(m_lock);
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        const uint64_t latest = (*it)->getKeepAliveTime();
        // A keepalive stamped later than this reading is recent, not a huge age.
        if (latest < now && now - latest > kKeepAliveLimitMs) {
            Device::Address address = (*it)->address();
            XL_LOG(kLogWarning, "KeepAlive TimeOut deleteDevice ok [%s:%s]\n", address.id.c_str(), address.ip.c_str());
            (*it)->setDevRegState(0);
            it = m_devices.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace RPC::GB28181
