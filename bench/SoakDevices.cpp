#include "SoakDevices.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "DiscoveryDevices.h"
#include "OnvifMediaServer.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "SimGbDevice.h"
#include "SimGbMedia.h"
#include "SimHikvisionDevice.h"
#include "SimKzplDevice.h"
#include "SimOnvifDevice.h"
#include "SimPsiaDevice.h"
#include "SvnpCamera.h"

namespace bench::soakdevices {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Quelto::Component::ServerInfo;
using xlsim::Credentials;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "soak-secret";
constexpr std::uint16_t kRtspPort = 554;
constexpr std::uint16_t kHikvisionPort = 8000;
constexpr std::uint16_t kSvnpPort = 4520;
constexpr std::uint16_t kSerialPort = 49152;
constexpr auto kPushWait = 5s;

// The keys of the two private logins, as a site sets them.
const xlsim::HikLoginKeys& hikvisionKeys() {
    static const xlsim::HikLoginKeys keys{
        "SOAKCONST1", "SOAKCONST2",
        "SOAKCONST3", {0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce, 0xec, 0xa8, 0x64, 0x20, 0xfd, 0xb9, 0x75, 0x31},
        "11111",      "222222"};
    return keys;
}
const xlsim::SvnpScrambleKeys& svnpKeys() {
    static const xlsim::SvnpScrambleKeys keys = [] {
        xlsim::SvnpScrambleKeys k{"SOAKSEED01", "SOAKPASSWORD2", {}};
        for (int i = 0; i < 64; ++i)
            k.table.push_back(static_cast<std::uint8_t>(i * 29 + 7));
        return k;
    }();
    return keys;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

// The record a host keeps of a device that it logs in to with a user and a password.
ServerInfo loginRecord(const std::string& address, int port, std::uint8_t socketType = 0) {
    ServerInfo info;
    info.address = address;
    info.port = port;
    info.userName = kUser;
    info.password = kPassword;
    info.socketType = socketType;
    return info;
}

// What every device has: its kind, the class ID of its client, its address, and a lock for its state.
class Device : public SimDevice {
public:
    Device(const char* kind, std::string classId, std::string address)
        : m_kind(kind), m_classId(std::move(classId)), m_address(std::move(address)) {}

    const char* kind() const override { return m_kind; }
    const std::string& address() const override { return m_address; }
    std::string classId() const override { return m_classId; }
    ServerInfo info() const override { return loginRecord(m_address, 80); }

protected:
    const char* m_kind;
    std::string m_classId, m_address;
    mutable std::mutex m_mutex;
};

// An ONVIF camera with its RTSP streams, pushing motion alarms to whoever subscribed.
class OnvifDevice final : public Device {
public:
    OnvifDevice(const std::string& address, const Content& content)
        : Device("onvif", "Onvif", address),
          m_content(content),
          m_device({.address = address, .port = 80, .user = kUser, .password = kPassword}) {
        start();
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
            start();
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
    void start() {
        if (!m_device.start())
            throw std::runtime_error("ONVIF device cannot listen on " + m_address);
        m_media = std::make_unique<xlsim::OnvifMediaServer>(m_device, m_content.h264, kRtspPort);
    }

    static xlsim::SimEvent motion(const char* state) {
        return {.topic = "RuleEngine/CellMotionDetector/Motion",
                .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"}, {"Rule", "MotionRule"}},
                .data = {{"IsMotion", state}}};
    }

    const Content& m_content;
    xlsim::SimOnvifDevice m_device;
    std::unique_ptr<xlsim::OnvifMediaServer> m_media;
    std::size_t m_pushes = 0;
    bool m_down = false;
};

// ---- devices that a SIP server asks for their stream

// The streams of the calls that a SIP server opened to a device: one unit of the content every 40 ms to each
// call, from a socket and with an RTP sequence of the call's own, as a camera's streams are, paused while the
// device hangs. `send` writes unit `unit` of loop `loop` of the content.
class PacedCalls {
public:
    struct Call {
        xlsim::MediaTarget target;
        std::unique_ptr<xlsim::SimGbMedia> socket;
        std::uint16_t sequence = 0;
    };
    using Send = std::function<void(Call& call, std::size_t unit, std::uint32_t loop)>;

    PacedCalls(std::string address, std::size_t units, Send send)
        : m_address(std::move(address)), m_units(units), m_send(std::move(send)), m_thread([this] { run(); }) {}
    ~PacedCalls() { stop(); }

    // Before the first call.
    void setUnits(std::size_t units) {
        const std::lock_guard lock(m_mutex);
        m_units = units;
    }
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void add(const std::string& callId, const xlsim::MediaTarget& target) {
        {
            const std::lock_guard lock(m_mutex);
            m_calls[callId] = target;
        }
        m_wake.notify_all();
    }
    void end(const std::string& callId) {
        const std::lock_guard lock(m_mutex);
        m_calls.erase(callId);
    }
    std::map<std::string, xlsim::MediaTarget> take() {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_calls, {});
    }
    std::map<std::string, xlsim::MediaTarget> calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void pause(bool paused) {
        const std::lock_guard lock(m_mutex);
        m_paused = paused;
    }

private:
    void run() {
        std::map<std::string, Call> open;  // by Call-ID
        std::size_t next = 0;
        std::uint32_t loop = 0;
        auto due = Clock::now();
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_calls.empty() || m_paused || m_units == 0) {
                m_wake.wait_for(lock, 200ms);
                due = Clock::now();
                continue;
            }
            const auto calls = m_calls;
            const std::size_t units = m_units;
            lock.unlock();
            std::erase_if(open, [&](const auto& call) { return calls.count(call.first) == 0; });
            for (const auto& [callId, target] : calls) {
                Call& call = open[callId];
                if (!call.socket) {
                    call.target = target;
                    call.socket = std::make_unique<xlsim::SimGbMedia>(m_address);
                }
                m_send(call, next, loop);
            }
            if (++next >= units) {
                next = 0;
                ++loop;
            }
            due += 40ms;
            std::this_thread::sleep_until(due);
            lock.lock();
        }
    }

