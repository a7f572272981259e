// Firmware upgrade of an ONVIF device. Preparing asks the device where it takes an image; the host then hands
// the image over in pieces and executes, and after the delay the device asked for a timer sends the image: as
// the body of an HTTP POST to the device's upload address, or, when the device gave none, as the attachment
// of UpgradeSystemFirmware. The state procedures follow it as {"State", "Progress", "File"}.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "xenolink/IUpgrader.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Signal.h"
#include "xenolink/Timer.h"

namespace RPC::Onvif {

class COnvifUpgrader final : public Quelto::Manager::IUpgrader {
public:
    explicit COnvifUpgrader(const Quelto::Component::ServerInfo& info);
    // Stops the timer, waiting for an upload under way.
    ~COnvifUpgrader() override;
    COnvifUpgrader(const COnvifUpgrader&) = delete;
    COnvifUpgrader& operator=(const COnvifUpgrader&) = delete;

    // The client owns the upgrader: destroy does nothing.
    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    bool prepare() override;
    bool appendData(const unsigned char* data, unsigned int length) override;
    bool setFile(const char* path) override;
    // Drops a scheduled upload; one under way sends nothing more and has ended when cancel returns.
    bool cancel() override;
    // False, dropping the image, also when the upload cannot be scheduled.
    bool execute(int) override;
    bool getState(Json::Value& state) override;
    bool attachState(const StateProc& proc) override;
    bool detachState(const StateProc& proc) override;

private:
    enum class Mode { none, http, mtom };
    // How an upload ended: none when there was nothing to send or it was cancelled.
    enum class Outcome { none, succeeded, failed };

    // What one upload sends, taken from the upgrader when it starts.
    struct Upload {
        Mode mode = Mode::none;
        std::string uri;
        std::vector<uint8_t> image;
    };

    void upload(unsigned long);
    Outcome uploadOverHttp(const Upload& upload);
    Outcome uploadOverMtom(const Upload& upload);
    // Sets the state and tells every state procedure, outside the lock.
    void setState(const char* state, int progress);
    // Drops the image, so that the next upgrade must prepare first.
    void dropImage();
    bool cancelled() const { return m_cancelled.load(); }

    const Quelto::Component::ServerInfo m_serverInfo;

    // Guards what the host's calls and the timer's upload share.
    mutable std::mutex m_mutex;
    bool m_prepared = false;  // an image buffer is held
    std::vector<uint8_t> m_image;
    Mode m_mode = Mode::none;
    std::string m_uploadUri;
    std::string m_uploadDelay;       // an ISO 8601 duration, as the device wrote it
    std::string m_expectedDownTime;  // kept as the device gave it; nothing reads it
    std::string m_state;
    int m_progress = 0;
    std::string m_file;  // nothing sets it: images come only through appendData
    bool m_uploading = false;
    std::atomic<bool> m_cancelled{false};

    Quelto::Bascor::TSignal<const Json::Value&> m_stateSignal{32};
    Quelto::Bascor::CTimer m_upgradeTimer{"onvif_NVRUpgradeTimer"};
};

}  // namespace RPC::Onvif
