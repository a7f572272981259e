#include "SoakDevices.h"

#include <chrono>
#include <mutex>
#include <stdexcept>

#include "OnvifMediaServer.h"
#include "SimOnvifDevice.h"

namespace bench::soakdevices {

namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "soak-secret";
constexpr std::uint16_t kRtspPort = 554;
constexpr auto kPushWait = 5s;

// An ONVIF camera with its RTSP streams, pushing motion alarms to whoever subscribed.
class OnvifDevice final : public SimDevice {
public:
    OnvifDevice(const std::string& address, const Content& content)
        : m_address(address), m_content(content),
          m_device({.address = address, .port = 80, .user = kUser, .password = kPassword}) {
        if (!m_device.start())
            throw std::runtime_error("ONVIF device cannot listen on " + address);
        m_media = std::make_unique<xlsim::OnvifMediaServer>(m_device, m_content.h264, kRtspPort);
    }

    const char* kind() const override { return "onvif"; }
    const std::string& address() const override { return m_address; }
    std::string classId() const override { return "Onvif"; }
    Quelto::Component::ServerInfo info() const override {
        Quelto::Component::ServerInfo info;
        info.address = m_address;
        info.port = 80;
        info.userName = kUser;
        info.password = kPassword;
        return info;
    }
    bool alarms() const override { return true; }

    bool raiseAlarm() override {
        const std::lock_guard lock(m_mutex);
        if (m_down)
            return false;
        const std::size_t subscribers = m_device.state().events.subscriptions.size();
        if (subscribers == 0)
            return false;
        for (const char* state : {"true", "false"}) {
            m_device.injectEvent(motion(state));
            m_pushes += subscribers;
            if (!m_device.waitForPushes(m_pushes, kPushWait))
                return false;
        }
        return true;
    }

    void fault(Fault fault) override {
        const std::lock_guard lock(m_mutex);
        switch (fault) {
        case Fault::hang:
            m_device.misbehave("*", {.silent = true});
            break;
        case Fault::reset:
            m_media->hangUp();
            break;
        case Fault::reboot:
            m_media.reset();
            m_device.stop();
            m_down = true;
            break;
        case Fault::rubbish:
            m_device.misbehave("*", {.rubbish = true});
            break;
        }
    }

    void heal() override {
        const std::lock_guard lock(m_mutex);
        m_device.behave();
        if (m_down) {
            if (!m_device.start())
                throw std::runtime_error("ONVIF device cannot listen again on " + m_address);
            m_media = std::make_unique<xlsim::OnvifMediaServer>(m_device, m_content.h264, kRtspPort);
            m_down = false;
        }
    }

    void forget() override {
        const std::lock_guard lock(m_mutex);
        m_device.clearRequests();
        if (m_media)
            m_media->clearRequests();
    }

private:
    static xlsim::SimEvent motion(const char* state) {
        return {.topic = "RuleEngine/CellMotionDetector/Motion",
                .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"}, {"Rule", "MotionRule"}},
                .data = {{"IsMotion", state}}};
    }

    std::string m_address;
    const Content& m_content;
    std::mutex m_mutex;
    xlsim::SimOnvifDevice m_device;
    std::unique_ptr<xlsim::OnvifMediaServer> m_media;
    std::size_t m_pushes = 0;
    bool m_down = false;
};

}  // namespace

const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::hang:
        return "hang";
    case Fault::reset:
        return "reset";
    case Fault::reboot:
        return "reboot";
    case Fault::rubbish:
        return "rubbish";
    }
    return "?";
}

std::unique_ptr<SimDevice> makeOnvifDevice(const std::string& address, const Content& content) {
    return std::make_unique<OnvifDevice>(address, content);
}

}  // namespace bench::soakdevices
