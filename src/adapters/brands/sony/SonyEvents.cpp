#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "adapters/brands/sony/Sony.h"
#include "adapters/core/HttpRtspUtility.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"
#include "platform/http/HttpAuthentication.h"
#include "platform/net/TcpConnection.h"
#include "platform/runtime/Clock.h"
#include "xenolink/Thread.h"

namespace RPC::HttpRtsp {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kBoundary = "--myboundary";

// Sent in this order on every new connection: alarm data on, motion alarm data on, then the stream itself.
constexpr const char* kSetUpPaths[] = {"/command/system.cgi?AlarmData=on",
                                       "/command/motiondetection.cgi?MdAlarmData=on",
                                       "/command/alarmdata.cgi?interval=5"};

// A part's text, its last character left out, is examined only within these lengths.
constexpr size_t kShortestPart = 83;
constexpr size_t kLongestPart = 499;
// A part that grows beyond this without a boundary behind it is dropped.
constexpr size_t kMaxBuffer = 16384;

constexpr auto kConnectWait = 3000ms;
constexpr auto kSetUpPause = 1000ms;
constexpr auto kRetryPause = 1000ms;
// The last part of what the camera sent is complete once the camera has been silent this long.
constexpr auto kPartSilence = 200ms;

// The camera's alarm stream on a thread of its own: one connection, set up anew each time it is made, read part
// by part. A connection that fails or that the camera closes is made again after a pause.
class SonyAlarmStream final : public Kit::AlarmSource, private Quelto::Bascor::CThread {
public:
    SonyAlarmStream(Kit::Camera camera, std::function<void(std::string_view)> onPart)
        : CThread("SonyAlarm", 64), m_camera(camera), m_parts(std::move(onPart)) {}

    bool open() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = false;
        }
        if (!createThread()) {
            XL_LOG(kLogError, "CSonyEventHandle::createThread() failed\n");
            return false;
        }
        return true;
    }

    void close() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (!destroyThread())
            XL_LOG(kLogError, "CSonyEventHandle::destroyThread() failed\n");
    }

    // A close from a detach inside a callback only asked the thread to end; this waits for it.
    void awaitClosed() override { destroyThread(); }

private:
    bool running() {
        std::lock_guard lock(m_mutex);
        return !m_stopping && looping();
    }

    // False when the stream is being closed meanwhile. Measured on the runtime's clock, which tests advance.
    bool pause(std::chrono::milliseconds length) {
        const uint64_t deadline =
            Quelto::Bascor::Detail::monotonicMicroseconds() + static_cast<uint64_t>(length.count()) * 1000;
        const Quelto::Bascor::Detail::ClockWaiter waiter(m_mutex, m_wake);
        std::unique_lock lock(m_mutex);
        while (!m_stopping && !Quelto::Bascor::Detail::waitUntil(lock, m_wake, deadline)) {
        }
        return !m_stopping && looping();
    }

    std::string head(const char* path) const {
        return std::string("GET ") + path + " HTTP/1.1\r\nHost: " + m_camera.authority() +
               "\r\nConnection: Keep-Alive\r\nAuthorization: " +
               Quelto::Webtrel::basicCredentials(m_camera.user(), m_camera.password()) + "\r\n\r\n";
    }

    bool connect(Quelto::Tramnet::CTcpConnection& connection) {
        const Quelto::Component::ServerInfo server = m_camera.server();
        if (server.port <= 0 || server.port > 65535 ||
            !connection.connect(server.address, static_cast<uint16_t>(server.port), Clock::now() + kConnectWait)) {
            XL_LOG(kLogError, "SonyHttpClient[ConnectToHttpSvr] Connect failed!\n");
            return false;
        }
        for (size_t i = 0; i < std::size(kSetUpPaths); ++i) {
            const std::string request = head(kSetUpPaths[i]);
            if (connection.sendAll(request.data(), request.size(), Clock::now() + kConnectWait) !=
                Quelto::Tramnet::NetStatus::ok) {
                XL_LOG(kLogError, "SonyHttpClient[ConnectToHttpSvr] SendData Error! path=%s\n", kSetUpPaths[i]);
                return false;
            }
            if (i + 1 < std::size(kSetUpPaths) && !pause(kSetUpPause))
                return false;
        }
        XL_LOG(kLogInfo, " MsgSentOut=%s\n", kSetUpPaths[std::size(kSetUpPaths) - 1]);
        return true;
    }

    void threadProc() override {
        Quelto::Tramnet::CTcpConnection connection;
        std::vector<char> chunk(kMaxBuffer);
        while (running()) {
            if (!connection.isOpen()) {
                m_parts.clear();
                if (!connect(connection)) {
                    connection.close();
                    XL_LOG(kLogError, "Connect Return Error!\n");
                    pause(kRetryPause);
                    continue;
                }
            }
            size_t received = 0;
            const auto status =
                connection.receiveSome(chunk.data(), chunk.size(), received, Clock::now() + kPartSilence);
            if (status == Quelto::Tramnet::NetStatus::ok) {
                m_parts.feed(std::string_view(chunk.data(), received));
            } else if (status == Quelto::Tramnet::NetStatus::timedOut) {
                m_parts.end();
            } else {
                m_parts.end();
                connection.close();  // made again, set-up and all, after the pause
                pause(kRetryPause);
            }
        }
        XL_LOG(kLogInfo, " ThreadProc End!\n");
    }

    Kit::Camera m_camera;
    SonyAlarmParts m_parts;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;

    XL_CLOSED_BY_DELETE(SonyAlarmStream) = default;
};

