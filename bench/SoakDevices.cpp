#include "SoakDevices.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "OnvifMediaServer.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "SimGbDevice.h"
#include "SimGbMedia.h"
#include "SimOnvifDevice.h"
#include "SimPsiaDevice.h"

namespace bench::soakdevices {

namespace {

using namespace std::chrono_literals;
using xlsim::Credentials;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "soak-secret";
constexpr std::uint16_t kRtspPort = 554;
constexpr auto kPushWait = 5s;

// An ONVIF camera with its RTSP streams, pushing motion alarms to whoever subscribed.
class OnvifDevice final : public SimDevice {
public:
    OnvifDevice(const std::string& address, const Content& content)
        : m_address(address),
          m_content(content),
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

// A GB/T 28181 camera of one channel: it registers and keeps alive, sends its program stream to where an
// INVITE asks for it, at 25 units a second, and reports motion on its channel.
class GbDevice final : public SimDevice {
public:
    GbDevice(const std::string& address, int index, const Content& content)
        : m_address(address), m_units(xlsim::cutProgramStream(content.ps)) {
        char id[32];
        std::snprintf(id, sizeof id, "3402000000132%07d", index);
        m_deviceId = id;
        std::snprintf(id, sizeof id, "3402000000131%07d", index);
        m_channelId = id;
        if (m_units.empty())
            throw std::runtime_error("no program stream units for the GB/T 28181 devices");
        m_loopTicks = m_units.back().timestamp - m_units.front().timestamp + 3600;
        connect();
        m_sender = std::thread([this] { send(); });
    }
    ~GbDevice() override {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_sender.join();
    }

    const char* kind() const override { return "gb28181"; }
    const std::string& address() const override { return m_address; }
    std::string classId() const override { return "GB28181"; }
    Quelto::Component::ServerInfo info() const override {
        Quelto::Component::ServerInfo info;
        info.address = m_address;
        info.port = kGbServerPort;
        info.deviceId = m_deviceId;
        info.socketType = 1;
        return info;
    }
    bool alarms() const override { return true; }
    std::chrono::milliseconds alarmLength() const override { return 7s; }

    bool raiseAlarm() override {
        std::shared_ptr<xlsim::SimGbDevice> sip = device();
        // Method 5: the video alarm of a channel, which a host sees as motion.
        return sip && !m_faulted && sip->alarm(5, m_channelId) == 200;
    }

    void tick() override {
        std::shared_ptr<xlsim::SimGbDevice> sip = device();
        if (!sip || m_faulted)
            return;
        if (Clock::now() - m_lastKeepalive > 20s) {
            m_lastKeepalive = Clock::now();
            sip->keepalive();
        }
        // The server's BYEs end the calls they name.
        const auto byes = sip->receivedRequests("BYE");
        const std::lock_guard lock(m_mutex);
        for (std::size_t i = m_byesSeen; i < byes.size(); ++i)
            m_calls.erase(byes[i].header("Call-ID"));
        m_byesSeen = byes.size();
    }

    bool losesStream(Fault fault) const override { return fault == Fault::reset || fault == Fault::reboot; }
    // A live receiver reports its stream gone after a minute without RTP.
    std::chrono::seconds tellsWithin() const override { return 75s; }

    void fault(Fault fault) override {
        m_faulted = true;
        switch (fault) {
            case Fault::hang: {
                // Its stream stops for a while, as the camera's encoder does when it hangs.
                const std::lock_guard lock(m_mutex);
                m_paused = true;
                break;
            }
            case Fault::reset: {
                // The camera ends its calls itself.
                std::shared_ptr<xlsim::SimGbDevice> sip = device();
                std::map<std::string, xlsim::MediaTarget> calls;
                {
                    const std::lock_guard lock(m_mutex);
                    calls.swap(m_calls);
                }
                for (const auto& [callId, target] : calls)
                    if (sip)
                        sip->bye(callId);
                break;
            }
            case Fault::reboot: {
                std::shared_ptr<xlsim::SimGbDevice> gone;
                const std::lock_guard lock(m_mutex);
                gone.swap(m_sip);
                m_calls.clear();
                m_byesSeen = 0;
                break;
            }
            case Fault::rubbish: {
                // Datagrams that are neither RTP nor SIP, to the media ports and to the server.
                std::shared_ptr<xlsim::SimGbDevice> sip = device();
                std::map<std::string, xlsim::MediaTarget> calls;
                {
                    const std::lock_guard lock(m_mutex);
                    calls = m_calls;
                }
                xlsim::SimGbMedia media(m_address);
                for (const auto& [callId, target] : calls)
                    media.sendRaw(target, xlsim::Bytes{0x80, 0x60, 0xff, 0x00, 'r', 'u', 'b', 'b', 'i', 's', 'h'});
                if (sip)
                    sip->sendRaw("MESSAGE rubbish\r\n\r\n\x01\x02", "127.0.0.1", kGbServerPort);
                break;
            }
        }
    }

