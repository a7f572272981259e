#include "onvif/framework/OnvifEventCenter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "base/AlarmTriger.h"
#include "base/EventServer.h"
#include "base/Log.h"
#include "onvif/framework/EventTopics.h"
#include "onvif/services/OnvifNamespaces.h"
#include "soap/SOAPMessage.h"

namespace RPC::Onvif {

namespace {

using Quelto::SOAPFramework::CSOAPMessage;
using EventSignal = CAlarmTriger::EventSignal;

constexpr const char* kRoutePath = "/onvif_notify_server";
constexpr uint32_t kTimerPeriodMs = 600;
constexpr uint32_t kTimerReportMs = 60000;
// How long an alarm lasts after the last notification that reported it, for cameras that repeat their
// notifications while a condition lasts and never say that it ended.
constexpr uint64_t kHoldMs = 2000;
// The room for procedures on one camera, as on every event signal.
constexpr int kMaxProcs = 32;
// A camera reports a few dozen sources; one that invents new ones without end is not followed further.
constexpr size_t kMaxSourcesPerCamera = 1024;

// What a signal carries where the camera sent no data.
const Json::Value* noData() { return &Json::Value::nullSingleton(); }

// What one NotificationMessage says; an absent item stays empty, so that it cannot be taken from the message
// before it.
struct NotifyMessage {
    std::string topic;
    std::string sourceName;
    std::string sourceValue;
    std::string dataName;
    std::string dataValue;
    std::string propertyOperation;             // "Initialized", "Changed" or "Deleted" for a property's state
    VideoSourceChannels::Items sourceItems{};  // every Source item, for the channel
};

// A property event (ONVIF Core, 9.2.2) states the condition when it changes: an active state lasts until the
// camera reports it inactive, however long that is.
bool reportsAState(const NotifyMessage& message) {
    return message.propertyOperation == "Changed" || message.propertyOperation == "Initialized";
}

std::vector<NotifyMessage> parseNotify(std::string_view body) {
    std::vector<NotifyMessage> messages;
    const std::string text(body);
    CSOAPMessage message(text.c_str());
    if (message.setNamespaces(namespaces(NamespaceSet::events)) != 0)
        return messages;
    const int count = message.getCount("/Envelope/Body/Notify/NotificationMessage");
    auto read = [&message](const char* path, int index, int item = -1) {
        const char* value = message.getString(path, index, item);
        return std::string(value != nullptr ? value : "");
    };
    for (int i = 0; i < count; ++i) {
        // Only the first Source and the first Data item of a message are read.
        messages.push_back({
            read("/Envelope/Body/Notify/NotificationMessage[%d]/Topic", i),
            read("/Envelope/Body/Notify/NotificationMessage[%d]/Message/Message/Source/SimpleItem/@Name", i),
            read("/Envelope/Body/Notify/NotificationMessage[%d]/Message/Message/Source/SimpleItem/@Value", i),
            read("/Envelope/Body/Notify/NotificationMessage[%d]/Message/Message/Data/SimpleItem/@Name", i),
            read("/Envelope/Body/Notify/NotificationMessage[%d]/Message/Message/Data/SimpleItem/@Value", i),
            read("/Envelope/Body/Notify/NotificationMessage[%d]/Message/Message/@PropertyOperation", i),
        });
        // An absolute path to count is taken as it stands, not as a format.
        const std::string source =
            "/Envelope/Body/Notify/NotificationMessage[" + std::to_string(i) + "]/Message/Message/Source/SimpleItem";
        const int items = message.getCount(source.c_str());
        for (int k = 0; k < items; ++k)
            messages.back().sourceItems.emplace_back(
                read("/Envelope/Body/Notify/NotificationMessage[%d]/Message/Message/Source/SimpleItem[%d]/@Name", i, k),
                read("/Envelope/Body/Notify/NotificationMessage[%d]/Message/Message/Source/SimpleItem[%d]/@Value", i,
                     k));
    }
    return messages;
}

void notifyRoute(CHttpParser* request, std::string& reply, unsigned int, Quelto::Tramnet::CSockAddrIPv4* peer) {
    if (request == nullptr || peer == nullptr)
        return;
    const char* body = request->getContent();
    COnvifEventCenter::instance()->onNotify(body != nullptr ? body : "", peer->GetIpStr());
    reply = COnvifEventCenter::reply();
}

}  // namespace

// One event source of one camera: its record, the procedures that get its edges, and the trigger that holds
// its alarm. The listener's lock guards everything but the signal, which is emitted on outside that lock.
class COnvifEventCenter::AlarmEntry {
public:
    explicit AlarmEntry(const EventDeviceInfo& info)
        : m_info(info), m_direct(isDirectEdgeMaker(info.maker, info.model)) {
        m_triggerEdges.attach(EventSignal::Proc(&AlarmEntry::onTriggerEdge, this));
        m_trigger.setAlarm(&m_triggerEdges, m_info.alarmName);
    }
    AlarmEntry(const AlarmEntry&) = delete;
    AlarmEntry& operator=(const AlarmEntry&) = delete;