    std::string m_address;
    std::size_t m_units;
    Send m_send;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::string, xlsim::MediaTarget> m_calls;  // by Call-ID
    bool m_paused = false, m_stop = false;
    std::thread m_thread;
};

// A device that registers with one of the library's SIP servers, keeps alive, and streams the calls that the
// server opens to it until the server's BYE ends them. `Sip` is its simulator.
template <class Sip>
class SipDevice : public Device {
public:
    void tick() override {
        std::shared_ptr<Sip> sip = device();
        if (!sip || m_faulted)
            return;
        if (Clock::now() - m_lastKeepalive > 20s) {
            m_lastKeepalive = Clock::now();
            sip->keepalive();
        }
        const auto byes = sip->receivedRequests("BYE");
        const std::lock_guard lock(m_mutex);
        for (std::size_t i = m_byesSeen; i < byes.size(); ++i)
            m_calls.end(byes[i].header("Call-ID"));
        m_byesSeen = byes.size();
    }

    // A live receiver reports its stream gone after a minute without media.
    std::chrono::seconds tellsWithin() const override { return 75s; }

    void fault(Fault fault) override {
        m_faulted = true;
        switch (fault) {
            case Fault::hang:
                // Its stream stops for a while, as the camera's encoder does when it hangs.
                m_calls.pause(true);
                break;
            case Fault::reset: {
                std::shared_ptr<Sip> sip = device();
                const auto calls = m_calls.take();
                if (sip)
                    endCalls(*sip, calls);
                break;
            }
            case Fault::reboot: {
                // It loses its calls and registers anew when it is back.
                std::shared_ptr<Sip> gone;
                m_calls.take();
                const std::lock_guard lock(m_mutex);
                gone.swap(m_sip);
                m_byesSeen = 0;
                break;
            }
            case Fault::rubbish: {
                xlsim::SimGbMedia media(m_address);
                for (const auto& [callId, target] : m_calls.calls())
                    media.sendRaw(target, rubbishMedia());
                if (std::shared_ptr<Sip> sip = device())
                    rubbishSignal(*sip);
                break;
            }
        }
    }

    void heal() override {
        m_calls.pause(false);
        if (!device())
            connect();
        m_faulted = false;
    }

protected:
    SipDevice(const char* kind, const char* classId, const std::string& address, std::size_t units,
              PacedCalls::Send send)
        : Device(kind, classId, address), m_calls(address, units, std::move(send)) {}

    // Registers a new simulator, which the derived device makes.
    void connect() {
        std::shared_ptr<Sip> sip = registered();
        m_lastKeepalive = Clock::now();
        const std::lock_guard lock(m_mutex);
        m_sip = std::move(sip);
        m_byesSeen = 0;
    }
    virtual std::shared_ptr<Sip> registered() = 0;
    // A reset: how the device ends the calls it loses.
    virtual void endCalls(Sip&, const std::map<std::string, xlsim::MediaTarget>&) {}
    virtual xlsim::Bytes rubbishMedia() const = 0;
    virtual void rubbishSignal(Sip& sip) = 0;

    std::shared_ptr<Sip> device() const {
        const std::lock_guard lock(m_mutex);
        return m_sip;
    }
    bool faulted() const { return m_faulted; }

    PacedCalls m_calls;  // the derived device stops it first, before what it sends goes

private:
    std::shared_ptr<Sip> m_sip;
    std::size_t m_byesSeen = 0;
    std::atomic<bool> m_faulted{false};
    Clock::time_point m_lastKeepalive{};
};

// A GB/T 28181 camera of one channel: it registers, sends its program stream to where an INVITE asks for it,
// at 25 units a second, ends its calls itself on a reset, and reports motion on its channel.
class GbDevice final : public SipDevice<xlsim::SimGbDevice> {
public:
    GbDevice(const std::string& address, int index, const Content& content)
        : SipDevice("gb28181", "GB28181", address, 0,
                    [this](PacedCalls::Call& call, std::size_t unit, std::uint32_t loop) {
                        xlsim::PsUnit sent = m_units[unit];
                        sent.timestamp += loop * m_loopTicks;
                        call.socket->sendUnit(call.target, sent);
                    }),
          m_deviceId(sipId("3402000000132", index)),
          m_channelId(sipId("3402000000131", index)),
          m_units(xlsim::cutProgramStream(content.ps)) {
        if (m_units.empty())
            throw std::runtime_error("no program stream units for the GB/T 28181 devices");
        m_loopTicks = m_units.back().timestamp - m_units.front().timestamp + 3600;
        m_calls.setUnits(m_units.size());
        connect();
    }
    ~GbDevice() override { m_calls.stop(); }

    ServerInfo info() const override {
        ServerInfo info;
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
        return sip && !faulted() && sip->alarm(5, m_channelId) == 200;
    }

private:
    static std::string sipId(const char* prefix, int index) {
        char id[32];
        std::snprintf(id, sizeof id, "%s%07d", prefix, index);
        return id;
    }

