// The host's client for one KZPL platform device. The device is reached through the KZPL SIP server, with
// which it registers: login tells whether it is online there. The client owns the device's live stream sources
// and its configuration manager; PTZ, events and device control are not offered.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/CurrentClient.h"
#include "xenolink/IClient.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IStreamSource.h"

namespace RPC::KZPL {

using Quelto::Component::ServerInfo;

inline constexpr const char* kKzplClassId = "KZPL";

class CKZPLStreamSourceManager;
class CKZPLConfigManager;

class CKZPLClient final : public Quelto::Component::IClient {
public:
    using CFactory = TClientMaker<CKZPLClient, kKzplClassId>;

    explicit CKZPLClient(const ServerInfo& info);
    ~CKZPLClient() override;
    CKZPLClient(const CKZPLClient&) = delete;
    CKZPLClient& operator=(const CKZPLClient&) = delete;

    void destroy() override { delete this; }
    Quelto::Bascor::CVersion getVersion() override;

    // The result of the last login: broken until a login has found the device online.
    bool isBroken() override;
    // True when the device has registered and sent a keepalive since.
    bool login() override;
    bool logout() override { return true; }
    // Writes the user ID, and answers false.
    bool getUserID(int& userID) override;
    bool getCurrentTime(Quelto::Bascor::CTime&) override { return false; }
    bool setCurrentTime(const Quelto::Bascor::CTime&, int) override { return false; }
    bool checkAuthority(const std::string& authority) override;

    // The same source for the same channel and stream type, as long as the client lives.
    Quelto::Stream::IStreamSource* getIStreamSource(int channel, int streamType, const std::string& urlRule);
    Quelto::Manager::IConfigManager* getConfigManager();

    const ServerInfo& serverInfo() const { return m_serverInfo; }

private:
    std::mutex m_mutex;  // the source list and the configuration manager
    const ServerInfo m_serverInfo;
    std::vector<std::unique_ptr<CKZPLStreamSourceManager>> m_sources;
    std::unique_ptr<CKZPLConfigManager> m_configManager;
    std::atomic<bool> m_connected{false};
};

}  // namespace RPC::KZPL