    void heal() override {
        bool down = false;
        {
            const std::lock_guard lock(m_mutex);
            m_paused = false;
            down = !m_sip;
        }
        if (down)
            connect();
        m_faulted = false;
    }

private:
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<xlsim::SimGbDevice> device() const {
        const std::lock_guard lock(m_mutex);
        return m_sip;
    }

    void connect() {
        xlsim::SimGbConfig config;
        config.deviceId = m_deviceId;
        config.password = kGbPassword;
        config.serverIp = "127.0.0.1";
        config.serverPort = kGbServerPort;
        config.serverId = kGbServerId;
        config.localIp = m_address;
        config.channels = {{m_channelId, "soak"}};
        auto sip = std::make_shared<xlsim::SimGbDevice>(config);
        sip->setInviteHook([this](const xlsim::SipText& invite) {
            if (const auto target = xlsim::sdpTarget(invite.body)) {
                const std::lock_guard lock(m_mutex);
                m_calls[invite.header("Call-ID")] = *target;
            }
            m_wake.notify_all();
            return true;
        });
        sip->registerWith();
        m_lastKeepalive = Clock::now();
        const std::lock_guard lock(m_mutex);
        m_sip = std::move(sip);
        m_byesSeen = 0;
    }

    // One unit every 40 ms to each call, the time stamps going on across the loops of the content. Each call
    // has a socket and RTP sequence of its own, as a camera's streams do.
    void send() {
        std::map<std::string, std::unique_ptr<xlsim::SimGbMedia>> senders;  // by Call-ID
        std::size_t next = 0;
        std::uint32_t offset = 0;
        auto due = Clock::now();
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_calls.empty() || m_paused) {
                m_wake.wait_for(lock, 200ms);
                due = Clock::now();
                continue;
            }
            xlsim::PsUnit unit = m_units[next];
            unit.timestamp += offset;
            const auto calls = m_calls;
            lock.unlock();
            std::erase_if(senders, [&](const auto& sender) { return calls.count(sender.first) == 0; });
            for (const auto& [callId, target] : calls) {
                auto& sender = senders[callId];
                if (!sender)
                    sender = std::make_unique<xlsim::SimGbMedia>(m_address);
                sender->sendUnit(target, unit);
            }
            if (++next == m_units.size()) {
                next = 0;
                offset += m_loopTicks;
            }
            due += 40ms;
            std::this_thread::sleep_until(due);
            lock.lock();
        }
    }

    std::string m_address, m_deviceId, m_channelId;
    std::vector<xlsim::PsUnit> m_units;
    std::uint32_t m_loopTicks = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::shared_ptr<xlsim::SimGbDevice> m_sip;
    std::map<std::string, xlsim::MediaTarget> m_calls;  // by Call-ID
    std::size_t m_byesSeen = 0;
    bool m_paused = false, m_stop = false;
    std::atomic<bool> m_faulted{false};
    Clock::time_point m_lastKeepalive{};
    std::thread m_sender;
};

// An RTSP camera on port 554 of an address, and the faults that RTSP cameras have.
class RtspSide {
public:
    RtspSide(std::string address, std::string path, Credentials credentials, const Content& content)
        : m_address(std::move(address)),
          m_path(std::move(path)),
          m_credentials(std::move(credentials)),
          m_content(content) {
        start();
    }

    std::string url(std::string_view path) const { return m_camera->url(path); }

    void fault(Fault fault) {
        switch (fault) {
            case Fault::hang:
                m_camera->stall(5s);
                break;
            case Fault::reset:
                m_camera->hangUp();
                break;
            case Fault::reboot:
                m_camera.reset();
                break;
            case Fault::rubbish:
                // A damaged stream: packets lost and out of order.
                xlsim::Faults damaged;
                damaged.lossRate = 0.2;
                damaged.reorderRate = 0.2;
                m_camera->setFaults(damaged);
                break;
        }
    }
    void heal() {
        if (!m_camera)
            start();
        else
            m_camera->setFaults({});
    }
    void forget() {
        if (m_camera)
            m_camera->clearRecords();
    }

private:
    void start() {
        xlsim::CameraOptions options;
        options.address = m_address;
        options.port = kRtspPort;
        options.credentials = m_credentials;
        m_camera = std::make_unique<xlsim::RtspCamera>(options);
        m_camera->addStream({.path = m_path, .tracks = {xlsim::h264Track(m_content.h264)}});
        m_camera->start();
    }

