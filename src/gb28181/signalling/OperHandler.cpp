#include "gb28181/signalling/OperHandler.h"

#include <cstdlib>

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

namespace {

using Slot = COperHandler::Slot;

constexpr std::pair<std::string_view, Slot> kOperations[] = {
    {Op::startLiveStream.name, Slot::live},           {Op::stopLiveStream.name, Slot::live},
    {Op::startTalkStream.name, Slot::talk},           {Op::stopTalkStream.name, Slot::talk},
    {Op::startBroadcastStream.name, Slot::broadcast}, {Op::stopBroadcastStream.name, Slot::broadcast},
    {Op::startRecReplay.name, Slot::recordStream},    {Op::stopRecReplay.name, Slot::recordStream},
    {Op::recReplayControl.name, Slot::recordStream},  {Op::startRecDown.name, Slot::recordStream},
    {Op::stopRecDown.name, Slot::recordStream},       {Op::deviceReboot.name, Slot::deviceControl},
    {Op::ptzControl.name, Slot::deviceControl},       {Op::deviceControl.name, Slot::deviceControl},
    {Op::startManulRec.name, Slot::deviceConfig},     {Op::stopManulRec.name, Slot::deviceConfig},
    {Op::deviceGuard.name, Slot::deviceConfig},       {Op::deviceUnguard.name, Slot::deviceConfig},
    {Op::devicAlarmReset.name, Slot::deviceConfig},   {Op::deviceCatalog.name, Slot::deviceConfig},
    {Op::deviceStatus.name, Slot::deviceConfig},      {Op::deviceInfo.name, Slot::deviceConfig},
    {Op::recInfoSearch.name, Slot::recordSearch},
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

COperHandler::COperHandler() {
    installHandler(Slot::live, std::make_unique<CLiveStreamHandler>());
    installHandler(Slot::talk, std::make_unique<CTalkStreamHandler>());
    installHandler(Slot::broadcast, std::make_unique<CBroadcastStreamHandler>());
    installHandler(Slot::recordStream, std::make_unique<CRecordStreamHandler>());
    installHandler(Slot::recordSearch, std::make_unique<CRecordSearchHandler>());
    installHandler(Slot::deviceControl, std::make_unique<CDeviceCtrMsgHandler>());
    installHandler(Slot::deviceConfig, std::make_unique<CDeviceCfgHandler>());
    for (const auto& [name, slot] : kOperations)
        m_operations.emplace(std::string(name), slot);
}

void COperHandler::installHandler(Slot slot, std::unique_ptr<CIOBject> handler) {
    m_handlers[static_cast<int>(slot)] = std::move(handler);
}

int COperHandler::handlerOperation(void* request, const std::string& operation) {
    if (request == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    auto found = m_operations.find(operation);
    if (found == m_operations.end()) {
        XL_LOG(kLogError, "command err!\n");
        return -1;
    }
    CIOBject* handler = m_handlers[static_cast<int>(found->second)].get();
    if (handler == nullptr)
        return -1;
    int result = handler->handler(request, operation);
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
    m_eventManagers[deviceId].manager = manager;
    return 0;
}

int COperHandler::removeEventManger(const std::string& deviceId, Quelto::Manager::IEventManager* manager) {
    std::unique_lock lock(m_eventLock);
    auto found = m_eventManagers.find(deviceId);
    if (found == m_eventManagers.end() || found->second.manager != manager)
        return 0;
    found->second.manager = nullptr;
    // A manager that removes itself from inside its own notification does not wait for it.
    m_eventIdle.wait(lock, [&] {
        auto entry = m_eventManagers.find(deviceId);
        return entry == m_eventManagers.end() || entry->second.busy == 0 ||
               entry->second.notifying == std::this_thread::get_id();
    });
    found = m_eventManagers.find(deviceId);
    if (found != m_eventManagers.end() && found->second.manager == nullptr && found->second.busy == 0)
        m_eventManagers.erase(found);
    return 0;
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
    {
        std::lock_guard lock(m_eventLock);
        auto found = m_eventManagers.find(deviceId);
        if (found == m_eventManagers.end() || found->second.manager == nullptr) {
            XL_LOG(kLogWarning, "<CMessageHandler::onSipOutcallReq> Command error strIP=%s, channel= %d\n",
                   deviceId.c_str(), index);
            return;
        }
        manager = found->second.manager;
        ++found->second.busy;
        found->second.notifying = std::this_thread::get_id();
    }
    manager->notify(code, index, Quelto::Manager::IEventManager::kActionStart, nullptr, nullptr);
    {
        std::lock_guard lock(m_eventLock);
        auto found = m_eventManagers.find(deviceId);
        if (found != m_eventManagers.end()) {
            --found->second.busy;
            found->second.notifying = {};
            if (found->second.busy == 0 && found->second.manager == nullptr)
                m_eventManagers.erase(found);
        }
    }
    m_eventIdle.notify_all();
}

}  // namespace RPC::GB28181
