// The host's client for one PSIA device. Login reads the device information until it answers (or once, when
// the login mode asks for a single attempt); nothing is sent at logout. The client owns the device's live
// sources, PTZ objects and configuration manager, each made on its first request whether or not the client is
// logged in.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/CurrentClient.h"
#include "xenolink/IClient.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"

namespace RPC::PSIA {

using Quelto::Component::ServerInfo;

inline constexpr const char* kPsiaClassId = "PSIA";

class CPSIAStreamSourceManager;
class CPSIAConfigOprManager;
class CPSIAIPtz;

class CPSIAClient final : public Quelto::Component::IClient {
public:
    using CFactory = TClientMaker<CPSIAClient, kPsiaClassId>;

    static constexpr int kRetryPauseMs = 100;
    static constexpr int kProbeTimeoutMs = 3000;

    explicit CPSIAClient(const ServerInfo& info);
    ~CPSIAClient() override;
    CPSIAClient(const CPSIAClient&) = delete;
    CPSIAClient& operator=(const CPSIAClient&) = delete;

    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    // True when a TCP connection to the device does not come up within 3 s.
    bool isBroken() override;
    bool login() override;
    bool logout() override;
    // Writes the client's own address and answers false.
    bool getUserID(int& userID) override;
    bool getCurrentTime(Quelto::Bascor::CTime&) override { return false; }
    bool setCurrentTime(const Quelto::Bascor::CTime&, int) override { return false; }
    // True while logged in.
    bool checkAuthority(const std::string& authority) override;

    Quelto::Manager::IConfigManager* getConfigManager();
    // The PTZ object of the channel; made on the first request, which looks up the device's PTZ channel.
    Quelto::Comm::IPtz* getIPtz(int channel);
    Quelto::Stream::IStreamSource* getIStreamSource(int channel, int streamType);

private:
    // Guards every member below. Held while a login retries, which may keep the getters of this device
    // waiting for up to the login time-out.
    std::mutex m_mutex;
    const ServerInfo m_serverInfo;
    std::vector<std::unique_ptr<CPSIAStreamSourceManager>> m_streams;
    std::unique_ptr<CPSIAConfigOprManager> m_config;
    std::vector<std::unique_ptr<CPSIAIPtz>> m_ptz;
    std::atomic<bool> m_loggedIn{false};  // read without the lock by checkAuthority
    const int m_localChannel = 0;
};

}  // namespace RPC::PSIA