// An alarm word of a part and where its state character lies behind it.
struct AlarmWord {
    std::string_view word;
    size_t stateOffset;  // after the word: "=" alone, or a sensor number and "="
    bool anywhere;       // found as a plain substring, since a sensor number follows it
};

constexpr AlarmWord kMotionWords[] = {
    {"OdWin1", 1, false}, {"OdWin2", 1, false}, {"OdWin3", 1, false}, {"OdWin4", 1, false}};
constexpr AlarmWord kSensor{"Sensor", 2, true};
constexpr AlarmWord kTampering{"Tampering", 1, false};
constexpr AlarmWord kAudio{"Audio", 1, false};

// Where the alarm word stands in the text: the sensor's anywhere, the others as a whole key with its "=" (or
// ":") behind it.
size_t findWord(std::string_view text, const AlarmWord& alarm) {
    if (alarm.anywhere)
        return text.find(alarm.word);
    size_t at = Kit::KeyValueReader::findWhole(text, alarm.word);
    for (; at != std::string_view::npos; at = Kit::KeyValueReader::findWhole(text, alarm.word, at + 1)) {
        const size_t behind = at + alarm.word.size();
        if (behind < text.size() && (text[behind] == '=' || text[behind] == ':'))
            break;
    }
    return at;
}

bool isActive(std::string_view text, const AlarmWord& alarm) {
    const size_t at = findWord(text, alarm);
    if (at == std::string_view::npos)
        return false;
    const size_t state = at + alarm.word.size() + alarm.stateOffset;
    return state < text.size() && (static_cast<unsigned char>(text[state]) & 1) != 0;
}

// The one alarm a part reports, by priority: motion, the sensor, tampering, audio.
std::optional<std::string> activeCode(std::string_view text) {
    for (const AlarmWord& word : kMotionWords)
        if (isActive(text, word))
            return "MotionDetect";
    if (isActive(text, kSensor))
        return "AlarmLocal";
    if (isActive(text, kTampering))
        return "Tampering";
    if (isActive(text, kAudio))
        return "Audio";
    return std::nullopt;
}

}  // namespace

void SonyAlarmParts::feed(std::string_view bytes) {
    m_buffer.append(bytes);
    take(false);
}

void SonyAlarmParts::end() { take(true); }

void SonyAlarmParts::examine(std::string_view part) const {
    if (part.empty())
        return;
    part.remove_suffix(1);
    if (part.size() >= kShortestPart && part.size() <= kLongestPart)
        m_onPart(part);
}

void SonyAlarmParts::take(bool ended) {
    const size_t first = m_buffer.find(kBoundary);
    if (first == std::string::npos) {
        // The replies to the set-up requests, or the start of a boundary still arriving.
        if (ended && !m_buffer.empty()) {
            XL_LOG(kLogDebug, "there is no \"--myboundary\" in the AlarmString !\n");
            m_buffer.clear();
        } else if (m_buffer.size() > kBoundary.size()) {
            m_buffer.erase(0, m_buffer.size() - (kBoundary.size() - 1));
        }
        return;
    }
    m_buffer.erase(0, first);
    for (size_t next = m_buffer.find(kBoundary, kBoundary.size()); next != std::string::npos;
         next = m_buffer.find(kBoundary, kBoundary.size())) {
        examine(std::string_view(m_buffer).substr(0, next));
        m_buffer.erase(0, next);
    }
    if (ended) {
        examine(m_buffer);
        m_buffer.clear();
    } else if (m_buffer.size() > kMaxBuffer) {
        m_buffer.clear();  // far too long for a part; wait for the next boundary
    }
}

CSonyEventHandle::CSonyEventHandle(CHttpClient& http) : CEventHandle(http) {
    setRepeatedAttachAnswer(false);
    setSource(makeClosed<SonyAlarmStream>(camera(), [this](std::string_view part) { onPart(part); }));
}

bool CSonyEventHandle::detach(const EventProc& proc, bool) { return CEventHandle::detach(proc, true); }

bool CSonyEventHandle::notify(const std::string& code, int index, Action action, const Json::Value*,
                              const Json::Value*) {
    static const Json::Value kNothing;
    return CEventHandle::notify(code, index, action, &kNothing, &kNothing);
}

void CSonyEventHandle::onPart(std::string_view part) {
    const std::optional<std::string> code = activeCode(part);
    std::vector<std::pair<std::string, Action>> events;
    {
        std::lock_guard lock(m_mutex);
        if (code) {
            if (m_lastStarted && m_lastCode != *code) {
                XL_LOG(kLogInfo, "CEventManagerClient::The last alarm have no stop\n");
                events.emplace_back(m_lastCode, Action::kActionStop);
            }
            // Repeated while the alarm lasts.
            events.emplace_back(*code, Action::kActionStart);
            m_lastCode = *code;
            m_lastStarted = true;
        } else if (m_lastStarted) {
            events.emplace_back(m_lastCode, Action::kActionStop);
            m_lastStarted = false;
        }
    }
    for (const auto& [event, action] : events)
        notify(event, 0, action, nullptr, nullptr);
}

}  // namespace RPC::HttpRtsp