    const EventDeviceInfo& info() const { return m_info; }
    bool empty() const { return m_procs.empty(); }

    void attachProc(const EventProc& proc) {
        if (std::find(m_procs.begin(), m_procs.end(), proc) != m_procs.end())
            return;
        if (m_signal.attach(proc) > 0)
            m_procs.push_back(proc);
    }
    // True when `proc` was attached here. It is detached from the signal by finish, outside the lock.
    bool removeProc(const EventProc& proc) {
        const auto found = std::find(m_procs.begin(), m_procs.end(), proc);
        if (found == m_procs.end())
            return false;
        m_procs.erase(found);
        return true;
    }

    // `state`: the camera reported the state itself, not one more sign that the condition lasts.
    void update(bool active, bool state) {
        if (m_direct) {
            m_due.push_back(active ? Action::kActionStart : Action::kActionStop);
            return;
        }
        m_heldAsState = active && state;
        if (active)
            m_trigger.triger(state ? CAlarmTriger::kUntilReleased : kHoldMs, "");
        else
            m_trigger.release();
    }
    // The subscription that reported the state is gone, and with it the report of its end.
    void endState() {
        if (std::exchange(m_heldAsState, false))
            m_trigger.release();
    }
    void onTimer() { m_trigger.onTimer(); }
    // Silences the trigger for good; the procedures got their last edges from finish.
    void retire() {
        m_trigger.stop();
        m_due.clear();
    }
    std::vector<Action> takeDue() {
        if (!m_due.empty())
            m_on = m_due.back() == Action::kActionStart;
        return std::exchange(m_due, {});
    }
    // Whether the last edge handed out started the alarm, so that it still waits for its stop edge.
    bool on() const { return m_on; }

    void emit(Action action) { m_signal(m_info.alarmName, index(), action, noData(), noData()); }
    // The end for one procedure: no further edge of this source reaches it, then a last stop edge when its
    // alarm is on.
    void finish(const EventProc& proc, bool on) {
        m_signal.detach(proc, true);
        if (on)
            proc(m_info.alarmName, index(), Action::kActionStop, noData(), noData());
    }

private:
    int index() const { return m_info.channel.value_or(0); }
    // The signature is the one EventSignal::Proc binds.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    void onTriggerEdge(std::string, int, Action action, const Json::Value*, const Json::Value*) {
        m_due.push_back(action);
    }

    const EventDeviceInfo m_info;
    const bool m_direct;
    std::vector<EventProc> m_procs;
    EventSignal m_signal{kMaxProcs};
    // The trigger runs under the listener's lock and emits here; its edges wait in m_due for the lock to go.
    std::vector<Action> m_due;
    bool m_on = false;
    bool m_heldAsState = false;  // the alarm holds until the camera reports it over
    EventSignal m_triggerEdges{1};
    CAlarmTriger m_trigger;
};

COnvifEventCenter* COnvifEventCenter::instance() {
    static COnvifEventCenter* const center = new COnvifEventCenter;
    // The listener stays, since the event server may still hand it a post, but its timer ends at unload,
    // before the procedures' owners go.
    struct StopAtUnload {
        ~StopAtUnload() { center->m_timer.stopAndWait(); }
    };
    static StopAtUnload stopAtUnload;
    return center;
}

COnvifEventCenter::COnvifEventCenter() {
    CEventServer::instance()->getDispatcher()->addListener(EventServerRoute(kRoutePath, &notifyRoute, "Onvif"));
    m_timer.start(Quelto::Bascor::CTimer::Procedure(&COnvifEventCenter::onTimer, this), 0, kTimerPeriodMs, 0,
                  kTimerReportMs);
}

int COnvifEventCenter::attachDevice(const EventDeviceInfo& info, const EventProc& proc, VideoSourceChannels channels) {
    if (!Quelto::Bascor::isCallableKind(proc.kind()))
        return -1;
    std::lock_guard lock(m_mutex);
    DeviceEntry& device = m_devices[info.address];
    if (std::find(device.procs.begin(), device.procs.end(), proc) == device.procs.end()) {
        if (device.procs.size() >= static_cast<size_t>(kMaxProcs)) {
            XL_LOG(kLogError, "no room for another event procedure of %s\n", info.address.c_str());
            return -1;
        }
        device.procs.push_back(proc);
    }
    device.maker = info.maker;
    device.model = info.model;
    device.channels = std::move(channels);
    for (const auto& entry : m_alarms) {
        if (entry->info().address == info.address)
            entry->attachProc(proc);
    }
    return 0;
}

