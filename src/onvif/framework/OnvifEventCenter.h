// The one receiver of the Notify messages that ONVIF cameras post to this host (the event server's path
// "/onvif_notify_server" on port 8686) once an event manager has subscribed them. It keeps the cameras that
// are attached with their event procedures, one alarm entry per event source that a camera reported, and turns
// notifications into start and stop edges for every procedure attached for that camera: at once for makers
// whose cameras notify each change, else through an alarm trigger with a hold time, on a 600 ms timer.
//
//     RPC::Onvif::COnvifEventCenter::instance()->attachDevice({"192.168.1.64", "AXIS", "P1346"}, proc);
//     ...
//     RPC::Onvif::COnvifEventCenter::instance()->detachDevice({"192.168.1.64", "AXIS", "P1346"}, proc);
//
// Cameras are told apart by the address their posts come from, and by nothing else.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "onvif/framework/EventChannels.h"
#include "onvif/framework/EventDeviceInfo.h"
#include "xenolink/IEventManager.h"
#include "xenolink/Timer.h"

namespace RPC::Onvif {

class COnvifEventCenter {
public:
    using Action = Quelto::Manager::IEventManager::Action;
    using EventProc = Quelto::Manager::IEventManager::EventProc;

    // Created on first use, with the route registered and the timer running; it lives as long as the process.
    static COnvifEventCenter* instance();

    // From now on the notifications of info.address reach `proc`, beside the procedures attached for that camera
    // before; maker, model and the channels of the camera's video sources replace those given earlier. 0; -1 for
    // a procedure that calls nothing, or when the camera has no room for another.
    int attachDevice(const EventDeviceInfo& info, const EventProc& proc, VideoSourceChannels channels = {});
    // Takes `proc` off every source of the camera that matches `info` (all of them, when `info` names no topic
    // or item, as the event manager's record does). `proc` then gets one last stop edge for each of them, after
    // any edge on its way to it; other procedures keep theirs. Called from outside `proc`, it returns once a
    // running call of `proc` has ended. Always 0.
    int detachDevice(const EventDeviceInfo& info, const EventProc& proc);

    // The camera's subscription is gone while procedures stay attached (a renewal failed): an alarm that it
    // reported as a state, which only a report through that subscription could end, ends at the next tick.
    void subscriptionEnded(std::string_view address);

    // One Notify that `sender` posted; the event server's route hands it on. Anything from an address that is
    // not attached, and anything that is no Notify, is ignored.
    void onNotify(std::string_view body, const std::string& sender);

    // What every post is answered with, dated now.
    static std::string reply();

    COnvifEventCenter(const COnvifEventCenter&) = delete;
    COnvifEventCenter& operator=(const COnvifEventCenter&) = delete;

private:
    class AlarmEntry;
    struct DeviceEntry {
        std::string maker;
        std::string model;
        VideoSourceChannels channels;  // the index of each alarm
        std::vector<EventProc> procs;
    };
    struct Edge {
        std::shared_ptr<AlarmEntry> entry;
        Action action;
    };

    COnvifEventCenter();
    ~COnvifEventCenter() = delete;

    void onTimer(unsigned long);
    // Takes the edges that the entry made under the lock.
    static void collect(const std::shared_ptr<AlarmEntry>& entry, std::vector<Edge>& edges);
    // Hands edges to the host, outside the lock.
    static void deliver(const std::vector<Edge>& edges);

    std::mutex m_mutex;  // guards both containers; never held while a host procedure runs
    std::map<std::string, DeviceEntry, std::less<>> m_devices;
    std::vector<std::shared_ptr<AlarmEntry>> m_alarms;  // in order of first appearance
    Quelto::Bascor::CTimer m_timer{"TrigerTimer"};
};

}  // namespace RPC::Onvif