    std::shared_ptr<xlsim::SimGbDevice> registered() override {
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
            if (const auto target = xlsim::sdpTarget(invite.body))
                m_calls.add(invite.header("Call-ID"), *target);
            return true;
        });
        sip->registerWith();
        return sip;
    }
    void endCalls(xlsim::SimGbDevice& sip, const std::map<std::string, xlsim::MediaTarget>& calls) override {
        for (const auto& [callId, target] : calls)
            sip.bye(callId);
    }
    // Datagrams that are neither RTP nor SIP, to the media ports and to the server.
    xlsim::Bytes rubbishMedia() const override { return {0x80, 0x60, 0xff, 0x00, 'r', 'u', 'b', 'b', 'i', 's', 'h'}; }
    void rubbishSignal(xlsim::SimGbDevice& sip) override {
        sip.sendRaw("MESSAGE rubbish\r\n\r\n\x01\x02", "127.0.0.1", kGbServerPort);
    }

    std::string m_deviceId, m_channelId;
    std::vector<xlsim::PsUnit> m_units;
    std::uint32_t m_loopTicks = 0;
};

// A KZPL platform device: it registers with the library's KZPL server and keeps alive, and streams its
// transport stream over UDP to the ReceiveSocket of each INVITE, as datagrams of an RTP header and whole
// packets, a frame's share of them every 40 ms.
class KzplDevice final : public SipDevice<xlsim::SimKzplDevice> {
public:
    KzplDevice(const std::string& address, int index, const Content& content)
        : SipDevice("kzpl", "KZPL", address, kContentFrames,
                    [this](PacedCalls::Call& call, std::size_t unit, std::uint32_t) { sendUnit(call, unit); }),
          m_ts(content.ts) {
        char id[32];
        std::snprintf(id, sizeof id, "3101150099132%07d", index);
        m_deviceId = id;
        if (m_ts.size() < std::size_t{188} * kContentFrames)
            throw std::runtime_error("no transport stream for the KZPL devices");
        connect();
    }
    ~KzplDevice() override { m_calls.stop(); }

    // Its receiver ends its reception after a minute without media and tells the host nothing: a recorder
    // finds the silence itself.
    bool tellsOfLoss() const override { return false; }
    std::chrono::seconds tellsWithin() const override { return 20s; }

    ServerInfo info() const override {
        ServerInfo info;
        info.address = m_address;
        info.port = kGbServerPort;
        info.socketType = 1;  // UDP
        return info;
    }

private:
    std::shared_ptr<xlsim::SimKzplDevice> registered() override {
        xlsim::SimKzplConfig config;
        config.deviceId = m_deviceId;
        config.password = kKzplPassword;
        config.serverPort = kKzplServerPort;
        config.serverId = kKzplServerId;
        config.localIp = m_address;
        auto sip = std::make_shared<xlsim::SimKzplDevice>(config);
        sip->setStream({});  // the calls' streams go out paced, from here
        sip->setInviteHook([this](const xlsim::SipText& invite, xlsim::SimKzplDevice::InviteAnswer&) {
            static const std::regex kReceive(R"(<ReceiveSocket>\s*([0-9.]+)\s+UDP\s+(\d+)\s*<)");
            std::smatch found;
            if (std::regex_search(invite.body, found, kReceive))
                m_calls.add(invite.header("Call-ID"),
                            {found[1].str(), static_cast<std::uint16_t>(std::stoi(found[2].str())), std::nullopt});
            return true;
        });
        // Registered, it is online from its first keepalive on.
        sip->registerWith();
        sip->keepalive();
        return sip;
    }
    xlsim::Bytes rubbishMedia() const override { return {0x80, 33, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x47, 0xff, 'x'}; }
    void rubbishSignal(xlsim::SimKzplDevice& sip) override {
        sip.message("<?xml version=\"1.0\"?><Action><Notify><Variable>\x01</Variable>");
    }

    void sendUnit(PacedCalls::Call& call, std::size_t unit) {
        const std::size_t packets = m_ts.size() / 188;
        const std::size_t from = packets * unit / kContentFrames, to = packets * (unit + 1) / kContentFrames;
        for (std::size_t at = from; at < to; at += 7) {
            const std::size_t end = std::min(to, at + 7);
            // An RTP fixed header (RFC 3550, 5.1) of payload type 33, MPEG-2 transport stream.
            const std::uint8_t header[12] = {0x80,
                                             33,
                                             static_cast<std::uint8_t>(call.sequence >> 8),
                                             static_cast<std::uint8_t>(call.sequence),
                                             0,
                                             0,
                                             0,
                                             0,
                                             0x12,
                                             0x34,
                                             0x56,
                                             0x78};
            ++call.sequence;
            xlsim::Bytes datagram(sizeof header + (end - at) * 188);
            std::copy(std::begin(header), std::end(header), datagram.begin());
            std::copy(m_ts.begin() + static_cast<std::ptrdiff_t>(at * 188),
                      m_ts.begin() + static_cast<std::ptrdiff_t>(end * 188), datagram.begin() + sizeof header);
            call.socket->sendRaw(call.target, datagram);
        }
    }

    std::string m_deviceId;
    const std::vector<std::uint8_t>& m_ts;
};

// ---- HIKVISION's own protocol

// A HIKVISION device of one channel: its live stream is the program stream, sent again every four seconds,
// which is how long it plays.
class HikvisionDevice final : public Device {
public:
    HikvisionDevice(const std::string& address, const Content& content)
        : Device("hikvision", "HIKVISION", address), m_content(content) {
        start(true);
        m_sender = std::thread([this] { send(); });
    }
    ~HikvisionDevice() override {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_sender.join();
    }

    ServerInfo info() const override { return loginRecord(m_address, kHikvisionPort); }
    bool losesStream(Fault fault) const override { return fault != Fault::hang; }

    void forget() override {
        const std::lock_guard lock(m_mutex);
        if (m_sim)
            m_sim->clearRequests();
    }

