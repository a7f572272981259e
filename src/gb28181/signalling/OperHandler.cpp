#include "gb28181/signalling/OperHandler.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/Log.h"
#include "base/XmlNode.h"
#include "gb28181/signalling/DeviceCfgHandler.h"
#include "gb28181/signalling/DeviceCtrMsgHandler.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/MediaStreamHandler.h"
#include "gb28181/signalling/Operations.h"
#include "gb28181/signalling/RecordSearchHandler.h"
#include "gb28181/signalling/RecordStreamHandler.h"

namespace RPC::GB28181 {

// The handler objects that serve the operations, one of each.
struct OperationHandlers {
    std::tuple<CLiveStreamHandler, CTalkStreamHandler, CBroadcastStreamHandler, CRecordStreamHandler,
               CRecordSearchHandler, CDeviceCtrMsgHandler, CDeviceCfgHandler>
        objects;
};

namespace {

template <typename Member>
struct MemberClass;
template <typename Class, typename Argument>
struct MemberClass<int (Class::*)(Argument)> {
    using Type = Class;
};

// One operation: its name, and the member of a handler object that takes its record.
struct OperationRoute {
    std::string_view name;
    int (*serve)(OperationHandlers& handlers, const void* request);
};

// The route of `operation` to `Serve`, a member of one of the handler objects that takes the operation's
// record (or a record it derives from).
template <auto Serve, typename Record>
constexpr OperationRoute route(Operation<Record> operation) {
    using Handler = typename MemberClass<decltype(Serve)>::Type;
    static_assert(std::is_invocable_r_v<int, decltype(Serve), Handler&, const Record&>,
                  "the member does not take the operation's record");
    return {operation.name, [](OperationHandlers& handlers, const void* request) {
                return (std::get<Handler>(handlers.objects).*Serve)(*static_cast<const Record*>(request));
            }};
}

// The operation table; the name is matched exactly, case included.
constexpr OperationRoute kOperations[] = {
    route<&CLiveStreamHandler::sendInviteMessage>(Op::startLiveStream),
    route<&CLiveStreamHandler::sendByeMessage>(Op::stopLiveStream),
    route<&CTalkStreamHandler::startTalkStreamHandler>(Op::startTalkStream),
    route<&CTalkStreamHandler::stopTalkStreamHandler>(Op::stopTalkStream),
    route<&CBroadcastStreamHandler::startBroadcastStreamHandler>(Op::startBroadcastStream),
    route<&CBroadcastStreamHandler::stopBroadcastStreamHandler>(Op::stopBroadcastStream),
    route<&CRecordStreamHandler::recordStreamHandler>(Op::startRecReplay),
    route<&CRecordStreamHandler::stopRecordStreamHandler>(Op::stopRecReplay),
    route<&CRecordStreamHandler::recControlHandler>(Op::recReplayControl),
    route<&CRecordStreamHandler::recordStreamHandler>(Op::startRecDown),
    route<&CRecordStreamHandler::stopRecordStreamHandler>(Op::stopRecDown),
    route<&CDeviceCtrMsgHandler::rebootHandler>(Op::deviceReboot),
    route<&CDeviceCtrMsgHandler::ptzControlHandler>(Op::ptzControl),
    route<&CDeviceCtrMsgHandler::controlDeviceHandler>(Op::deviceControl),
    route<&CDeviceCfgHandler::manulRecHandler>(Op::startManulRec),
    route<&CDeviceCfgHandler::manulRecHandler>(Op::stopManulRec),
    route<&CDeviceCfgHandler::devGuardHandler>(Op::deviceGuard),
    route<&CDeviceCfgHandler::devGuardHandler>(Op::deviceUnguard),
    route<&CDeviceCfgHandler::alarmResetHandler>(Op::devicAlarmReset),
    route<&CDeviceCfgHandler::queryCatalogHandler>(Op::deviceCatalog),
    route<&CDeviceCfgHandler::queryDevStaHandler>(Op::deviceStatus),
    route<&CDeviceCfgHandler::queryDeviceInfoHandler>(Op::deviceInfo),
    route<&CRecordSearchHandler::queryRecInfoHandler>(Op::recInfoSearch),
};

int leadingInt(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

}  // namespace

const char* alarmCode(int method) {
    switch (method) {
        case 1:
            return "Tel";
        case 2:
            return "AlarmLocal";
        case 3:
            return "MMS";
        case 4:
            return "GPS";
        case 5:
        case 7:
            return "VideoMotion";
        case 6:
            return "Broken";
        default:
            return "Other";
    }
}

COperHandler* COperHandler::instance() {
    static COperHandler* handler = new COperHandler();  // lives until the process ends
    return handler;
}

COperHandler::COperHandler() : m_handlers(std::make_unique<OperationHandlers>()) {}

COperHandler::~COperHandler() = default;

int COperHandler::handlerOperation(void* request, const std::string& operation) {
    if (request == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    const OperationRoute* found = std::ranges::find(kOperations, std::string_view(operation), &OperationRoute::name);
    if (found == std::end(kOperations)) {
        XL_LOG(kLogError, "command err!\n");
        return -1;
    }
    const int result = found->serve(*m_handlers, request);
    if (result == -1)
        XL_LOG(kLogError, "Device operation error!\n");
    return result;
}

int COperHandler::setEventManger(Quelto::Manager::IEventManager* manager, const std::string& deviceId) {
    if (manager == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    std::lock_guard lock(m_eventLock);
    m_replacedManagers.erase({deviceId, manager});
    EventEntry& entry = m_eventManagers[deviceId];
    if (entry.manager != nullptr && entry.manager != manager) {
        // The manager replaced keeps its gate, so that its removal waits for what is still told to it alone.
        m_replacedManagers[{deviceId, entry.manager}] =
            std::exchange(entry.gate, std::make_shared<Quelto::Bascor::CDeliveryGate>());
    }
    entry.manager = manager;
    return 0;
}

std::shared_ptr<Quelto::Bascor::CDeliveryGate> COperHandler::removeEventManger(
    const std::string& deviceId, Quelto::Manager::IEventManager* manager) {
    std::shared_ptr<Quelto::Bascor::CDeliveryGate> gate;
    {
        std::lock_guard lock(m_eventLock);
        if (auto found = m_eventManagers.find(deviceId);
            found != m_eventManagers.end() && found->second.manager == manager) {
            gate = std::move(found->second.gate);
            m_eventManagers.erase(found);
        } else if (auto replaced = m_replacedManagers.find({deviceId, manager}); replaced != m_replacedManagers.end()) {
            gate = std::move(replaced->second);
            m_replacedManagers.erase(replaced);
        } else {
            return nullptr;
        }
    }
    // From a host's thread this waits for the alarm worker telling this manager. A manager that removes itself
    // from inside its own notification does not wait for it, nor does any removal wait for what is told to
    // another manager, nor one from inside any callback (CUnwaitedCloses): two devices' callbacks on two
    // workers may each be letting go of the other device.
    gate->close();
    return gate;
}

int COperHandler::onHandlerOutCallInfo(const std::string& body, const MessageSender& sender) {
    CXmlDocumentRef document;
    if (document.parse(body.c_str()) != 0 || document.getRoot() == nullptr)
        return -1;
    CXmlNode* root = document.getRoot();
    CXmlNode* cmdType = root->getChild("CmdType");
    if (cmdType == nullptr)
        return -1;
    if (cmdType->getTextString() != "Alarm")
        return 0;
    CXmlNode* method = root->getChild("AlarmMethod");
    if (method == nullptr)
        return -1;
    CXmlNode* id = root->getChild("DeviceID");
    if (id == nullptr)
        return -1;
    const int alarmMethod = leadingInt(method->getTextString());
    const std::string alarmId = id->getTextString();
    // Only a device registered from the datagram's address speaks here; of those, the one the From names.
    DevicePtr device = CDeviceManage::instance()->getDeviceFrom(sender.deviceIp, sender.deviceId);
    if (!device) {
        XL_LOG(kLogWarning, "Get device failed table=%s\n",
               ("{\"serverAddress\": \"" + sender.deviceIp + "\", \"targetID\": \"" +
                RPC::peerExcerpt(sender.deviceId) + "\"}\n")
                   .c_str());
        return -1;
    }
    int index = 0;
    if (alarmMethod == 5 || alarmMethod == 7)
        index = device->getChannleIndex(alarmId);
    else if (alarmMethod == 2)
        index = device->getAlarmIndex(alarmId);
    const std::string deviceId = device->getDeviceID();
    const std::string code = alarmCode(alarmMethod);
    m_alarms.post(deviceId, [this, deviceId, code, index] { notify(deviceId, code, index); });
    return 0;
}

void COperHandler::notify(const std::string& deviceId, const std::string& code, int index) {
    Quelto::Manager::IEventManager* manager = nullptr;
    std::shared_ptr<Quelto::Bascor::CDeliveryGate> gate;
    {
        std::lock_guard lock(m_eventLock);
        auto found = m_eventManagers.find(deviceId);
        if (found == m_eventManagers.end()) {
            XL_LOG(kLogWarning, "<CMessageHandler::onSipOutcallReq> Command error strIP=%s, channel= %d\n",
                   deviceId.c_str(), index);
            return;
        }
        manager = found->second.manager;
        gate = found->second.gate;
    }
    // A manager removed meanwhile is not called.
    if (const Quelto::Bascor::CDeliveryGate::Pass pass = gate->enter())
        manager->notify(code, index, Quelto::Manager::IEventManager::kActionStart, nullptr, nullptr);
}

}  // namespace RPC::GB28181
