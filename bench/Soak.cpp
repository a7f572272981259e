// xenolink-bench soak: see Soak.h. The run forks first: the child is the recorder, the parent only watches that
// it leaves, and in time, once it has left main.
#include "Soak.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XL_SOAK_SANITIZED 1
// The sanitizer runtime's count of the bytes that live allocations hold (its allocator interface).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "SoakDevices.h"
#include "TestContent.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IDeviceDiscovery.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/Xenolink.h"

namespace bench {

namespace {

using namespace std::chrono_literals;
using namespace soakdevices;
using Quelto::Comm::IPtz;
using Quelto::Component::ClassID;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using Quelto::Manager::IEventManager;
using Quelto::NetApp::IDeviceDiscovery;
using Quelto::Stream::CMediaFrame;
using Quelto::Stream::IStreamSource;
using Clock = std::chrono::steady_clock;

struct Options {
    int seconds = 60;
    int devices = 300;
    int hostThreads = 4;
    unsigned seed = 1;
    // Everything that waits on the library waits this many times longer (for sanitizer builds).
    double slack = 1;
    // The kinds of device in the mix, in turn; all of them when empty.
    std::vector<std::string> only;
};

// Every kind of device that the soak can make, by the name that --only takes.
struct Maker {
    const char* kind;
    std::unique_ptr<SimDevice> (*make)(const std::string& address, int index, const Content& content);
    int most = 0;        // the most devices of the kind in one process; 0: no limit
    bool named = false;  // only in a run that names it: it is there to make the run fail
};
constexpr Maker kMakers[] = {
    {"onvif", &makeOnvifDevice},
    {"gb28181", &makeGbDevice},
    {"psia", &makePsiaDevice},
    {"general", &makeGeneralDevice},
    {"hikvision", &makeHikvisionDevice},
    {"kzpl", &makeKzplDevice},
    {"axis", &makeAxisDevice},
    {"panasonic", &makePanasonicDevice},
    {"watchnet", &makeWatchnetDevice},
    {"samsung", &makeSamsungDevice},
    {"jvc", &makeJvcDevice},
    {"discovery", &makeDiscoveryDevices, 1},
    {"deaf-discovery", &makeDeafDiscoveryDevices, 1, true},
};

std::string kindNames() {
    std::string names;
    for (const Maker& maker : kMakers)
        names += (names.empty() ? "" : ",") + std::string(maker.kind);
    return names;
}

// The makers that a list of kinds names, each once, in the list's order.
std::vector<Maker> chosenMakers(const std::vector<std::string>& only) {
    std::vector<Maker> chosen;
    for (const Maker& maker : kMakers)
        if (only.empty() && !maker.named)
            chosen.push_back(maker);
    for (const std::string& kind : only) {
        const auto* it = std::find_if(std::begin(kMakers), std::end(kMakers),
                                      [&](const Maker& maker) { return kind == maker.kind; });
        if (it == std::end(kMakers))
            throw std::runtime_error("unknown device kind " + kind + " (" + kindNames() + ")");
        if (std::none_of(chosen.begin(), chosen.end(), [&](const Maker& maker) { return kind == maker.kind; }))
            chosen.push_back(*it);
    }
    return chosen;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- what went wrong

class Misses {
public:
    void add(const std::string& what) {
        const std::lock_guard lock(m_mutex);
        if (++m_count[what] <= 3)
            std::fprintf(stderr, "soak: MISS %s\n", what.c_str());
    }
    // Counts a miss under a kind, with a line for the first few.
    void add(const std::string& kind, const std::string& detail) {
        const std::lock_guard lock(m_mutex);
        if (++m_count[kind] <= 5)
            std::fprintf(stderr, "soak: MISS %s: %s\n", kind.c_str(), detail.c_str());
    }
    std::map<std::string, int> counts() const {
        const std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_count;
};

Misses g_misses;
// The run's own report; the library's log lines go to standard output, which the recorder sends elsewhere.
FILE* g_out = stdout;

// ---- the watchdog on host calls

// Each thread that calls into the library marks the call; the watchdog ends the run when one has not come
// back in time, naming it, since a host would hang there too.
class Watchdog {
public:
    struct Mark {
        std::atomic<std::int64_t> since{0};  // steady nanoseconds; 0 when not in a call
        std::atomic<const char*> what{""};
        std::atomic<const std::string*> device{nullptr};
    };

    explicit Watchdog(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { run(); }) {}
    ~Watchdog() {
        m_stop = true;
        m_thread.join();
    }

    Mark& mark() {
        const std::lock_guard lock(m_mutex);
        return *m_marks.emplace_back(std::make_unique<Mark>());
    }

private:
    void run() {
        while (!m_stop) {
            std::this_thread::sleep_for(250ms);
            const std::int64_t now = Clock::now().time_since_epoch().count();
            const std::lock_guard lock(m_mutex);
            for (const auto& mark : m_marks) {
                const std::int64_t t = mark->since.load();
                if (t == 0 || std::chrono::nanoseconds(now - t) < m_limit)
                    continue;
                const std::string* device = mark->device.load();
                std::fprintf(stderr, "soak: MISS deadlock: %s on %s has not returned in %lld s\n", mark->what.load(),
                             device != nullptr ? device->c_str() : "?",
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(m_limit).count()));
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Mark>> m_marks;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

Watchdog* g_watchdog = nullptr;
thread_local Watchdog::Mark* t_mark = nullptr;

// One host call, watched.
class Call {
public:
    Call(const char* what, const std::string& device) {
        if (t_mark == nullptr)
            t_mark = &g_watchdog->mark();
        t_mark->what = what;
        t_mark->device = &device;
        t_mark->since = Clock::now().time_since_epoch().count();
    }
    ~Call() { t_mark->since = 0; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
};

// ---- the process's own counts

struct Sample {
    double at = 0;  // seconds into the run
    long rssKiB = 0;
    long heapKiB = 0;  // what the process's allocations hold, as the C library counts it
    int fds = 0;
    int threads = 0;
};

long rssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

int entries(const char* folder) {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != decltype(it)();
         it.increment(error))
        ++count;
    return count;
}

// The bytes that live allocations hold: the small ones in the allocator's arenas and the large ones mapped on
// their own. Resident memory can climb above it and stay there, since the C library keeps what is freed in the
// arena of the thread that freed it; what the process still holds is this figure. Under a sanitizer its own
// allocator counts them.
long heapKiB() {
#ifdef XL_SOAK_SANITIZED
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
}

// Under a sanitizer the resident set is not the program's to judge: ASan keeps freed memory in its quarantine
// (up to 256 MiB) before it hands it out again, and neither sanitizer gives back what its allocator once held.
#ifdef XL_SOAK_SANITIZED
constexpr bool kJudgeResidentSet = false;
#else
constexpr bool kJudgeResidentSet = true;
#endif

Sample sample(Clock::time_point start) {
    return {since(start), rssKiB(), heapKiB(), entries("/proc/self/fd"), entries("/proc/self/task")};
}

// Datagrams that the network's sockets dropped for a full receive buffer ("RcvbufErrors" of the Udp line), so
// that frames lost there are told apart from frames that the library lost.
long udpReceiveBufferErrors() {
    std::ifstream snmp("/proc/self/net/snmp");
    std::vector<std::string> names;
    for (std::string line; std::getline(snmp, line);) {
        if (line.rfind("Udp: ", 0) != 0)
            continue;
        std::istringstream words(line.substr(5));
        std::vector<std::string> row{std::istream_iterator<std::string>(words), {}};
        if (names.empty()) {
            names = row;
            continue;
        }
        for (std::size_t i = 0; i < names.size() && i < row.size(); ++i)
            if (names[i] == "RcvbufErrors")
                return std::stol(row[i]);
    }
    return -1;
}

// ---- what the host receives

// A live stream's callback: frames counted, gaps in the presentation times, and the empty frame that tells
// that the stream went down. A fault on the device starts a new epoch, across which no gap counts.
class Frames {
public:
    IStreamSource::FrameProc proc() { return IStreamSource::FrameProc(&Frames::onFrame, this); }

    void restart() {
        const std::lock_guard lock(m_mutex);
        m_lastTime = 0;
        m_step = 0;
        m_ended = false;
        m_started = Clock::now();
        m_last = Clock::now();
    }
    void newEpoch() { ++m_epoch; }
    // While its device is at fault or recovering, gaps are the fault's and do not count.
    void excuse(bool excused) { m_excused = excused; }

    std::uint64_t frames() const { return m_frames.load(); }
    std::uint64_t lost() const { return m_lost.load(); }
    bool ended() const {
        const std::lock_guard lock(m_mutex);
        return m_ended;
    }
    // Seconds since the last frame, or since the start when none came.
    double quiet() const {
        const std::lock_guard lock(m_mutex);
        return since(m_last);
    }
    double playing() const {
        const std::lock_guard lock(m_mutex);
        return since(m_started);
    }

private:
    void onFrame(const CMediaFrame& frame) {
        const std::lock_guard lock(m_mutex);
        if (!frame.valid()) {
            m_ended = true;
            return;
        }
        if (frame.getType() == 'A')
            return;
        const std::uint64_t time = frame.getTimeStamp();
        const unsigned epoch = m_epoch.load();
        if (epoch != m_seenEpoch) {
            m_seenEpoch = epoch;
            m_lastTime = 0;
        }
        if (!m_excused && m_lastTime != 0 && m_step > 0 && time > m_lastTime + m_step + m_step / 2)
            m_lost += (time - m_lastTime) / m_step - 1;
        if (m_lastTime != 0 && time > m_lastTime && (m_step == 0 || time - m_lastTime < m_step))
            m_step = time - m_lastTime;  // the stream's own frame time
        m_lastTime = time;
        m_last = Clock::now();
        ++m_frames;
    }

    mutable std::mutex m_mutex;
    std::atomic<std::uint64_t> m_frames{0}, m_lost{0};
    std::atomic<unsigned> m_epoch{0};
    std::atomic<bool> m_excused{false};
    unsigned m_seenEpoch = 0;
    std::uint64_t m_lastTime = 0, m_step = 0;
    bool m_ended = false;
    Clock::time_point m_started = Clock::now(), m_last = Clock::now();
};

// An event procedure: the alarms that began.
class Alarms {
public:
    IEventManager::EventProc proc() { return IEventManager::EventProc(&Alarms::onEvent, this); }
    std::uint64_t begun() const { return m_begun.load(); }

private:
    void onEvent(std::string, int, IEventManager::Action action, const Json::Value*, const Json::Value*) {
        if (action == IEventManager::kActionStart)
            ++m_begun;
    }
    std::atomic<std::uint64_t> m_begun{0};
};

// What the discovery client reports, which may come at any time for as long as the process lives: the devices
// seen, by reportedDevice's name, with the time of their latest report.
class Reports {
public:
    static Reports& instance() {
        static Reports* const reports = new Reports;
        return *reports;
    }
    IDeviceDiscovery::ReportProc proc() { return IDeviceDiscovery::ReportProc(&Reports::onReport, this); }
    // Those of `devices` that were not reported since `t`.
    std::vector<std::string> notSince(Clock::time_point t, const std::vector<std::string>& devices) const {
        const std::lock_guard lock(m_mutex);
        std::vector<std::string> missing;
        for (const std::string& device : devices) {
            const auto seen = m_seen.find(device);
            if (seen == m_seen.end() || seen->second < t)
                missing.push_back(device);
        }
        return missing;
    }

private:
    void onReport(const Json::Value& report) {
        const std::lock_guard lock(m_mutex);
        m_seen[reportedDevice(report)] = Clock::now();
    }
    mutable std::mutex m_mutex;
    std::map<std::string, Clock::time_point> m_seen;
};

// ---- one device as the host holds it

struct Slot {
    std::unique_ptr<SimDevice> device;
    std::string name;  // "onvif 127.1.0.5"
    std::mutex lock;   // one host operation at a time

    TComPtr<IClient> client;
    IDeviceDiscovery* discovery = nullptr;  // the process's one client, for a set of discovery devices
    // The probe whose answers are awaited: when it went out, and the devices that were up then, each with its
    // life; those still up in the same life when it is judged must all have answered. A search that the host
    // left meanwhile is not judged.
    std::optional<Clock::time_point> probedAt;
    std::map<std::string, std::uint64_t> upAtProbe;
    bool searchLeft = false;
    std::uint64_t probes = 0, probesChecked = 0, probesJudged = 0, probesAnswered = 0;
    TComPtr<IStreamSource> live;
    Frames frames;
    bool streaming = false;
    TComPtr<IEventManager> events;
    Alarms alarms;
    bool attached = false;
    std::uint64_t alarmsRaised = 0, alarmsCounted = 0;   // raised while attached; those already checked
    std::uint64_t alarmsTotal = 0, alarmsLostTotal = 0;  // over the run
    std::atomic<std::uint64_t> toldTotal{0};             // lost streams that their host was told of
    Clock::time_point lastAlarm{};

    // Faults: set by the fault thread alone.
    std::atomic<bool> faulted{false};
    std::atomic<std::int64_t> healedAt{0};  // steady nanoseconds of the last heal
    // A fault that took the stream down: the host must be told, or the stream come back, by then.
    std::optional<Clock::time_point> tellBy;
    std::uint64_t framesAtFault = 0;
    std::mutex faultMutex;  // tellBy and framesAtFault
};

class Run {
public:
    explicit Run(const Options& options) : m_options(options), m_random(options.seed) {}

    int go();

private:
    bool settled(const Slot& slot) const {
        if (slot.faulted)
            return false;
        const std::int64_t healed = slot.healedAt.load();
        return healed == 0 || Clock::now().time_since_epoch() - std::chrono::nanoseconds(healed) > wait(15s);
    }
    std::chrono::milliseconds wait(std::chrono::milliseconds base) const {
        return std::chrono::milliseconds(static_cast<std::int64_t>(base.count() * m_options.slack));
    }
    bool running() const { return !m_stop.load(); }

    // Host operations, each under the slot's lock.
    bool connect(Slot& slot);
    void disconnect(Slot& slot);
    bool startLive(Slot& slot);
    void stopLive(Slot& slot);
    bool attach(Slot& slot);
    void detach(Slot& slot);
    void configure(Slot& slot);
    void steer(Slot& slot);
    bool startDiscovery(Slot& slot);
    void probe(Slot& slot);
    void checkProbe(Slot& slot);
    void checkAlarms(Slot& slot, std::chrono::milliseconds within);

    void setUp();
    void hostThread(unsigned seed);
    void alarmThread();
    void faultThread();
    void monitorThread();
    void tearDown();
    int report();

    Options m_options;
    std::mt19937 m_random;
    Content m_content;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::atomic<bool> m_stop{false};
    Clock::time_point m_start = Clock::now();
    double m_setUpSeconds = 0;
    std::mutex m_samplesMutex;
    std::vector<Sample> m_samples;
    std::atomic<std::uint64_t> m_operations{0}, m_faults{0}, m_told{0}, m_resumed{0}, m_silent{0}, m_restarts{0};
    std::atomic<std::uint64_t> m_alarmsRaised{0}, m_alarmsLost{0};
};

// ---- host operations

bool Run::connect(Slot& slot) {
    if (slot.device->discovers())
        return startDiscovery(slot);
    if (!slot.client.empty())
        return true;
    const Call call("createClient and login", slot.name);
    TComPtr<IClient> client = Quelto::Component::createClient(ClassID(slot.device->classId()), slot.device->info());
    if (client.empty()) {
        g_misses.add("no client", slot.name);
        return false;
    }
    if (!client->login())
        return false;  // a device at fault may refuse; the next operation tries again
    slot.client = client;
    return true;
}

bool Run::startDiscovery(Slot& slot) {
    if (slot.discovery != nullptr)
        return true;
    const Call call("start discovery", slot.name);
    IClient* owner = nullptr;
    auto* factory = Quelto::Component::getComponentFactory<IDeviceDiscovery::IFactory>(
        ClassID("RPCDeviceDiscoveryClient"), ServerInfo::none, owner);
    IDeviceDiscovery* client = factory != nullptr ? factory->instance("") : nullptr;
    if (client == nullptr) {
        g_misses.add("no discovery client", slot.name);
        return false;
    }
    if (!client->attach(Reports::instance().proc(), 0) || !client->start(2)) {
        client->detach(Reports::instance().proc());
        return false;
    }
    slot.discovery = client;
    return true;
}

void Run::probe(Slot& slot) {
    if (slot.probedAt || !connect(slot))
        return;
    const Call call("discovery probe", slot.name);
    slot.upAtProbe = slot.device->answering();
    slot.searchLeft = false;
    slot.probedAt = Clock::now();
    ++slot.probes;
    if (!slot.discovery->probe(Json::Value(Json::objectValue), 2))
        g_misses.add("probe refused", slot.name);
}

// Every device that was up for the whole of the last probe's window has been reported in it. The devices
// answer within a second and the library collects answers for longer, so the window holds them all.
void Run::checkProbe(Slot& slot) {
    if (!slot.probedAt || Clock::now() - *slot.probedAt < wait(6s))
        return;
    ++slot.probesChecked;
    const std::map<std::string, std::uint64_t> upNow = slot.device->answering();
    std::vector<std::string> throughout;
    for (const auto& [device, life] : slot.upAtProbe)
        if (const auto now = upNow.find(device); now != upNow.end() && now->second == life)
            throughout.push_back(device);
    if (!slot.searchLeft && !throughout.empty()) {
        ++slot.probesJudged;
        const std::vector<std::string> missing = Reports::instance().notSince(*slot.probedAt, throughout);
        if (missing.empty())
            ++slot.probesAnswered;
        else
            g_misses.add("discovery answers lost", slot.name + ": " + std::to_string(missing.size()) + " of the " +
                                                       std::to_string(throughout.size()) +
                                                       " devices up throughout not reported, " + missing.front());
    }
    slot.probedAt.reset();
}

void Run::disconnect(Slot& slot) {
    if (slot.discovery != nullptr) {
        const Call call("stop discovery", slot.name);
        slot.discovery->stop();
        slot.discovery->detach(Reports::instance().proc());
        slot.discovery = nullptr;
        slot.searchLeft = true;  // what the awaited probe finds from here on is not reported
        return;
    }
    stopLive(slot);
    detach(slot);
    const Call call("logout and release", slot.name);
    slot.live = {};
    slot.events = {};
    if (!slot.client.empty())
        slot.client->logout();
    slot.client = {};
}

bool Run::startLive(Slot& slot) {
    if (slot.streaming || !slot.device->streams() || !connect(slot))
        return slot.streaming;
    const Call call("start live stream", slot.name);
    if (slot.live.empty()) {
        slot.client.setAsCurrentUser();
        const ClassID live(slot.device->classId() + ".MediaRealStream");
        const std::string url = slot.device->streamUrl();
        // A device known by its URL is played by it; the transport goes with it (0: RTSP over TCP).
        slot.live = url.empty() ? Quelto::Component::getComponentInstance<IStreamSource>(
                                      live, ServerInfo::none, 0, Quelto::Media::kStreamMain, std::string())
                                : Quelto::Component::getComponentInstance<IStreamSource>(live, ServerInfo::none,
                                                                                         url.c_str(), 0);
        if (slot.live.empty()) {
            g_misses.add("no live stream source", slot.name);
            return false;
        }
    }
    slot.frames.restart();
    {
        // A stream started on a device at fault may never come up. Where the library tells nothing of that
        // (its start has returned before the device answers), the host finds the silence as it does for a
        // stream that a fault took down.
        const std::lock_guard lock(slot.faultMutex);
        slot.tellBy.reset();
        if (slot.faulted && !slot.device->tellsOfLoss()) {
            slot.tellBy = Clock::now() + wait(slot.device->tellsWithin());
            slot.framesAtFault = slot.frames.frames();
        }
    }
    slot.streaming = slot.live->start(slot.frames.proc());
    return slot.streaming;
}

void Run::stopLive(Slot& slot) {
    if (!slot.streaming)
        return;
    const Call call("stop live stream", slot.name);
    if (!slot.live->stop(slot.frames.proc()))
        g_misses.add("stop refused", slot.name);
    slot.streaming = false;
    const std::lock_guard lock(slot.faultMutex);
    slot.tellBy.reset();
}

bool Run::attach(Slot& slot) {
    if (slot.attached || !slot.device->alarms() || !connect(slot))
        return slot.attached;
    const Call call("attach event procedure", slot.name);
    if (slot.events.empty()) {
        slot.client.setAsCurrentUser();
        slot.events =
            Quelto::Component::getComponentInstance<IEventManager>(ClassID(slot.device->classId()), ServerInfo::none);
        if (slot.events.empty()) {
            g_misses.add("no event manager", slot.name);
            return false;
        }
    }
    slot.attached = slot.events->attach(slot.alarms.proc());
    return slot.attached;
}

// Every alarm raised while the procedure was attached must have begun by now, at most `within` later.
void Run::checkAlarms(Slot& slot, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (slot.alarms.begun() < slot.alarmsRaised && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const std::uint64_t begun = slot.alarms.begun();
    if (begun < slot.alarmsRaised) {
        m_alarmsLost += slot.alarmsRaised - begun;
        slot.alarmsLostTotal += slot.alarmsRaised - begun;
        g_misses.add("alarm lost", slot.name + ": " + std::to_string(slot.alarmsRaised - begun) + " of " +
                                       std::to_string(slot.alarmsRaised - slot.alarmsCounted));
    }
    slot.alarmsRaised = std::max(begun, slot.alarmsRaised);
    slot.alarmsCounted = slot.alarmsRaised;
}

void Run::detach(Slot& slot) {
    if (!slot.attached)
        return;
    checkAlarms(slot, wait(5s));
    const Call call("detach event procedure", slot.name);
    slot.events->detach(slot.alarms.proc(), true);
    slot.attached = false;
    // Whatever begins from here on was not raised for this procedure.
    slot.alarmsRaised = slot.alarmsCounted = slot.alarms.begun();
}

void Run::configure(Slot& slot) {
    if (!connect(slot))
        return;
    const Call call("read and write configuration", slot.name);
    slot.client.setAsCurrentUser();
    TComPtr<IConfigManager> config =
        Quelto::Component::getComponentInstance<IConfigManager>(ClassID(slot.device->classId()), ServerInfo::none);
    if (config.empty())
        return;
    const char* name = slot.device->configTable();
    Json::Value table;
    if (!config->getConfig(name, table))
        return;
    int result = 0;
    config->setConfig(name, table, result, 0);
}

void Run::steer(Slot& slot) {
    if (!slot.device->ptz() || !connect(slot))
        return;
    const Call call("move and stop", slot.name);
    slot.client.setAsCurrentUser();
    TComPtr<IPtz> ptz =
        Quelto::Component::getComponentInstance<IPtz>(ClassID(slot.device->classId()), ServerInfo::none, 0);
    if (ptz.empty())
        return;
    ptz->moveContinuously(IPtz::Space(0.5F, 0, 0), 0);
    ptz->stopMove();
}

// ---- the run

void Run::setUp() {
    std::fprintf(g_out, "soak: making the content\n");
    {
        xlsim::TemporaryFolder folder;
        // At this rate every picture is larger than a pack of the program stream, so that each one starts a
        // PES packet with its own time stamp, as a camera's do; smaller ones would share a time stamp.
        const auto h264 =
            xlsim::makeH264(folder.path(), {.width = 320, .height = 240, .seconds = 4, .kilobitsPerSecond = 2500});
        m_content.h264 = xlsim::readFile(h264);
        const auto ps = folder.path() / "content.mpg";
        xlsim::runFfmpeg({"-f", "h264", "-r", "25", "-i", h264.string(), "-c", "copy", "-f", "vob", ps.string()});
        m_content.ps = xlsim::readFile(ps);
        const auto ts = folder.path() / "content.ts";
        xlsim::runFfmpeg({"-f", "h264", "-r", "25", "-i", h264.string(), "-c", "copy", "-f", "mpegts", ts.string()});
        m_content.ts = xlsim::readFile(ts);
    }
    const std::vector<Maker> makers = chosenMakers(m_options.only);
    std::fprintf(g_out, "soak: %d devices\n", m_options.devices);
    std::vector<int> made(makers.size(), 0);
    for (std::size_t i = 0, turn = 0; static_cast<int>(i) < m_options.devices; ++i) {
        // The kinds in turn, so that a short run with few devices has every one of them.
        std::size_t k = turn;
        while (k < turn + makers.size() && makers[k % makers.size()].most > 0 &&
               made[k % makers.size()] >= makers[k % makers.size()].most)
            ++k;
        if (k == turn + makers.size())
            break;  // every kind chosen has all it may have
        turn = k + 1;
        const std::size_t kind = k % makers.size();
        // Each device on an address of its own: 127.1.x.y.
        const std::string address = "127.1." + std::to_string(i / 200) + "." + std::to_string(10 + i % 200);
        auto slot = std::make_unique<Slot>();
        slot->device = makers[kind].make(address, made[kind]++, m_content);
        slot->name = std::string(slot->device->kind()) + " " + address;
        m_slots.push_back(std::move(slot));
    }
    // A recorder brings its devices up at once.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    threads.reserve(16);
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < m_slots.size();) {
                Slot& slot = *m_slots[i];
                const std::lock_guard lock(slot.lock);
                // A device that registers with the library's SIP server is there once it has told its channels.
                const auto deadline = Clock::now() + wait(20s);
                while (!connect(slot) && Clock::now() < deadline)
                    std::this_thread::sleep_for(200ms);
                if (slot.client.empty() && slot.discovery == nullptr) {
                    g_misses.add("first login failed", slot.name);
                    continue;
                }
                if (slot.device->streams() && !startLive(slot))
                    g_misses.add("first start failed", slot.name);
                if (slot.device->alarms() && !attach(slot))
                    g_misses.add("first attach failed", slot.name);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}

// A host thread: operations on devices picked at random, as a recorder's users and schedules cause them.
void Run::hostThread(unsigned seed) {
    std::mt19937 random(seed);
    while (running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(20, 200)(random)));
        Slot& slot = *m_slots[std::uniform_int_distribution<std::size_t>(0, m_slots.size() - 1)(random)];
        const std::unique_lock lock(slot.lock, std::try_to_lock);
        if (!lock.owns_lock())
            continue;
        ++m_operations;
        if (slot.device->discovers()) {
            // A recorder's user looks for devices, waits for what the search finds, and may leave it then.
            if (slot.probedAt)
                continue;
            if (std::uniform_int_distribution(0, 9)(random) == 0)
                disconnect(slot);
            else
                probe(slot);
            continue;
        }
        switch (std::uniform_int_distribution(0, 9)(random)) {
            case 0:
            case 1:
                if (slot.streaming)
                    stopLive(slot);
                else
                    startLive(slot);
                break;
            case 2:
            case 3:
                if (slot.attached)
                    detach(slot);
                else
                    attach(slot);
                break;
            case 4:
                configure(slot);
                break;
            case 5:
                if (slot.device->ptz())
                    steer(slot);
                else
                    configure(slot);
                break;
            case 6: {
                // The release of a client with everything open on it, and a new one.
                const bool streamed = slot.streaming, attached = slot.attached;
                disconnect(slot);
                if (streamed)
                    startLive(slot);
                if (attached)
                    attach(slot);
                break;
            }
            default:
                // Most of the time a recorder keeps what runs running.
                if (!slot.streaming)
                    startLive(slot);
                if (!slot.attached)
                    attach(slot);
                break;
        }
    }
}

// Raises alarms on settled devices whose host listens.
void Run::alarmThread() {
    std::mt19937 random(m_options.seed + 1000);
    while (running()) {
        std::this_thread::sleep_for(50ms);
        Slot& slot = *m_slots[std::uniform_int_distribution<std::size_t>(0, m_slots.size() - 1)(random)];
        if (!slot.device->alarms() || !settled(slot))
            continue;
        const std::unique_lock lock(slot.lock, std::try_to_lock);
        // An alarm lasts a while after its camera's last report of it: the next one waits for its end.
        if (!lock.owns_lock() || !slot.attached ||
            Clock::now() - slot.lastAlarm < wait(slot.device->alarmLength() + 2s))
            continue;
        slot.lastAlarm = Clock::now();
        const Call call("raise an alarm", slot.name);
        if (slot.device->raiseAlarm() && settled(slot)) {
            ++slot.alarmsRaised;
            ++slot.alarmsTotal;
            ++m_alarmsRaised;
        }
    }
}

// Makes devices fail and heals them, a few at a time.
void Run::faultThread() {
    std::mt19937 random(m_options.seed + 2000);
    struct Open {
        Slot* slot;
        Clock::time_point healAt;
    };
    std::vector<Open> open;
    const std::size_t most = std::max<std::size_t>(1, m_slots.size() / 10);
    while (running()) {
        std::this_thread::sleep_for(500ms);
        for (auto it = open.begin(); it != open.end();) {
            if (Clock::now() < it->healAt) {
                ++it;
                continue;
            }
            it->slot->device->heal();
            it->slot->healedAt = Clock::now().time_since_epoch().count();
            it->slot->frames.newEpoch();
            it->slot->faulted = false;
            it = open.erase(it);
        }
        if (open.size() >= most || std::uniform_int_distribution(0, 1)(random) == 0)
            continue;
        Slot& slot = *m_slots[std::uniform_int_distribution<std::size_t>(0, m_slots.size() - 1)(random)];
        if (slot.faulted)
            continue;
        const auto fault = static_cast<Fault>(std::uniform_int_distribution(0, 3)(random));
        slot.faulted = true;
        slot.frames.excuse(true);
        slot.frames.newEpoch();
        if (slot.device->losesStream(fault)) {
            const std::lock_guard lock(slot.faultMutex);
            slot.tellBy = Clock::now() + wait(slot.device->tellsWithin());
            slot.framesAtFault = slot.frames.frames();
        }
        slot.device->fault(fault);
        ++m_faults;
        open.push_back(
            {&slot, Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution(2000, 8000)(random))});
    }
    for (const Open& o : open) {
        o.slot->device->heal();
        o.slot->healedAt = Clock::now().time_since_epoch().count();
        o.slot->faulted = false;
    }
}

// Once a second: the process's counts, streams that their host must restart, and the checks of the healthy.
void Run::monitorThread() {
    while (running()) {
        std::this_thread::sleep_for(1s);
        {
            const std::lock_guard lock(m_samplesMutex);
            m_samples.push_back(sample(m_start));
        }
        for (const auto& owned : m_slots) {
            Slot& slot = *owned;
            slot.device->forget();
            if (settled(slot))
                slot.frames.excuse(false);
            slot.device->tick();
            const std::unique_lock lock(slot.lock, std::try_to_lock);
            if (lock.owns_lock())
                checkProbe(slot);
            if (!lock.owns_lock() || !slot.streaming)
                continue;
            // A stream that a fault took down is not healthy until it is told or comes back. Where the library
            // tells nothing, the host restarts it once it has been silent for that long.
            bool lostByFault = false, silent = false;
            {
                const std::lock_guard faultLock(slot.faultMutex);
                lostByFault = slot.tellBy.has_value();
                if (slot.tellBy) {
                    if (slot.frames.ended()) {
                        ++m_told;
                        ++slot.toldTotal;
                        slot.tellBy.reset();
                    } else if (!slot.faulted && slot.frames.frames() > slot.framesAtFault && slot.frames.quiet() < 1) {
                        ++m_resumed;  // the library came back by itself
                        slot.tellBy.reset();
                    } else if (Clock::now() > *slot.tellBy) {
                        if (slot.device->tellsOfLoss()) {
                            g_misses.add(std::string("lost stream not told, ") + slot.device->kind(), slot.name);
                        } else {
                            silent = true;
                            ++m_silent;
                        }
                        slot.tellBy.reset();
                    }
                }
            }
            if (slot.frames.ended() || silent) {
                // A recorder reconnects after the empty frame.
                if (!lostByFault && settled(slot) && slot.frames.playing() > 1)
                    g_misses.add(std::string("healthy stream ended, ") + slot.device->kind(), slot.name);
                ++m_restarts;
                stopLive(slot);
                if (!slot.faulted)
                    startLive(slot);
                continue;
            }
            if (!lostByFault && settled(slot) && slot.frames.playing() > wait(15s).count() / 1000.0 &&
                slot.frames.quiet() > wait(10s).count() / 1000.0) {
                g_misses.add(std::string("healthy stream stalled, ") + slot.device->kind(), slot.name);
                slot.frames.restart();
            }
        }
    }
}

void Run::tearDown() {
    for (const auto& slot : m_slots) {
        const std::lock_guard lock(slot->lock);
        if (slot->attached && settled(*slot))
            checkAlarms(*slot, wait(5s));
        disconnect(*slot);
    }
    {
        const Call call("destroyGB28181ComponentLibrary", m_slots.front()->name);
        destroyGB28181ComponentLibrary();
    }
}

int Run::go() {
    setUp();
    m_setUpSeconds = since(m_start);
    std::fprintf(g_out, "soak: set up in %.1f s; running %d s\n", m_setUpSeconds, m_options.seconds);
    std::fflush(g_out);
    const Clock::time_point runStart = Clock::now();
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(m_options.hostThreads) + 3);
    for (int i = 0; i < m_options.hostThreads; ++i)
        threads.emplace_back([this, i] { hostThread(m_options.seed * 7919 + i); });
    threads.emplace_back([this] { alarmThread(); });
    threads.emplace_back([this] { faultThread(); });
    threads.emplace_back([this] { monitorThread(); });
    int reported = 0;
    while (since(runStart) < m_options.seconds) {
        std::this_thread::sleep_for(1s);
        const int tenth = static_cast<int>(since(runStart) * 10 / m_options.seconds);
        if (tenth > reported) {
            reported = tenth;
            const Sample now = sample(m_start);
            std::fprintf(
                g_out,
                "soak: %3.0f s  rss %ld MiB  heap %ld MiB  fds %d  threads %d  ops %llu  faults %llu  alarms %llu\n",
                since(runStart), now.rssKiB / 1024, now.heapKiB / 1024, now.fds, now.threads,
                static_cast<unsigned long long>(m_operations.load()), static_cast<unsigned long long>(m_faults.load()),
                static_cast<unsigned long long>(m_alarmsRaised.load()));
            std::fflush(g_out);
        }
    }
    m_stop = true;
    for (std::thread& thread : threads)
        thread.join();
    tearDown();
    return report();
}

// A count over a part of the run: its peak, and the slope of its least-squares line, per second.
struct Trend {
    long peak = 0;
    double slope = 0;
    double seconds = 0;  // the part's length
};

Trend trend(const std::vector<Sample>& samples, std::size_t from, std::size_t to, long (*value)(const Sample&)) {
    Trend t;
    to = std::min(to, samples.size());
    if (from >= to)
        return t;
    double meanT = 0, meanV = 0;
    for (std::size_t i = from; i < to; ++i) {
        meanT += samples[i].at;
        meanV += static_cast<double>(value(samples[i]));
        t.peak = std::max(t.peak, value(samples[i]));
    }
    const double n = static_cast<double>(to - from);
    meanT /= n;
    meanV /= n;
    double covariance = 0, variance = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double dt = samples[i].at - meanT;
        covariance += dt * (static_cast<double>(value(samples[i])) - meanV);
        variance += dt * dt;
    }
    t.slope = variance > 0 ? covariance / variance : 0;
    t.seconds = samples[to - 1].at - samples[from].at;
    return t;
}

int Run::report() {
    std::uint64_t frames = 0, lost = 0;
    struct KindCount {
        int devices = 0;
        std::uint64_t frames = 0, lost = 0, alarms = 0, alarmsLost = 0, told = 0, probes = 0, checked = 0, judged = 0,
                      answered = 0;
    };
    std::map<std::string, KindCount> kinds;
    for (const auto& slot : m_slots) {
        frames += slot->frames.frames();
        lost += slot->frames.lost();
        KindCount& kind = kinds[slot->device->kind()];
        ++kind.devices;
        kind.frames += slot->frames.frames();
        kind.lost += slot->frames.lost();
        kind.alarms += slot->alarmsTotal;
        kind.alarmsLost += slot->alarmsLostTotal;
        kind.told += slot->toldTotal;
        kind.probes += slot->probes;
        kind.checked += slot->probesChecked;
        kind.judged += slot->probesJudged;
        kind.answered += slot->probesAnswered;
    }
    // A search of which no probe could be judged, once its time had come, has not been checked.
    for (const auto& [kind, count] : kinds)
        if (count.checked > 0 && count.judged == 0)
            g_misses.add("no discovery probe judged", kind + ": " + std::to_string(count.checked) + " probes");
    // Lost frames on healthy streams: the epochs keep gaps across a fault out of the count.
    if (lost > 0)
        g_misses.add("frames lost", std::to_string(lost) + " frames");

    // The counts level off. After a warm-up (the first fifth, and a minute at least), the rest of the run is
    // cut in thirds: the last third's own trend may add at most a small fraction of the level over its length,
    // and its peak may stand at most that much above the first third's. A steady rise fails the first, however
    // slow against the level; a step in the middle fails the second; a count that wobbles about a plateau
    // passes both. A run with less than two minutes after its warm-up cannot tell the one from the other: it
    // shows the trends and judges none.
    constexpr std::size_t kWarmUp = 60, kJudged = 120;  // samples, one a second
    const std::vector<Sample> samples = m_samples;
    const std::size_t begin = std::min(samples.size(), std::max(samples.size() / 5, kWarmUp));
    const std::size_t third = (samples.size() - begin) / 3;
    const bool judged = samples.size() - begin >= kJudged;
    struct Level {
        const char* name;
        long (*value)(const Sample&);
        double fraction;
        long margin;
        double perMinute;  // the unit of the printed slope
        bool judgedHere = true;
    };
    const Level levels[] = {
        {"RSS KiB", [](const Sample& s) { return s.rssKiB; }, 0.02, 8L * 1024, 1024, kJudgeResidentSet},
        {"heap KiB", [](const Sample& s) { return s.heapKiB; }, 0.02, 8L * 1024, 1024},
        // Connections and threads come and go with the faults: their plateau is a wide band.
        {"descriptors", [](const Sample& s) { return long{s.fds}; }, 0.05, 24, 1},
        {"threads", [](const Sample& s) { return long{s.threads}; }, 0.05, 12, 1},
    };
    std::fprintf(g_out, "soak: %zu devices, %d s, set up in %.1f s\n", m_slots.size(), m_options.seconds,
                 m_setUpSeconds);
    for (const Level& level : levels) {
        const Trend first = trend(samples, begin, begin + third, level.value);
        const Trend last = trend(samples, samples.size() - third, samples.size(), level.value);
        const double allowed = level.margin + level.fraction * static_cast<double>(last.peak);
        const double rise = last.slope * last.seconds;
        std::fprintf(g_out, "  %-12s", level.name);
        for (int i = 0; i <= 10 && !samples.empty(); ++i)
            std::fprintf(g_out, " %ld", level.value(samples[std::min(samples.size() - 1, samples.size() * i / 10)]));
        if (!judged) {
            std::fprintf(g_out, "\n");
            continue;
        }
        std::fprintf(g_out, "   (peak %ld, then %ld; last third %+.1f/min, allowed %.0f%s)\n", first.peak, last.peak,
                     last.slope * 60 / level.perMinute, allowed, level.judgedHere ? "" : "; not judged here");
        if (!level.judgedHere)
            continue;
        if (rise > allowed)
            g_misses.add(std::string(level.name) + " still growing",
                         "the last third rises by " + std::to_string(std::lround(rise)) + " over " +
                             std::to_string(std::lround(last.seconds)) + " s");
        else if (static_cast<double>(last.peak) > static_cast<double>(first.peak) + allowed)
            g_misses.add(std::string(level.name) + " still growing",
                         "peak " + std::to_string(first.peak) + " then " + std::to_string(last.peak));
    }
    if (!judged)
        std::fprintf(g_out, "  growth not judged: %zu s after the warm-up, %zu needed\n", samples.size() - begin,
                     kJudged);
    std::fprintf(g_out,
                 "  operations %llu, faults %llu (streams lost: %llu told, %llu came back, %llu found silent by the "
                 "host), restarts %llu\n",
                 static_cast<unsigned long long>(m_operations.load()), static_cast<unsigned long long>(m_faults.load()),
                 static_cast<unsigned long long>(m_told.load()), static_cast<unsigned long long>(m_resumed.load()),
                 static_cast<unsigned long long>(m_silent.load()), static_cast<unsigned long long>(m_restarts.load()));
    std::fprintf(g_out, "  frames %llu, lost %llu; alarms raised %llu, lost %llu\n",
                 static_cast<unsigned long long>(frames), static_cast<unsigned long long>(lost),
                 static_cast<unsigned long long>(m_alarmsRaised.load()),
                 static_cast<unsigned long long>(m_alarmsLost.load()));
    for (const auto& [kind, count] : kinds) {
        std::fprintf(g_out,
                     "  %-10s %3d devices, %9llu frames, %5llu lost; alarms %5llu, lost %llu; lost streams told %llu",
                     kind.c_str(), count.devices, static_cast<unsigned long long>(count.frames),
                     static_cast<unsigned long long>(count.lost), static_cast<unsigned long long>(count.alarms),
                     static_cast<unsigned long long>(count.alarmsLost), static_cast<unsigned long long>(count.told));
        if (count.probes > 0)
            std::fprintf(g_out, "; probes %llu, judged %llu, answered by all up throughout %llu",
                         static_cast<unsigned long long>(count.probes), static_cast<unsigned long long>(count.judged),
                         static_cast<unsigned long long>(count.answered));
        std::fprintf(g_out, "\n");
    }
    std::fprintf(g_out, "  UDP datagrams dropped for a full receive buffer: %ld\n", udpReceiveBufferErrors());
    std::fprintf(g_out, "  threads after release: %s\n", threadNames().c_str());
    const auto misses = g_misses.counts();
    for (const auto& [what, count] : misses)
        std::fprintf(g_out, "  MISS %s x%d\n", what.c_str(), count);
    std::fprintf(g_out, "soak: %s\n", misses.empty() ? "passed" : "FAILED");
    std::fflush(g_out);
    return misses.empty() ? 0 : 1;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 0; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seconds")
            options.seconds = std::max(1, std::atoi(value));
        else if (name == "--devices")
            options.devices = std::clamp(std::atoi(value), 1, 300);
        else if (name == "--host-threads")
            options.hostThreads = std::clamp(std::atoi(value), 1, 32);
        else if (name == "--seed")
            options.seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else if (name == "--slack")
            options.slack = std::clamp(std::atof(value), 1.0, 20.0);
        else if (name == "--only") {
            options.only.clear();
            std::istringstream kinds(value);
            for (std::string kind; std::getline(kinds, kind, ',');)
                if (!kind.empty())
                    options.only.push_back(kind);
            chosenMakers(options.only);  // refuses an unknown kind here, before the run
        } else
            throw std::runtime_error("unknown option " + name);
    }
    if (argc % 2 != 0)
        throw std::runtime_error(std::string("option ") + argv[argc - 1] + " needs a value");
    return options;
}

// The recorder: the run, then leaving main, which must end every thread the library started.
int child(const Options& options, int leaving) {
    raiseFileLimit();
    // Every entry point, in the order a host that takes every protocol calls them; HIKVISION's own protocol
    // before the HTTP/RTSP brands, whose "HIKVISION" would otherwise answer first.
    // One malloc arena, unless the environment chooses: with the simulators' hundreds of threads in the process,
    // glibc's per-thread arenas keep what those threads free, and the resident set would rise with it while the
    // heap in use stays level (docs/performance.md, "Where the memory goes").
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr)
        ::mallopt(M_ARENA_MAX, 1);
    setLibrarySettings();
    // The two SIP servers' tables, with digest.
    const auto server = [](const char* id, std::uint16_t port, const char* password) {
        Json::Value table;
        table["ServerIP"] = "127.0.0.1";
        table["ServerID"] = id;
        table["ServerPort"] = port;
        table["AuthType"] = "Digest";
        table["AuthPassword"] = password;
        return table;
    };
    initOnvifComponentLibrary();
    initGB28181ComponentLibrary(server(kGbServerId, kGbServerPort, kGbPassword));
    initHikvisionComponentLibrary();
    Json::Value kzpl = server(kKzplServerId, kKzplServerPort, kKzplPassword);
    initKZPLComponentLibrary(&kzpl);
    initHttpRtspComponentLibrary();
    initPSIAComponentLibrary();
    initDeviceDiscoveryComponentLibrary();
    Watchdog watchdog(std::chrono::seconds(static_cast<int>(60 * options.slack)));
    g_watchdog = &watchdog;
    int result = 1;
    {
        Run run(options);
        result = run.go();
    }
    g_watchdog = nullptr;
    if (::write(leaving, "x", 1) != 1)
        result = 1;
    return result;
}

}  // namespace