    void fault(Fault fault) override {
        const std::lock_guard lock(m_mutex);
        switch (fault) {
            case Fault::hang:
                m_paused = true;
                m_sim->setReplyDelay(20s);
                break;
            case Fault::reset:
                m_sim->hangUp();
                m_sim->start();
                break;
            case Fault::reboot:
                m_sim.reset();
                break;
            case Fault::rubbish:
                // Its replies carry no length where the protocol has one.
                start(false);
                break;
        }
    }

    void heal() override {
        const std::lock_guard lock(m_mutex);
        m_paused = false;
        if (!m_sim || !m_sim->options().fillLengthWord)
            start(true);
        else
            m_sim->setReplyDelay(0ms);
    }

private:
    // With m_mutex held.
    void start(bool wellFormed) {
        m_sim.reset();
        xlsim::HikDeviceOptions options;
        options.address = m_address;
        options.port = kHikvisionPort;
        options.user = kUser;
        options.password = kPassword;
        options.keys = hikvisionKeys();
        options.channels = 1;
        options.liveStream = m_content.ps;
        options.fillLengthWord = wellFormed;
        m_sim = std::make_unique<xlsim::SimHikvisionDevice>(options);
        m_sim->start();
        m_lastSent = Clock::now();
    }

    // The content again every four seconds, on a thread of its own, so that nothing else sets its pace.
    void send() {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            m_wake.wait_for(lock, 200ms);
            if (m_sim && !m_paused && Clock::now() - m_lastSent >= 4s) {
                m_lastSent = Clock::now();
                m_sim->sendLiveAgain();
            }
        }
    }

    const Content& m_content;
    std::unique_ptr<xlsim::SimHikvisionDevice> m_sim;
    bool m_paused = false, m_stop = false;
    Clock::time_point m_lastSent{};
    std::condition_variable m_wake;
    std::thread m_sender;
};

// ---- the HTTP/RTSP brands

// An RTSP camera on port 554 of an address, and the faults that RTSP cameras have.
class RtspSide {
public:
    RtspSide(std::string address, std::string path, Credentials credentials, const Content& content,
             std::chrono::seconds sessionTimeout = 60s)
        : m_address(std::move(address)),
          m_path(std::move(path)),
          m_credentials(std::move(credentials)),
          m_content(content),
          m_sessionTimeout(sessionTimeout) {
        start();
    }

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
        options.sessionTimeout = m_sessionTimeout;
        m_camera = std::make_unique<xlsim::RtspCamera>(options);
        m_camera->addStream({.path = m_path, .tracks = {xlsim::h264Track(m_content.h264)}});
        m_camera->start();
    }

    std::string m_address, m_path;
    Credentials m_credentials;
    const Content& m_content;
    std::chrono::seconds m_sessionTimeout;
    std::unique_ptr<xlsim::RtspCamera> m_camera;
};

// A brand camera's web server: the replies of its CGIs, which it keeps across a reboot, and its faults. While
// it hangs every request waits longer than a client does; while it talks rubbish every reply is bytes that are
// no HTTP.
class Web {
public:
    using Handler = xlsim::ScriptedCamera::Handler;

    Web(std::string address, std::optional<Credentials> auth)
        : m_address(std::move(address)), m_auth(std::move(auth)) {}

    void on(std::string target, const xlsim::ScriptedReply& reply) {
        on(std::move(target), [reply](const xlsim::ScriptedRequest&) { return reply; });
    }
    void on(std::string target, Handler handler) { m_routes.emplace_back(std::move(target), std::move(handler)); }

    void start() {
        m_camera = std::make_unique<xlsim::ScriptedCamera>(m_address, 80);
        if (m_auth)
            m_camera->requireAuth(*m_auth);
        for (const auto& [target, handler] : m_routes)
            m_camera->on(target, guarded(handler));
        m_camera->otherwise(guarded([](const xlsim::ScriptedRequest&) { return xlsim::ScriptedReply::text("OK"); }));
    }

    void fault(Fault fault) {
        switch (fault) {
            case Fault::hang:
                m_hang = true;
                break;
            case Fault::reset:
                m_camera->closeHeld();
                break;
            case Fault::reboot:
                m_camera.reset();
                break;
            case Fault::rubbish:
                m_rubbish = true;
                break;
        }
    }
    void heal() {
        m_hang = m_rubbish = false;
        if (!m_camera)
            start();
    }
    bool up() const { return m_camera != nullptr; }
    bool healthy() const { return up() && !m_hang && !m_rubbish; }
    void forget() {
        if (m_camera)
            m_camera->clearRequests();
    }
    std::size_t sendHeld(std::string_view bytes) { return m_camera ? m_camera->sendHeld(bytes) : 0; }
    const std::string& address() const { return m_address; }

private:
    // A TLS record's head, text and a zero byte: no HTTP reply.
    static constexpr char kRubbish[] = "\x16\x03\x01\x00\x05rubbish\r\n\r\n\xff\x00";

    Handler guarded(const Handler& handler) {
        return [this, handler](const xlsim::ScriptedRequest& request) {
            if (m_rubbish)
                return xlsim::ScriptedReply::rawBytes(std::string(kRubbish, sizeof kRubbish - 1));
            // A hung camera answers late, if at all: here once it is healed, or after longer than a client waits.
            const bool hung = m_hang;
            for (const auto until = Clock::now() + 20s; m_hang && Clock::now() < until;)
                std::this_thread::sleep_for(50ms);
            xlsim::ScriptedReply reply = handler(request);
            if (hung)
                reply.hold = false;
            return reply;
        };
    }

    std::string m_address;
    std::optional<Credentials> m_auth;
    std::vector<std::pair<std::string, Handler>> m_routes;
    std::atomic<bool> m_hang{false}, m_rubbish{false};
    std::unique_ptr<xlsim::ScriptedCamera> m_camera;
};

