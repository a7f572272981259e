// The alarms and events of one device, delivered to the host's event procedures.
#pragma once

#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Function.h"

namespace Quelto::Manager {

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false. The client owns the manager; destroy does nothing.
class XL_PLATFORM_API IEventManager : public Component::IUnknown {
public:
    // Whether an event begins or ends.
    enum Action : int {
        kActionStart = 0,
        kActionStop = 1,
    };

    // One event that a device can report.
    struct XL_PLATFORM_API Info {
        std::string code;
        int index = 0;
    };

    // Told each event: its code (one of the host's alarm names "VideoMotion", "VideoLoss", "VideoBlind",
    // "AlarmLocal", "StorageLowSpace", "StorageFailure", or a protocol's own code such as GB28181's "GPS"), the
    // index of the channel or alarm input counted from 0, the action, and data and extra data, either of which
    // may be null. Procedures run on the library's threads and should return promptly.
    using EventProc = Bascor::TFunction5<void, std::string, int, Action, const Json::Value*, const Json::Value*>;
    // Visits one event; answering false ends the walk.
    using EventVisitor = Bascor::TFunction1<bool, Info&>;

    // Hands out event managers. A factory registers under iid() for a protocol's or brand's class ID.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "EventManager" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IEventManager::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // The event manager of the calling user's device; null without such a device.
        virtual IEventManager* instance() = 0;

    private:
        std::string m_classID;
    };

    // "EventManager", the name that event-manager factories register under.
    static const char* iid() { return "EventManager"; }

    ~IEventManager() override;

    // Attaches a procedure at a slot position (0 the first free slot from the front).
    virtual bool attach(const EventProc& proc, int position);
    // Attaches a procedure. The first one opens the device's alarm source: a subscription, a poll, an alarm
    // connection or a registration for the alarms that the device pushes. False when the source cannot be
    // opened, and nothing stays attached then. Alarms are only taken on a device's main login session.
    virtual bool attach(const EventProc& proc);
    // Detaches a procedure; the last one closes the alarm source. With `wait`, a call of the procedure that is
    // running on another thread ends before detach returns.
    virtual bool detach(const EventProc& proc, bool wait);
    // Checks a time schedule.
    virtual bool checkTimeSection(const Json::Value& section);
    // Reports an event to the attached procedures, as a protocol's signalling does for the alarms that its
    // devices send.
    virtual bool notify(const std::string& code, int index, Action action, const Json::Value* data,
                        const Json::Value* extra);
    // Latches an event for a procedure.
    virtual bool latchEvent(const EventProc& proc, const std::string& code, int index, int);
    // Walks the device's events.
    virtual bool enumEvents(const EventVisitor& visitor, const EventProc& proc);
    // Allocates an event identifier.
    virtual bool allocateEventID(unsigned long& id);
    // The indexes at which events of `code` occur.
    virtual bool getEventIndexes(const std::string& code, Json::Value& indexes);
};

}  // namespace Quelto::Manager
