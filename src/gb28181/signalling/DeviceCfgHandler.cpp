#include "gb28181/signalling/DeviceCfgHandler.h"

#include <json/writer.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "base/Log.h"
#include "base/XmlNode.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/DeviceQueries.h"
#include "gb28181/signalling/MessageHandler.h"
#include "gb28181/signalling/OperationSupport.h"

namespace RPC::GB28181 {

namespace {

// Every reset asks for the same method.
constexpr int kAlarmResetMethod = 2;
constexpr size_t kDeviceTimeLength = 31;

std::string childText(const CXmlNode& node, const char* name) {
    CXmlNode* child = node.getChild(name);
    return child ? child->getTextString() : std::string();
}

void readText(const CXmlNode& node, const char* name, std::string& field) {
    if (CXmlNode* child = node.getChild(name))
        field = child->getTextString();
}

void readInt(const CXmlNode& node, const char* name, int& field) {
    if (CXmlNode* child = node.getChild(name))
        field = child->getTextInt();
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// How many items a DeviceList holds: its Num, or, where a device leaves Num out, its Item children.
unsigned itemCount(const CXmlNode& list) {
    if (list.getAttribute("Num") != nullptr)
        return list.getAttributeUInt("Num");
    unsigned count = 0;
    while (list.getChild("Item", static_cast<int>(count)) != nullptr)
        ++count;
    return count;
}

// The body is UTF-8 by now, whatever encoding it came in (`gb2312`: it came in GB2312 or its kin).
CatalogItem buildCatalogItem(const CXmlNode& item, bool gb2312) {
    CatalogItem entry;
    readText(item, "DeviceID", entry.deviceId);
    if (gb2312 && item.getChild("Name"))
        XL_LOG(kLogDebug, "get device catalog name gb2312, need to be transert\n");
    readText(item, "Name", entry.name);
    readText(item, "Manufacturer", entry.manufacturer);
    readText(item, "Model", entry.model);
    readText(item, "Owner", entry.owner);
    readText(item, "CivilCode", entry.civilCode);
    readText(item, "Address", entry.address);
    readInt(item, "Parental", entry.parental);
    readText(item, "ParentID", entry.parentId);
    readInt(item, "RegisterWay", entry.registerWay);
    readInt(item, "Secrecy", entry.secrecy);
    readText(item, "Status", entry.status);
    return entry;
}

int saturatingAdd(int count, unsigned num) {
    return static_cast<int>(std::min<long long>(static_cast<long long>(count) + num, INT_MAX));
}

// The device that an answer speaks for: the one its DeviceID names, registered from the answer's address.
DevicePtr answeringDevice(CXmlDocumentRef& body, const MessageSender& sender) {
    const std::string id = CIOBject::getDeviceID(body);
    DevicePtr device = CDeviceManage::instance()->getDeviceFrom(sender.deviceIp, id);
    if (!device || device->getDeviceID() != id) {
        Json::Value table;
        table["targetID"] = id;
        XL_LOG(kLogWarning, "Get device failed table=%s\n", Json::StyledWriter().write(table).c_str());
        return nullptr;
    }
    return device;
}

}  // namespace

int CDeviceCfgHandler::onHandlerOutCallInfo(const std::string& cmdType, CXmlDocumentRef& body, bool notGb2312,
                                            const MessageSender& sender) {
    if (cmdType == "DeviceInfo")
        return onDeviceInfoHandler(body, sender);
    if (cmdType == "Catalog")
        return onCatalogInfoHandler(body, !notGb2312, sender);
    if (cmdType == "DeviceStatus")
        return onDeviceStaHandler(body, sender);
    if (cmdType == "DeviceControl")
        return 0;
    return -1;
}

int CDeviceCfgHandler::queryCatalogHandler(const DeviceRequest& request) {
    DevicePtr device = requestDevice(request);
    return device ? queryCatalog(*device) : -1;
}

int CDeviceCfgHandler::queryDevStaHandler(const DeviceRequest& request) {
    DevicePtr device = requestDevice(request);
    return device ? queryDeviceStatus(*device) : -1;
}

int CDeviceCfgHandler::queryDeviceInfoHandler(const DeviceRequest& request) {
    DevicePtr device = requestDevice(request);
    return device ? queryDeviceInfo(*device) : -1;
}

std::string CDeviceCfgHandler::buildGuardContent(const std::string& command, const std::string& targetId) {
    return buildManscdp("Control", "DeviceControl", targetId,
                        [&](CXmlNode& root) { root.addChildString("GuardCmd", command, false); });
}

std::string CDeviceCfgHandler::buildRecordContent(const std::string& targetId, const std::string& command) {
    return buildManscdp("Control", "DeviceControl", targetId,
                        [&](CXmlNode& root) { root.addChildString("RecordCmd", command, false); });
}

std::string CDeviceCfgHandler::buildAlarmResetContent(const std::string& targetId) {
    return buildManscdp("Control", "DeviceControl", targetId, [](CXmlNode& root) {
        root.addChildElement("AlarmCmd", "ResetAlarm", false);
        root.addChildElement("Info", nullptr, false);
        if (CXmlNode* info = root.getChild("Info"))
            info->addChildInt("AlarmMethod", kAlarmResetMethod, false);
    });
}

int CDeviceCfgHandler::devGuardHandler(const GuardRequest& request) {
    DevicePtr device = requestDevice(request);
    if (!device)
        return -1;
    const std::string target = request.targetKind == kTargetChannel ? channelIdAt(*device, request.channelIndex)
                                                                    : alarmIdAt(*device, request.alarmIndex);
    if (target.empty()) {
        XL_LOG(kLogWarning, "can not find AlarmID\n");
        return -1;
    }
    return sendCommandBody(*device, target, buildGuardContent(request.command, target),
                           "Send guard operation pdu failed!");
}

int CDeviceCfgHandler::manulRecHandler(const DeviceCmdRequest& request) {
    DevicePtr device = requestDevice(request);
    if (!device)
        return -1;
    const std::string target = channelIdAt(*device, request.channelIndex);
    if (target.empty())
        return -1;
    return sendCommandBody(*device, target, buildRecordContent(target, request.command),
                           "Send manul record operation pdu failed!");
}

int CDeviceCfgHandler::alarmResetHandler(const AlarmResetRequest& request) {
    DevicePtr device = requestDevice(request);
    if (!device)
        return -1;
    const std::string target = request.targetKind == kTargetChannel ? channelIdAt(*device, request.channelIndex)
                                                                    : alarmIdAt(*device, request.alarmIndex);
    if (target.empty())
        return -1;
    return sendCommandBody(*device, target, buildAlarmResetContent(target), "Send alarm operation pdu failed!");
}

int CDeviceCfgHandler::addChannelInfo(CXmlNode& root, Device& device) {
    CXmlNode* list = root.getChild("DeviceList");
    unsigned num = 0;
    if (list == nullptr)
        XL_LOG(kLogError, "Can't get DeviceList!\n");
    else
        num = itemCount(*list);
    device.setRecvChannelNum(saturatingAdd(device.getRecvChannelNum(), num));
    for (unsigned i = 0; i < num; ++i) {
        CXmlNode* item = list->getChild("Item", static_cast<int>(i));
        CXmlNode* id = item ? item->getChild("DeviceID") : nullptr;
        if (id == nullptr) {
            XL_LOG(kLogError, "get DeviceList item DeviceID!\n");
            return -1;
        }
        // Alarm inputs are listed too; only video channels can be invited. The test is on the text as sent.
        const std::string model = asciiLower(childText(*item, "Model"));
        const std::string name = asciiLower(childText(*item, "Name"));
        if (model.find("alarm") != std::string::npos || name.find("alarm") != std::string::npos)
            continue;
        if (device.getChannelNum() >= kMaxCatalogItems) {
            XL_LOG(kLogWarning, "the channel list of device %s is full\n", device.getDeviceID().c_str());
            continue;
        }
        device.addChannel(id->getTextString());
    }
    return 0;
}

int CDeviceCfgHandler::onCatalogInfoHandler(CXmlDocumentRef& body, bool gb2312, const MessageSender& sender) {
    CXmlNode* root = body.getRoot();
    DevicePtr device = root ? answeringDevice(body, sender) : nullptr;
    if (!device)
        return -1;
    if (addChannelInfo(*root, *device) == -1) {
        XL_LOG(kLogWarning, "addChannelInfo failed!");
        return -1;
    }
    CXmlNode* sumNode = root->getChild("SumNum");
    const int sumNum = sumNode ? sumNode->getTextInt() : 0;
    if (CXmlNode* list = root->getChild("DeviceList")) {
        const unsigned count = itemCount(*list);
        for (unsigned i = 0; i < count; ++i) {
            CXmlNode* item = list->getChild("Item", static_cast<int>(i));
            if (item == nullptr)
                break;
            if (item->getChild("DeviceID") == nullptr)
                continue;
            if (device->getCatalogSize() >= kMaxCatalogItems) {
                XL_LOG(kLogWarning, "the catalog of device %s is full\n", device->getDeviceID().c_str());
                break;
            }
            device->setCatalogInfo(buildCatalogItem(*item, gb2312), sumNum, false);
        }
    }
    const int received = device->getRecvChannelNum();
    if (sumNum == received) {
        device->setCataLogRecvFlag(1);
        device->setRecvChannelNum(0);
        XL_LOG(kLogError, "Catalog ChanNum expect:%d infact:%d\n", sumNum, received);
    }
    return 0;
}

int CDeviceCfgHandler::onDeviceInfoHandler(CXmlDocumentRef& body, const MessageSender& sender) {
    CXmlNode* root = body.getRoot();
    DevicePtr device = root ? answeringDevice(body, sender) : nullptr;
    if (!device)
        return -1;
    DeviceInfoItem info;
    info.deviceId = getDeviceID(body);
    readText(*root, "DeviceType", info.deviceType);
    readText(*root, "Manufacturer", info.manufacturer);
    readText(*root, "Model", info.model);
    readText(*root, "Firmware", info.firmware);
    readInt(*root, "MaxCamera", info.maxCamera);
    readInt(*root, "MaxAlarm", info.maxAlarm);
    CXmlNode* infoNode = root->getChild("Info");
    if (CXmlNode* disk = infoNode ? infoNode->getChild("Disk") : nullptr) {
        readInt(*disk, "Total", info.diskTotal);
        readInt(*disk, "Used", info.diskUsed);
        readInt(*disk, "Remained", info.diskRemained);
    }
    device->setDeviceInfo(info);
    return 0;
}

int CDeviceCfgHandler::addAlarmInfo(CXmlNode& root, Device& device) {
    std::vector<AlarmStatusItem> inputs;
    // What the answer brought replaces the old list, also when it breaks off.
    auto finish = [&](int result) {
        device.replaceAlarmInfo(std::move(inputs));
        if (result == 0)
            device.setDeviceStatusReady(1);
        return result;
    };
    CXmlNode* list = root.getChild("Alarmstatus");
    if (list == nullptr) {
        XL_LOG(kLogError, "Can't get Alarmstatus!\n");
        return finish(0);
    }
    const unsigned count = list->getAttributeUInt("Num");
    for (unsigned i = 0; i < count; ++i) {
        CXmlNode* item = list->getChild("Item", static_cast<int>(i));
        CXmlNode* id = item ? item->getChild("DeviceID") : nullptr;
        if (id == nullptr) {
            XL_LOG(kLogError, "Can't get Alarmstatus item DeviceID!\n");
            return finish(-1);
        }
        CXmlNode* status = item->getChild("DutyStatus");
        if (status == nullptr)
            status = item->getChild("Status");
        if (status == nullptr) {
            XL_LOG(kLogError, "Can't get Alarmstatus item DutyStatus or Status!\n");
            return finish(-1);
        }
        AlarmStatusItem input{id->getTextString(), status->getTextString()};
        auto known = std::find_if(inputs.begin(), inputs.end(),
                                  [&](const AlarmStatusItem& a) { return a.deviceId == input.deviceId; });
        if (known != inputs.end())
            known->dutyStatus = input.dutyStatus;
        else
            inputs.push_back(std::move(input));
    }
    return finish(0);
}

int CDeviceCfgHandler::onDeviceStaHandler(CXmlDocumentRef& body, const MessageSender& sender) {
    CXmlNode* root = body.getRoot();
    DevicePtr device = root ? answeringDevice(body, sender) : nullptr;
    if (!device)
        return -1;
    DeviceStatusItem status;
    auto onOff = [&](const char* name) {
        CXmlNode* node = root->getChild(name);
        return node == nullptr ? -1 : node->getTextString() == "ON" ? 1 : 0;
    };
    auto fine = [&](const char* name, const char* good) {
        CXmlNode* node = root->getChild(name);
        return node == nullptr || node->getTextString() == good ? 1 : 0;
    };
    status.encode = onOff("Encode");
    status.record = onOff("Record");
    status.online = fine("Online", "ONLINE");
    status.status = fine("Status", "OK");
    if (CXmlNode* time = root->getChild("DeviceTime")) {
        std::string text = time->getTextString();
        const size_t t = text.find('T');
        if (t == std::string::npos) {
            XL_LOG(kLogError, "DeviceTime format wrong!\n");
            return -1;
        }
        text[t] = ' ';
        status.deviceTime = text.substr(0, kDeviceTimeLength);
    }
    device->setDeviceState(status);
    addAlarmInfo(*root, *device);
    return 0;
}

}  // namespace RPC::GB28181