// What tells one brand from another in the soak.
struct Brand {
    const char* kind;
    const char* classId;
    const char* rtspPath;  // the pattern of its live path
    std::uint8_t socketType = 0;
    bool digest = false;  // its web server asks for Digest
    // How long its RTSP server keeps a session that sends nothing: the brands whose cameras need no
    // keepalive get none from the library.
    std::chrono::seconds sessionTimeout = std::chrono::seconds(60);
};

// A camera of a brand's own interface: its web server, its RTSP streams, and what its brand adds.
class BrandDevice : public Device {
public:
    BrandDevice(const Brand& brand, const std::string& address, const Content& content)
        : Device(brand.kind, brand.classId, address),
          m_brand(brand),
          m_web(address, brand.digest ? std::optional<Credentials>(
                                            Credentials{xlsim::Auth::digest, kUser, kPassword, brand.classId, "auth"})
                                      : std::nullopt),
          m_rtsp(address, brand.rtspPath, {xlsim::Auth::digest, kUser, kPassword}, content, brand.sessionTimeout) {}

    ServerInfo info() const override { return loginRecord(m_address, 80, m_brand.socketType); }

    void fault(Fault fault) override {
        const std::lock_guard lock(m_mutex);
        m_web.fault(fault);
        m_rtsp.fault(fault);
        faultMore(fault);
    }
    void heal() override {
        const std::lock_guard lock(m_mutex);
        m_web.heal();
        m_rtsp.heal();
        healMore();
    }
    void forget() override {
        const std::lock_guard lock(m_mutex);
        m_web.forget();
        m_rtsp.forget();
    }

protected:
    // The brand's own parts' faults, with m_mutex held.
    virtual void faultMore(Fault) {}
    virtual void healMore() {}

    const Brand& m_brand;
    Web m_web;  // its routes are set by the brand's constructor, which starts it
    RtspSide m_rtsp;
};

// AXIS: motion in a multipart stream held open, a start on every read that shows it and a stop on the first
// that does not.
class AxisDevice final : public BrandDevice {
public:
    AxisDevice(const std::string& address, const Content& content) : BrandDevice(kBrand, address, content) {
        const auto text = [](std::string body) { return xlsim::ScriptedReply::text(std::move(body)); };
        m_web.on("/axis-cgi/param.cgi?action=list&group=root.brand.prodnbr", text("root.brand.prodnbr=P5534\n"));
        m_web.on("/axis-cgi/param.cgi?action=list&group=Properties.Image",
                 text("root.Properties.Image.Format=jpeg,mjpeg,h264\r\n"
                      "root.Properties.Image.Resolution=1280x720,704x480,320x240\r\n"));
        m_web.on("/axis-cgi/param.cgi?action=list&group=StreamProfile.S0.Parameters",
                 text("root.StreamProfile.S0.Parameters=videocodec=h264&resolution=1280x720&compression=30&fps=0"
                      "&videokeyframeinterval=32&videobitrate=0\n"));
        m_web.on("/axis-cgi/param.cgi?action=list&group=StreamProfile.S1.Parameters",
                 text("root.StreamProfile.S1.Parameters=videocodec=h264&resolution=704x480&compression=60&fps=12"
                      "&videobitrate=512\n"));
        m_web.on("/axis-cgi/param.cgi?action=list&group=root.Image.I0.Text.String",
                 text("root.Image.I0.Text.String=Soak\n"));
        m_web.on("/axis-cgi/operator/param.cgi?action=list&group=Motion", text("root.Motion.M0.Sensitivity=70\n"));
        m_web.on("/axis-cgi/com/ptz.cgi*", xlsim::ScriptedReply::text("", 204));
        xlsim::ScriptedReply motion;
        motion.hold = true;
        motion.contentType = "multipart/x-mixed-replace;boundary=--axismdb";
        m_web.on("/axis-cgi/motion/motiondata.cgi*", motion);
        m_web.start();
    }

    bool alarms() const override { return true; }

    bool raiseAlarm() override {
        const std::lock_guard lock(m_mutex);
        if (!m_web.healthy() || m_web.sendHeld(kMotion) == 0)
            return false;
        m_stillAt = Clock::now() + 1500ms;
        return true;
    }
    // The read without motion that ends the alarm comes a while after the one with it.
    void tick() override {
        const std::lock_guard lock(m_mutex);
        if (m_stillAt && Clock::now() >= *m_stillAt) {
            m_web.sendHeld(kStill);
            m_stillAt.reset();
        }
    }

private:
    static constexpr Brand kBrand{"axis", "AXIS", "/axis-media/media.amp*", 0, true};
    static constexpr const char* kMotion =
        "--axismdb\r\nContent-Type: text/plain\r\n\r\ngroup=0;level=50;threshold=20;group=1;level=60;threshold=20;"
        "group=2;level=90;threshold=30;\r\n";
    static constexpr const char* kStill =
        "--axismdb\r\nContent-Type: text/plain\r\n\r\nlevel=5;threshold=20;level=5;threshold=20;level=5;"
        "threshold=30;\r\n";
    std::optional<Clock::time_point> m_stillAt;
};

// A camera that pushes its alarms to the server that its set-up CGI names, from its own address: Panasonic to
// port 8686, Watchnet to 8181. Each push is a pulse at the host.
class PushDevice final : public BrandDevice {
public:
    struct Push {
        Brand brand;
        const char* setUp;  // the target prefix of the CGI that names the server
        std::uint16_t port;
        const char* path;  // what the camera asks of the server
    };