int soak(int argc, char** argv) {
    const auto usage = [](std::FILE* to) {
        std::fprintf(to,
                     "usage: xenolink-bench soak [--seconds S] [--devices N] [--host-threads N] [--seed N] "
                     "[--slack F] [--only KIND,KIND]\n  kinds: %s\n",
                     kindNames().c_str());
    };
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak: %s\n", e.what());
        usage(stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 2;
    std::fflush(g_out);
    const pid_t pid = ::fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        ::close(pipeFds[0]);
        // The library logs to standard output; the report goes to a copy of it kept aside first.
        const int out = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0)
            std::_Exit(2);
        ::close(null);
        g_out = ::fdopen(out, "w");
        std::exit(child(options, pipeFds[1]));
    }
    ::close(pipeFds[1]);
    // The child has until the end of the run and its set-up; after it says it leaves main, a short time more.
    const auto limit = std::chrono::seconds(static_cast<int>((options.seconds + 300) * options.slack));
    const auto start = Clock::now();
    std::optional<Clock::time_point> left;
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // A recorder that leaves main and ends within one turn of this loop has its byte still in the pipe.
            pollfd p{pipeFds[0], POLLIN, 0};
            char c;
            if (!left && ::poll(&p, 1, 0) > 0 && ::read(pipeFds[0], &c, 1) == 1)
                left = Clock::now();
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (!left && ::poll(&p, 1, 200) > 0) {
            char c;
            if (::read(pipeFds[0], &c, 1) == 1)
                left = Clock::now();
        } else {
            std::this_thread::sleep_for(100ms);
        }
        const bool late = left ? Clock::now() - *left > std::chrono::seconds(static_cast<int>(30 * options.slack))
                               : Clock::now() - start > limit;
        if (late) {
            std::fprintf(stderr, "soak: MISS %s\n",
                         left ? "the process did not end after leaving main" : "the run did not end in time");
            ::kill(pid, SIGABRT);
            ::waitpid(pid, &status, 0);
            return 1;
        }
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "soak: MISS the recorder died of signal %d\n", WTERMSIG(status));
        return 1;
    }
    if (!left) {
        std::fprintf(stderr, "soak: MISS the recorder ended before leaving main\n");
        return 1;
    }
    std::fprintf(g_out, "soak: left main and ended in %.1f s\n", since(*left));
    return WEXITSTATUS(status);
}

}  // namespace bench
