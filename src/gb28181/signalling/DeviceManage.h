// The table of the GB/T 28181 devices registered with our SIP server, with the server's own address, ID and
// port, the SIP URIs that requests go to, and the keepalive check that drops silent devices.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gb28181/signalling/Device.h"
#include "xenolink/Timer.h"

namespace RPC::GB28181 {

class CDeviceManage {
public:
    static CDeviceManage* instance();

    // A device is dropped when its latest keepalive is older than this; the check runs every 5 s.
    static constexpr uint64_t kKeepAliveLimitMs = 180000;

    std::string setServerIP(const std::string& ip);
    std::string setServerID(const std::string& id);
    int setServerPort(int port);
    std::string getServerIP() const;
    std::string getServerID() const;
    int getServerPort() const;

    // "sip:" ID "@" IP ":" port.
    static std::string buildSipUri(const std::string& id, const std::string& ip, int port);
    std::string getServerSipUri() const;

    // Adds a device, or, for an ID present already, moves it to this address and port (only an authenticated
    // REGISTER gets here). 0, or -1 on failure; `created`, when given, gets the record made by this call, or
    // null when the ID was present already.
    int addDevice(const std::string& id, const std::string& ip, int port, DevicePtr* created = nullptr);
    // 0 removed, -1 not found.
    int deleteDevice(const std::string& id, const std::string& ip);
    // Takes out this very record, when it is still in the table, and not another one of its ID made since.
    void withdraw(const DevicePtr& device);
    DevicePtr getDeviceByID(const std::string& id) const;
    // The device of a request record: one matching both address and ID wins, else the first matching
    // either. Empty arguments match nothing.
    DevicePtr getDevice(const std::string& ip, const std::string& id) const;
    // The device registered from `ip` that a message from there speaks for: the one with ID `id` when there
    // is one, else the first registered from there. Null when no device registered from that address.
    DevicePtr getDeviceFrom(const std::string& ip, const std::string& id) const;
    std::vector<DevicePtr> devices() const;

    // Where a device is told to send media: our own "ServerIP", whatever the device.
    std::string getDeviceServerAddr(const std::string& id) const;

    // The keepalive check; runs on the timer "GB28181DeviceManager".
    void onCheckKeepAlive(unsigned long parameter);

private:
    CDeviceManage();

    mutable std::mutex m_lock;
    std::vector<DevicePtr> m_devices;
    std::string m_serverIp;
    std::string m_serverId;
    int m_serverPort = 0;
    Quelto::Bascor::CTimer m_timer{"GB28181DeviceManager"};
};

}  // namespace RPC::GB28181