    PushDevice(const Push& push, const std::string& address, const Content& content,
               const std::function<void(Web&)>& script)
        : BrandDevice(push.brand, address, content), m_push(push) {
        script(m_web);
        m_web.on(std::string(push.setUp) + "*", [this](const xlsim::ScriptedRequest& request) {
            // The host's part of the URL: "http://HOST:PORT/...", maybe escaped.
            static const std::regex kHost(R"(http://([0-9.]+):)");
            std::smatch found;
            if (std::regex_search(request.target, found, kHost)) {
                const std::lock_guard lock(m_toldMutex);
                m_server = found[1].str();
            }
            return xlsim::ScriptedReply::text("OK\r\n");
        });
        m_web.start();
    }

    bool alarms() const override { return true; }
    std::chrono::milliseconds alarmLength() const override { return 1s; }

    bool raiseAlarm() override {
        std::string server;
        {
            const std::lock_guard lock(m_toldMutex);
            server = m_server;
        }
        {
            const std::lock_guard lock(m_mutex);
            if (server.empty() || !m_web.healthy())
                return false;
        }
        const std::string request = "GET " + std::string(m_push.path) + " HTTP/1.1\r\nHost: " + server + ":" +
                                    std::to_string(m_push.port) + "\r\n\r\n";
        const auto reply = xlsim::pushRaw(server, m_push.port, request, m_address);
        // The server answers as it likes (8181's with 404): that it answered is what the camera knows.
        return reply && reply->rfind("HTTP/1.", 0) == 0;
    }

private:
    Push m_push;
    std::mutex m_toldMutex;
    std::string m_server;  // where the camera was told to push
};

constexpr PushDevice::Push kPanasonic{{"panasonic", "Panasonic", "/MediaInput/*"},
                                      "/cgi-bin/set?Func=ImageTransfer&MMode=128",
                                      8686,
                                      "/cgi-bin/alarm?almsrc=41"};
constexpr PushDevice::Push kWatchnet{{"watchnet", "Watchnet", "/live1", 0, false, std::chrono::hours(24)},
                                     "/MotionDetectionHttpNotify.cgi?M_NotifyEn=1",
                                     8181,
                                     "/WatchnetAlarm.cgi?Message=motion,Channel=0"};

void panasonicScript(Web& web) {
    web.on("/cgi-bin/getinfo?FILE=1", xlsim::ScriptedReply::text("MAC=00-80-45-00-00-01\r\nNAME=WV-SC385\r\n"
                                                                 "SOFT=1.0\r\n"));
    web.on("/cgi-bin/setdata",
           xlsim::ScriptedReply::text("H264BWC=\"2048\"\r\nH264SIZE=\"1280\"\r\nH264FPRIORITY=\"1\"\r\n"
                                      "H264NRFRAMERATE=\"25\"\r\nH264BWC_2=\"512\"\r\nH264SIZE_2=\"640\"\r\n"
                                      "H264FPRIORITY_2=\"0\"\r\nH264NRFRAMERATE_2=\"15\"\r\nIMAGERATIO=\"16_9\"\r\n"
                                      "IMAGESVGA=\"0\"\r\nSTREAMMODE=\"1\"\r\nOSDNAME=\"Soak\"\r\n"));
}

void watchnetScript(Web& web) {
    web.on("/GetCameraMode.cgi", xlsim::ScriptedReply::text("CameraMode=IPC-1<br>"));
    web.on("/GetNetwork.cgi", xlsim::ScriptedReply::text("Path_Live1=live1<br>Path_Live2=live2<br>"));
}

// Samsung: motion polled every few seconds; its title over the on-screen-text protocol.
class SamsungDevice final : public BrandDevice {
public:
    SamsungDevice(const std::string& address, const Content& content) : BrandDevice(kBrand, address, content) {
        m_web.on("/cgi-bin/about.cgi?msubmenu=about&action=view2",
                 xlsim::ScriptedReply::text("model=SNZ-5200\r\nserial=S1\r\nversion=1.20\r\n"));
        m_web.on("/cgi-bin/control.cgi?msubmenu=motion&action=check", [this](const xlsim::ScriptedRequest&) {
            const std::lock_guard lock(m_pollMutex);
            m_lastPoll = Clock::now();
            const bool motion = m_motion;
            if (m_motion) {
                m_motion = false;
                ++m_answered;
            }
            m_polled.notify_all();
            return xlsim::ScriptedReply::text(motion ? "motion=H\r\n" : "motion=L\r\n");
        });
        // No alarm inputs.
        m_web.on("/cgi-bin/control.cgi?msubmenu=input&action=check", xlsim::ScriptedReply::text("", 404));
        m_web.on("/cgi-bin/io?submenu=input&action=check", xlsim::ScriptedReply::text("", 404));
        m_web.start();
        startSvnp();
    }

    bool alarms() const override { return true; }
    const char* configTable() const override { return "ChannelTitle"; }
    std::chrono::milliseconds alarmLength() const override { return 4s; }

    // The next poll answers motion, the one after it none: the alarm is raised once that poll was answered.
    bool raiseAlarm() override {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_web.healthy())
                return false;
        }
        std::unique_lock lock(m_pollMutex);
        if (Clock::now() - m_lastPoll > 5s)
            return false;  // nobody polls
        m_motion = true;
        const std::uint64_t answered = m_answered;
        if (!m_polled.wait_for(lock, 5s, [&] { return m_answered > answered; })) {
            m_motion = false;
            return false;
        }
        return true;
    }