    std::string m_address, m_path;
    Credentials m_credentials;
    const Content& m_content;
    std::unique_ptr<xlsim::RtspCamera> m_camera;
};

// A PSIA camera: its resources over HTTP with Digest, its streams over RTSP.
class PsiaDevice final : public SimDevice {
public:
    PsiaDevice(const std::string& address, const Content& content)
        : m_address(address),
          m_content(content),
          m_rtsp(address, "/PSIA/Streaming/channels/*", credentials(), content) {
        m_psia = std::make_unique<xlsim::SimPsiaDevice>(options());
    }

    const char* kind() const override { return "psia"; }
    const std::string& address() const override { return m_address; }
    std::string classId() const override { return "PSIA"; }
    Quelto::Component::ServerInfo info() const override {
        Quelto::Component::ServerInfo info;
        info.address = m_address;
        info.port = 80;
        info.userName = kUser;
        info.password = kPassword;
        return info;
    }
    void fault(Fault fault) override {
        const std::lock_guard lock(m_mutex);
        if (fault == Fault::hang)
            m_psia->setTiming(20s, 0, 0ms);
        if (fault == Fault::reboot)
            m_psia.reset();
        m_rtsp.fault(fault);
    }
    void heal() override {
        const std::lock_guard lock(m_mutex);
        if (!m_psia)
            m_psia = std::make_unique<xlsim::SimPsiaDevice>(options());
        else
            m_psia->setTiming(0ms, 0, 0ms);
        m_rtsp.heal();
    }
    void forget() override {
        const std::lock_guard lock(m_mutex);
        if (m_psia)
            m_psia->clearRequests();
        m_rtsp.forget();
    }

private:
    static Credentials credentials() { return {xlsim::Auth::digest, kUser, kPassword, "PSIA device", "auth"}; }
    xlsim::PsiaDeviceOptions options() const {
        xlsim::PsiaDeviceOptions o;
        o.address = m_address;
        o.port = 80;
        o.credentials = credentials();
        return o;
    }

    std::string m_address;
    const Content& m_content;
    std::mutex m_mutex;
    RtspSide m_rtsp;
    std::unique_ptr<xlsim::SimPsiaDevice> m_psia;
};

// A "General" camera: the host knows its RTSP URL; its web server answers every request with 200.
class GeneralDevice final : public SimDevice {
public:
    GeneralDevice(const std::string& address, const Content& content)
        : m_address(address),
          m_rtsp(address, "/live/main", {xlsim::Auth::digest, kUser, kPassword}, content),
          m_web(std::make_unique<xlsim::ScriptedCamera>(address, 80)) {
        m_web->otherwise([](const xlsim::ScriptedRequest&) { return xlsim::ScriptedReply::text("OK"); });
    }

    const char* kind() const override { return "general"; }
    const std::string& address() const override { return m_address; }
    std::string classId() const override { return "General"; }
    Quelto::Component::ServerInfo info() const override {
        Quelto::Component::ServerInfo info;
        info.address = m_address;
        info.port = 80;
        info.userName = kUser;
        info.password = kPassword;
        info.url = "rtsp://" + m_address + ":554/live/main";
        return info;
    }
    std::string streamUrl() const override { return info().url; }
    void fault(Fault fault) override {
        const std::lock_guard lock(m_mutex);
        m_rtsp.fault(fault);
    }
    void heal() override {
        const std::lock_guard lock(m_mutex);
        m_rtsp.heal();
    }
    void forget() override {
        const std::lock_guard lock(m_mutex);
        m_rtsp.forget();
        m_web->clearRequests();
    }

private:
    std::string m_address;
    std::mutex m_mutex;
    RtspSide m_rtsp;
    std::unique_ptr<xlsim::ScriptedCamera> m_web;
};

}  // namespace

std::unique_ptr<SimDevice> makePsiaDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<PsiaDevice>(address, content);
}

std::unique_ptr<SimDevice> makeGeneralDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<GeneralDevice>(address, content);
}

std::unique_ptr<SimDevice> makeGbDevice(const std::string& address, int index, const Content& content) {
    return std::make_unique<GbDevice>(address, index, content);
}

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

std::unique_ptr<SimDevice> makeOnvifDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<OnvifDevice>(address, content);
}

}  // namespace bench::soakdevices