int COnvifEventCenter::detachDevice(const EventDeviceInfo& info, const EventProc& proc) {
    std::vector<std::pair<std::shared_ptr<AlarmEntry>, bool>> finished;  // with whether its alarm is on
    {
        std::lock_guard lock(m_mutex);
        for (auto entry = m_alarms.begin(); entry != m_alarms.end();) {
            if (!(*entry)->info().matches(info) || !(*entry)->removeProc(proc)) {
                ++entry;
                continue;
            }
            finished.emplace_back(*entry, (*entry)->on());
            if ((*entry)->empty()) {
                (*entry)->retire();
                entry = m_alarms.erase(entry);
            } else {
                ++entry;
            }
        }
        if (const auto device = m_devices.find(info.address); device != m_devices.end()) {
            auto& procs = device->second.procs;
            procs.erase(std::remove(procs.begin(), procs.end(), proc), procs.end());
            if (procs.empty())
                m_devices.erase(device);
        }
    }
    for (const auto& [entry, on] : finished)
        entry->finish(proc, on);
    return 0;
}

void COnvifEventCenter::subscriptionEnded(std::string_view address) {
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_alarms)
        if (entry->info().address == address)
            entry->endState();
}

void COnvifEventCenter::onNotify(std::string_view body, const std::string& sender) {
    {
        std::lock_guard lock(m_mutex);
        if (m_devices.find(sender) == m_devices.end())
            return;
    }
    const std::vector<NotifyMessage> messages = parseNotify(body);
    std::vector<Edge> edges;
    {
        std::lock_guard lock(m_mutex);
        const auto device = m_devices.find(sender);
        if (device == m_devices.end())
            return;
        for (const NotifyMessage& message : messages) {
            EventDeviceInfo record(sender, device->second.maker, device->second.model);
            record.topic = message.topic;
            record.sourceItemName = message.sourceName;
            record.sourceItemValue = message.sourceValue;
            record.dataItemName = message.dataName;
            record.dataItemValue = message.dataValue;
            record.channel = device->second.channels.channelOf(message.sourceItems);

            auto entry = std::find_if(m_alarms.begin(), m_alarms.end(),
                                      [&](const auto& candidate) { return candidate->info().matches(record); });
            if (entry == m_alarms.end()) {
                const auto sources = std::count_if(m_alarms.begin(), m_alarms.end(),
                                                   [&](const auto& e) { return e->info().address == sender; });
                if (static_cast<size_t>(sources) >= kMaxSourcesPerCamera) {
                    XL_LOG(kLogWarning, "%s reports too many event sources, topic %s ignored\n", sender.c_str(),
                           RPC::peerExcerpt(record.topic).c_str());
                    continue;
                }
                if (mapTopicToAlarm(record).empty())
                    record.alarmName = "VideoMotion";
                auto created = std::make_shared<AlarmEntry>(record);
                for (const EventProc& proc : device->second.procs)
                    created->attachProc(proc);
                entry = m_alarms.insert(m_alarms.end(), std::move(created));
            }
            // A camera whose values say nothing keeps the hold, whatever kind of event it sends.
            (*entry)->update(isActiveState(record), reportsAState(message) && !notifiesOnlyWhileActive(record.maker));
            collect(*entry, edges);
        }
    }
    deliver(edges);
}

void COnvifEventCenter::onTimer(unsigned long) {
    std::vector<Edge> edges;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_alarms) {
            entry->onTimer();
            collect(entry, edges);
        }
    }
    deliver(edges);
}

void COnvifEventCenter::collect(const std::shared_ptr<AlarmEntry>& entry, std::vector<Edge>& edges) {
    for (const Action action : entry->takeDue())
        edges.push_back({entry, action});
}

void COnvifEventCenter::deliver(const std::vector<Edge>& edges) {
    for (const Edge& edge : edges)
        edge.entry->emit(edge.action);
}

std::string COnvifEventCenter::reply() {
    using namespace std::chrono;
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02u %02d:%02d:%02d %d", kWeekdays[weekday(day).c_encoding()],
                  kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(date.year()));
    // No blank after "Date:", as cameras have always been answered.
    return std::string("HTTP/1.1 200 OK\r\nServer: Quelto-EventServer\r\nCONTENT-LENGTH: 0\r\nDate:") + text +
           "\r\nConnection: close\r\n\r\n";
}

}  // namespace RPC::Onvif
