// The host's client for one camera of an HTTP/RTSP brand. The brand is the class ID the host used ("Sony",
// "AXIS"); nothing the camera answers changes it. The client owns the camera's one HTTP client and the
// managers that hand out the brand's objects, and logs in by reading the brand's "Base" table.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "xenolink/IClient.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/ISnapManager.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/IVideoTalkPeer.h"

class CHttpClient;

namespace Quelto::Media {
class IEncode;
}

namespace RPC::HttpRtsp {

class CHttpRtspManager;
class CHttpRtspStreamManager;
class CCommComponen;
class CHttpRtspVideoTalkPeerManager;
class CHttpRtspSnapManager;
class CHttpRtspRecordManager;

class CHttpRtspClient final : public Quelto::Component::IClient {
public:
    // The client factory of one brand: its class ID is the brand.
    class CFactory final : public IClient::IFactory {
    public:
        explicit CFactory(const char* brand);
        ~CFactory() override;
        const char* getClassID() override { return m_strclsid.c_str(); }
        // Makes the client outside any lock: a brand's construction may talk to the camera.
        IClient* create(const Quelto::Component::ServerInfo& info) override;

    private:
        std::string m_strclsid;
    };

    CHttpRtspClient(const Quelto::Component::ServerInfo& info, std::string brand);
    ~CHttpRtspClient() override;
    CHttpRtspClient(const CHttpRtspClient&) = delete;
    CHttpRtspClient& operator=(const CHttpRtspClient&) = delete;

    // Deletes the client.
    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    // True when no TCP connection to the camera comes up within 3 s.
    bool isBroken() override;
    // Reads the brand's "Base" table; a brand without a configuration manager logs in without traffic.
    bool login() override;
    bool logout() override;
    bool getCurrentTime(Quelto::Bascor::CTime&) override { return false; }
    // Writes "TimeSync" through the brand's configuration manager.
    bool setCurrentTime(const Quelto::Bascor::CTime& time, int) override;
    // The login flag; the text is not read.
    bool checkAuthority(const std::string& authority) override;

    // The brand's objects, owned by the managers; null where the brand has none.
    Quelto::Manager::IConfigManager* getConfigManager();
    Quelto::Manager::IEventManager* getEventManager();
    Quelto::Manager::IMurrel* getIMurrelManager();
    Quelto::Comm::IPtz* getIPtzManager();
    Quelto::Snapshot::ISnapManager* getISnapManager();
    Quelto::VideoTalk::IVideoTalkPeer* getIVideoTalkPeer();
    Quelto::Stream::IStreamSource* getRecordingStreamSource(const std::string& path);
    Quelto::Stream::IStreamSource* getIStreamSource(int channel, Quelto::Stream::StreamType type,
                                                    const std::string& urlRule, int protocol);
    Quelto::Media::IEncode* getEncodeManager() { return nullptr; }

    const std::string& brand() const { return m_brand; }
    CHttpClient& httpClient() { return *m_pHttpClient; }

private:
    std::unique_ptr<CHttpClient> m_pHttpClient;
    const Quelto::Component::ServerInfo m_serverInfo;
    const std::string m_brand;
    std::unique_ptr<CHttpRtspManager> m_pManager;
    std::unique_ptr<CHttpRtspStreamManager> m_pStreamManager;
    std::unique_ptr<CCommComponen> m_pCommComponen;
    std::unique_ptr<CHttpRtspVideoTalkPeerManager> m_pVideoTalkPeerManager;
    std::unique_ptr<CHttpRtspSnapManager> m_pSnapManager;
    std::unique_ptr<CHttpRtspRecordManager> m_pRecordManager;
    std::mutex m_mutex;  // login state
    bool m_bLogin = false;
};

}  // namespace RPC::HttpRtsp
