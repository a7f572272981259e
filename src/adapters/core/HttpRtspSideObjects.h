// The client's small side objects: the brand snapshot and talk-peer choices, the per-user user manager of
// "General", and placeholders of interfaces that no adapter brand offers (an encode device per channel, the
// encode manager, serial-port and other comm controls).
#pragma once

#include <memory>
#include <string>

#include "adapters/core/AdapterVersion.h"
#include "xenolink/IAlarm.h"
#include "xenolink/IDevCommPort.h"
#include "xenolink/IDevFaceBoard.h"
#include "xenolink/IDevVideoEnc.h"
#include "xenolink/IEncode.h"
#include "xenolink/IRainBrush.h"
#include "xenolink/ISnapManager.h"
#include "xenolink/IUserManager.h"
#include "xenolink/IVideoMatrix.h"
#include "xenolink/IVideoTalkPeer.h"
#include "xenolink/MediaTypes.h"

class CHttpClient;

namespace RPC {

// One per host user, in the framework's table of per-user objects; every operation is not supported.
class CHttpRtspUserManager final : public Quelto::Manager::IUserManager {
public:
    explicit CHttpRtspUserManager(int userID) : m_userID(userID) {}

    // Leaves the table of per-user objects and goes once nobody holds it.
    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;
    int userID() const { return m_userID; }

private:
    ~CHttpRtspUserManager() override = default;
    int m_userID;
};

}  // namespace RPC

namespace RPC::HttpRtsp {

class CHttpRtspSnapManager final : public Quelto::Snapshot::ISnapManager {
public:
    CHttpRtspSnapManager(const std::string& brand, CHttpClient& http);
    ~CHttpRtspSnapManager() override;

    XL_ADAPTER_OWNED_OBJECT
    Quelto::Bascor::CVersion getVersion() override;

    // The brand's snapshot manager (Panasonic, Samsung), which the host is handed; null for other brands.
    Quelto::Snapshot::ISnapManager* GetSnapManager() const { return m_brandManager.get(); }

private:
    std::unique_ptr<Quelto::Snapshot::ISnapManager> m_brandManager;
};

class CHttpRtspVideoTalkPeerManager {
public:
    CHttpRtspVideoTalkPeerManager(std::string brand, CHttpClient& http);
    ~CHttpRtspVideoTalkPeerManager();

    // The brand's talk peer (CPKNC), made on the first request; null for other brands.
    Quelto::VideoTalk::IVideoTalkPeer* GetIVideoTalkPeer();

private:
    const std::string m_brand;
    CHttpClient& m_http;
    std::mutex m_mutex;
    std::unique_ptr<Quelto::VideoTalk::IVideoTalkPeer> m_peer;
};

// An encode device with no encoder behind it.
class CHttpRtspDevVideoEnc final : public Quelto::Media::IDevVideoEnc {
public:
    CHttpRtspDevVideoEnc(const std::string& brand, CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                         Quelto::Media::StreamType type);

    XL_ADAPTER_OWNED_OBJECT
    Quelto::Bascor::CVersion getVersion() override { return adapterVersion("CHttpRtspDevVideoEnc"); }

    bool getChannel(int& channel) const;
    bool getGroupMode(Quelto::Media::VideoGroupMode& mode) const;
    bool getStreamType(Quelto::Media::StreamType& type) const;

    Quelto::Media::IVideoTitle* getTitle() override { return nullptr; }
    bool getChipId(int&) override { return false; }
    bool getChipsLadenBitrate(unsigned int&) override { return false; }
    bool getCompressionTypes(Json::Value&) override { return false; }
    bool getCoverCount(int&) override { return false; }
    bool getTitleCount(int&) override { return false; }
    bool getMaxSnapFps(float&) override { return false; }
    bool getTemporaryFormat(Json::Value&) override { return false; }
    bool setTemporaryFormat(const Json::Value&) override { return false; }
    bool restorePresetFormat() override { return false; }
    bool setIFrame() override { return false; }
    bool start(const PacketProc&) override { return false; }
    bool stop(const PacketProc&) override { return false; }
    Quelto::Memory::CPacket getPacket(int64_t&) override { return {}; }
    bool getState(State&) override { return false; }
    bool getBufferLength(unsigned int&) override { return false; }
    bool setBufferLength(unsigned int) override { return false; }
    bool getBitrate(unsigned int&) override { return false; }
    bool isAlive() override { return false; }
    bool getPreFrameSn(int, int64_t&) override { return false; }
    bool adjustPre(int) override { return false; }
    bool getStreamUri(std::string&) override { return false; }

private:
    [[maybe_unused]] CHttpClient& m_http;
    int m_channel;
    Quelto::Media::VideoGroupMode m_mode;
    Quelto::Media::StreamType m_type;
};

// Exported placeholders that nothing in the library creates.
class CHttpRtspEncodeManager final : public Quelto::Media::IEncode {
public:
    explicit CHttpRtspEncodeManager(CHttpClient& http) : m_http(http) {}
    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override { return {}; }
    bool start() override { return false; }
    bool stop() override { return false; }
    bool getConfigCaps(int, Quelto::Media::StreamType, const Json::Value&, Json::Value&) override { return false; }

private:
    [[maybe_unused]] CHttpClient& m_http;
};

class CCommCtrl final : public Quelto::Comm::IDevCommPort {
public:
    CCommCtrl(const char*, CHttpClient& http) : m_http(http) {}
    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override { return {}; }

private:
    [[maybe_unused]] CHttpClient& m_http;
};

// A base class cannot be parenthesised.
#define XL_ADAPTER_PLACEHOLDER(Name, Interface)                                    \
    class Name final : public Interface { /* NOLINT(bugprone-macro-parentheses) */ \
    public:                                                                        \
        void destroy() override {}                                                 \
        Quelto::Bascor::CVersion getVersion() override { return {}; }              \
    };
XL_ADAPTER_PLACEHOLDER(CFaceBoardCtrl, Quelto::Comm::IDevFaceBoard)
XL_ADAPTER_PLACEHOLDER(CAlarmCtrl, Quelto::Comm::IAlarm)
XL_ADAPTER_PLACEHOLDER(CRainBrushCtrl, Quelto::Comm::IRainBrush)
XL_ADAPTER_PLACEHOLDER(CVideoMatrixCtrl, Quelto::Comm::IVideoMatrix)
#undef XL_ADAPTER_PLACEHOLDER

}  // namespace RPC::HttpRtsp