private:
    static constexpr Brand kBrand{"samsung", "Samsung", "/profile2/media.smp", 255};

    void faultMore(Fault fault) override {
        if (!m_svnp)
            return;
        if (fault == Fault::reboot) {
            m_svnp.reset();
            return;
        }
        xlsim::SvnpCameraOptions options = svnpOptions();
        if (fault == Fault::hang) {
            options.replyPiece = 1;
            options.piecePause = 200ms;
        } else if (fault == Fault::rubbish) {
            options.extraBytes = 37;
        }
        m_svnp->setOptions(options);
    }
    void healMore() override {
        if (m_svnp)
            m_svnp->setOptions(svnpOptions());
        else
            startSvnp();
    }

    xlsim::SvnpCameraOptions svnpOptions() const {
        xlsim::SvnpCameraOptions options;
        options.address = m_address;
        options.port = kSvnpPort;
        options.user = kUser;
        options.password = kPassword;
        options.keys = svnpKeys();
        options.items[0] = xlsim::SvnpItem{"Soak", 4, 2};
        return options;
    }
    void startSvnp() { m_svnp = std::make_unique<xlsim::SvnpCamera>(svnpOptions()); }

    std::unique_ptr<xlsim::SvnpCamera> m_svnp;
    std::mutex m_pollMutex;
    std::condition_variable m_polled;
    Clock::time_point m_lastPoll{};
    bool m_motion = false;
    std::uint64_t m_answered = 0;
};

// The far end of a camera's serial tunnel: it takes connections on its port and reads what comes.
class SerialSink {
public:
    explicit SerialSink(const std::string& address) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kSerialPort);
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::listen(m_listener, 8) != 0) {
            ::close(m_listener);
            throw std::runtime_error("the serial tunnel cannot listen on " + address);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~SerialSink() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    SerialSink(const SerialSink&) = delete;
    SerialSink& operator=(const SerialSink&) = delete;

private:
    void run() {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                char buffer[256];
                if (::recv(fds[i].fd, buffer, sizeof buffer, 0) <= 0) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
            }
            std::erase_if(fds, [](const pollfd& fd) { return fd.fd < 0; });
            if ((fds[0].revents & POLLIN) != 0)
                if (const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0)
                    fds.push_back({fd, POLLIN, 0});
        }
        for (std::size_t i = 1; i < fds.size(); ++i)
            ::close(fds[i].fd);
    }

    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// JVC: its PTZ goes as Pelco-D frames through the serial tunnel that a CGI opens; its pushes are only logged,
// so that it raises no alarm that a host sees.
class JvcDevice final : public BrandDevice {
public:
    JvcDevice(const std::string& address, const Content& content)
        : BrandDevice(kBrand, address, content), m_serial(std::make_unique<SerialSink>(address)) {
        m_web.on("/api/param?system.model&system.software.revision&system.software.programid",
                 xlsim::ScriptedReply::text("system.model=VN-H57&200 OK\r\nsystem.software.revision=2.10&200 OK\r\n"
                                            "system.software.programid=V17A&200 OK\r\n"));
        m_web.start();
    }

    bool ptz() const override { return true; }

private:
    static constexpr Brand kBrand{"jvc", "JVC", "/PSIA/Streaming/channels/*", 255};

    void faultMore(Fault fault) override {
        if (fault == Fault::reboot)
            m_serial.reset();
    }
    void healMore() override {
        if (!m_serial)
            m_serial = std::make_unique<SerialSink>(m_address);
    }

    std::unique_ptr<SerialSink> m_serial;
};

// A PSIA camera: its resources over HTTP with Digest, its streams over RTSP.
class PsiaDevice final : public Device {
public:
    PsiaDevice(const std::string& address, const Content& content)
        : Device("psia", "PSIA", address), m_rtsp(address, "/PSIA/Streaming/channels/*", credentials(), content) {
        m_psia = std::make_unique<xlsim::SimPsiaDevice>(options());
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

    RtspSide m_rtsp;
    std::unique_ptr<xlsim::SimPsiaDevice> m_psia;
};

// A "General" camera: the host knows its RTSP URL; its web server answers every request.
class GeneralDevice final : public BrandDevice {
public:
    GeneralDevice(const std::string& address, const Content& content) : BrandDevice(kBrand, address, content) {
        m_web.start();
    }

    ServerInfo info() const override {
        ServerInfo info = BrandDevice::info();
        info.url = streamUrl();
        return info;
    }
    std::string streamUrl() const override { return "rtsp://" + m_address + ":554/live/main"; }

private:
    static constexpr Brand kBrand{"general", "General", "/live/main"};
};

// The protocols as the discovery client's reports name them.
constexpr const char* kWsd = "Onvif";
constexpr const char* kSsdp = "UPNP";

// A network's worth of devices that answer discovery: ONVIF transmitters to WS-Discovery probes, UPnP root
// devices to SSDP searches, one of each on every address. A fault takes a quarter of the addresses off the
// network until it heals, as a hang or a reboot does; rubbish restarts them all with rubbish among the answers,
// which still all come. Deaf ones hear every probe and answer none, while they count as up: a run with them must
// find its discovery broken.
class DiscoveryDevices final : public Device {
public:
    DiscoveryDevices(const std::string& address, bool deaf)
        : Device(deaf ? "deaf-discovery" : "discovery", "", address), m_deaf(deaf), m_lives(kDevices, 0) {
        start(false);
    }

    bool streams() const override { return false; }
    bool discovers() const override { return true; }
    std::map<std::string, std::uint64_t> answering() const override {
        const std::lock_guard lock(m_mutex);
        std::map<std::string, std::uint64_t> up;
        for (int i = 0; i < kDevices; ++i) {
            if (!m_running || m_offline.count(i) != 0)
                continue;
            const std::uint64_t life = m_lives[static_cast<std::size_t>(i)];
            up.emplace(std::string(kWsd) + " " + xlsim::discovery::deviceAddress(i), life);
            up.emplace(std::string(kSsdp) + " " + xlsim::discovery::deviceAddress(i), life);
        }
        return up;
    }

