// The host's client for one GB/T 28181 device. Our SIP server is what such a device registers with, so the
// client holds no connection of its own: it finds its device in the registry by address and ID, counts it as
// logged in once the device has registered and its catalog has reported a video channel, and makes, owns and
// hands out the device's interface objects.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "xenolink/IClient.h"
#include "xenolink/IMurrel.h"
#include "xenolink/ServerInfo.h"

namespace RPC::GB28181 {

using Quelto::Component::ServerInfo;

inline constexpr const char* kGb28181ClassId = "GB28181";

class CGB28181Murrel;

class CGB28181Client final : public Quelto::Component::IClient {
public:
    // Registers under the client-factory name for "GB28181" while it lives.
    class CFactory final : public IClient::IFactory {
    public:
        CFactory();
        ~CFactory() override;
        const char* getClassID() override;
        IClient* create(const ServerInfo& info) override;
    };

    explicit CGB28181Client(const ServerInfo& info);
    ~CGB28181Client() override;
    CGB28181Client(const CGB28181Client&) = delete;
    CGB28181Client& operator=(const CGB28181Client&) = delete;

    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    // True unless the device is registered with a video channel. Changes nothing.
    bool isBroken() override;
    // True once the device is registered and has a video channel; a second login answers true at once. False,
    // with the stored values cleared, when the device is not (any longer) in the registry.
    bool login() override;
    // Clears the logged-in flag; the next login asks the registry again. Always true.
    bool logout() override;
    // What the last login found, whatever the text.
    bool checkAuthority(const std::string& authority) override;

    // Nothing in the library calls these; a host may.
    void OnAlarmlNum(int count) { m_alarmNum = count; }
    void OnDeviceChannelNum(int count) { m_channelNum = count; }
    void OnDeviceRegisterState(bool registered);

    // The device-control object, made on first use and owned by the client.
    Quelto::Manager::IMurrel* getIMurrel();

    const ServerInfo& serverInfo() const { return m_info; }

private:
    std::mutex m_lock;  // the objects and login
    const ServerInfo m_info;
    const std::string m_address;
    const std::string m_deviceId;
    std::atomic<bool> m_registered{false};
    std::atomic<int> m_channelNum{0};
    std::atomic<int> m_alarmNum{0};
    bool m_loggedIn = false;
    std::unique_ptr<CGB28181Murrel> m_murrel;
};

}  // namespace RPC::GB28181