    void fault(Fault fault) override {
        const std::lock_guard lock(m_mutex);
        if (fault == Fault::rubbish) {
            start(true);
            return;
        }
        ++m_faults;
        for (int i = 0; i < kDevices; ++i)
            if ((i + m_faults) % 4 == 0 && m_offline.insert(i).second)
                setOffline(i, true);
    }
    void heal() override {
        const std::lock_guard lock(m_mutex);
        if (m_rubbish) {
            start(false);
            return;
        }
        for (const int i : m_offline) {
            ++m_lives[static_cast<std::size_t>(i)];
            if (!m_deaf)
                setOffline(i, false);
        }
        m_offline.clear();
    }

private:
    static constexpr int kDevices = 8;

    // With m_mutex held. Every device comes up anew.
    void start(bool rubbish) {
        m_running = false;
        m_wsd.reset();
        m_ssdp.reset();
        m_offline.clear();
        for (std::uint64_t& life : m_lives)
            ++life;
        const xlsim::discovery::Options options{.devices = kDevices, .answerWithin = 1000ms, .rubbish = rubbish};
        auto wsd = std::make_unique<xlsim::discovery::WsdDevices>(options);
        auto ssdp = std::make_unique<xlsim::discovery::SsdpDevices>(options);
        if (!wsd->start() || !ssdp->start())
            throw std::runtime_error("the discovery devices cannot listen");
        m_wsd = std::move(wsd);
        m_ssdp = std::move(ssdp);
        m_rubbish = rubbish;
        m_running = true;
        if (m_deaf)
            for (int i = 0; i < kDevices; ++i)
                setOffline(i, true);
    }
    // With m_mutex held.
    void setOffline(int device, bool offline) {
        m_wsd->setOffline(device, offline);
        m_ssdp->setOffline(device, offline);
    }

    const bool m_deaf;
    std::unique_ptr<xlsim::discovery::WsdDevices> m_wsd;
    std::unique_ptr<xlsim::discovery::SsdpDevices> m_ssdp;
    bool m_running = false;
    bool m_rubbish = false;
    int m_faults = 0;
    std::set<int> m_offline;             // the devices that a fault took off the network
    std::vector<std::uint64_t> m_lives;  // by device: how often it came up
};

}  // namespace

std::unique_ptr<SimDevice> makeDiscoveryDevices(const std::string& address, int, const Content&) {
    return std::make_unique<DiscoveryDevices>(address, false);
}
std::unique_ptr<SimDevice> makeDeafDiscoveryDevices(const std::string& address, int, const Content&) {
    return std::make_unique<DiscoveryDevices>(address, true);
}

std::string reportedDevice(const Json::Value& report) {
    const auto text = [&](const char* key) {
        const Json::Value& value = report[key];
        return value.isString() ? value.asString() : std::string();
    };
    // A ProbeMatches report names its sender; a UPnP one the host of the description that it was read from.
    const std::string protocol = text("Protocol");
    return protocol + " " + text(protocol == kWsd ? "Address" : "IPv4Address");
}

std::unique_ptr<SimDevice> makeOnvifDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<OnvifDevice>(address, content);
}
std::unique_ptr<SimDevice> makeGbDevice(const std::string& address, int index, const Content& content) {
    return std::make_unique<GbDevice>(address, index, content);
}
std::unique_ptr<SimDevice> makePsiaDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<PsiaDevice>(address, content);
}
std::unique_ptr<SimDevice> makeGeneralDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<GeneralDevice>(address, content);
}
std::unique_ptr<SimDevice> makeHikvisionDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<HikvisionDevice>(address, content);
}
std::unique_ptr<SimDevice> makeKzplDevice(const std::string& address, int index, const Content& content) {
    return std::make_unique<KzplDevice>(address, index, content);
}
std::unique_ptr<SimDevice> makeAxisDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<AxisDevice>(address, content);
}
std::unique_ptr<SimDevice> makePanasonicDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<PushDevice>(kPanasonic, address, content, panasonicScript);
}
std::unique_ptr<SimDevice> makeWatchnetDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<PushDevice>(kWatchnet, address, content, watchnetScript);
}
std::unique_ptr<SimDevice> makeSamsungDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<SamsungDevice>(address, content);
}
std::unique_ptr<SimDevice> makeJvcDevice(const std::string& address, int, const Content& content) {
    return std::make_unique<JvcDevice>(address, content);
}

// Called before any thread starts, as setenv must be.
// NOLINTBEGIN(concurrency-mt-unsafe)
void setLibrarySettings() {
    const xlsim::HikLoginKeys& hik = hikvisionKeys();
    ::setenv("XENOLINK_HIKVISION_LOGIN_CONSTANT1", hik.constant1.c_str(), 1);
    ::setenv("XENOLINK_HIKVISION_LOGIN_CONSTANT2", hik.constant2.c_str(), 1);
    ::setenv("XENOLINK_HIKVISION_LOGIN_CONSTANT3", hik.constant3.c_str(), 1);
    ::setenv("XENOLINK_HIKVISION_DES_KEY", hex(hik.desKey).c_str(), 1);
    ::setenv("XENOLINK_HIKVISION_COMPARE_PASSWORD1", hik.comparePassword1.c_str(), 1);
    ::setenv("XENOLINK_HIKVISION_COMPARE_PASSWORD2", hik.comparePassword2.c_str(), 1);
    const xlsim::SvnpScrambleKeys& svnp = svnpKeys();
    ::setenv("XENOLINK_SAMSUNG_SVNP_USER_SEED", svnp.userSeed.c_str(), 1);
    ::setenv("XENOLINK_SAMSUNG_SVNP_PASSWORD_SEED", svnp.passwordSeed.c_str(), 1);
    ::setenv("XENOLINK_SAMSUNG_SVNP_TABLE", hex(svnp.table).c_str(), 1);
}
// NOLINTEND(concurrency-mt-unsafe)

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

}  // namespace bench::soakdevices
